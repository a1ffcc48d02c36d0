// PlotloomApp: the application's root widget: theme, route table and navigation.
#include "app/plotloom_app.hpp"

#include "core/gio.hpp"
#include "screens/main_screen.hpp"
#include "screens/settings_screen.hpp"
#include "screens/welcome_screen.hpp"
#include "widgets/dialogs.hpp"
#include "widgets/editor_widget.hpp"
#include "widgets/shortcuts.hpp"
#include "widgets/spell_checking.hpp"
#include "widgets/theme.hpp"

#include <handy.h>

#include <algorithm>

namespace plotloom {

namespace {

constexpr unsigned kTransitionMilliseconds = 250;

// Every view of the process, for the one event handler they share.
std::vector<PlotloomApp*>& liveApps() {
  static std::vector<PlotloomApp*> apps;
  return apps;
}

}  // namespace

Gtk::Widget* PlotloomApp::buildRoute(const std::string& name, RouteArgument argument, ScreenContext context) {
  if (name == "/editor" && argument) return Gtk::manage(new MainScreen(context, std::move(argument)));
  if (name == "/settings") return Gtk::manage(new SettingsScreen(context));
  return Gtk::manage(new WelcomeScreen(context));
}

PlotloomApp::PlotloomApp(Services services) : _services(std::move(services)) {
  // Before any screen builds a libhandy widget. Its style manager is never asked for: once made,
  // it takes GTK's dark-theme setting over, which the theme reads as the desktop's.
  hdy_init();
  Theme::install();
  // Inside this view the window's commands resolve here, whatever window holds it.
  insert_action_group("win", _windowActions);
  addApplicationActions();
  // GDK has one event handler for the whole process: installed by the first view, it serves
  // every window there is and stays when views go.
  if (liveApps().empty()) gdk_event_handler_set(&PlotloomApp::onEvent, nullptr, nullptr);
  liveApps().push_back(this);
  get_style_context()->add_class("plotloom-app");
  _stack.set_transition_duration(kTransitionMilliseconds);
  _stack.property_transition_running().signal_changed().connect([this] {
    if (!_stack.get_transition_running()) destroyRetired();
  });
  add(_stack);
  add_overlay(_messages);
  _stack.show();
  push("/");
  _warmUpOnMap = signal_map().connect([this] {
    _warmUpOnMap.disconnect();
    warmUp().detach();
  });
}

Task<void> PlotloomApp::warmUp() {
  std::weak_ptr<bool> alive = _alive;
  // After the first frame: nothing more urgent is left to the main loop.
  co_await afterFrames();
  if (alive.expired()) co_return;
  auto loading = SpellChecking::loadAhead();
  co_await loading;
  co_await afterFrames();
  if (alive.expired()) co_return;
  delete new EditorWidget(_services.completion);
}

PlotloomApp::~PlotloomApp() {
  auto& apps = liveApps();
  apps.erase(std::remove(apps.begin(), apps.end(), this), apps.end());
  if (apps.empty()) gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
}

void PlotloomApp::onEvent(GdkEvent* event, gpointer) {
  // Each view answers only a close request for its own window.
  if (event->type == GDK_DELETE)
    for (auto* app : liveApps()) app->answerDialogBeforeClose(event);
  gtk_main_do_event(event);
}

void PlotloomApp::answerDialogBeforeClose(GdkEvent* event) {
  // While closing, the dialog open is the close's own question: it stays.
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  if (_closing || !window || gtk_get_event_widget(event) != GTK_WIDGET(window->gobj())) return;
  // A dialog open over the window is answered as any other way of closing it is, as "Cancel",
  // and an open menu is closed without a choice: each lets its grab go, and the close reaches
  // the window. (A menu may be open inside a dialog, hence the loop.)
  GtkWindowGroup* group = gtk_window_get_group(window->gobj());
  for (int layers = 0; layers < 8; ++layers) {
    GtkWidget* grab = gtk_window_group_get_current_grab(group);
    if (!grab || gtk_widget_get_toplevel(grab) == GTK_WIDGET(window->gobj())) return;
    if (GTK_IS_DIALOG(grab))
      gtk_dialog_response(GTK_DIALOG(grab), GTK_RESPONSE_DELETE_EVENT);
    else if (GTK_IS_MENU_SHELL(grab))
      gtk_menu_shell_cancel(GTK_MENU_SHELL(grab));
    else
      return;
  }
}

ScreenContext PlotloomApp::context() {
  return ScreenContext{*this, _messages, _services};
}

void PlotloomApp::showScreen(Gtk::Widget* screen, Gtk::StackTransitionType transition) {
  _stack.add(*screen, "screen" + std::to_string(++_screenCounter));
  screen->show();
  _stack.set_transition_type(transition);
  _stack.set_visible_child(*screen);
}

void PlotloomApp::replace(const std::string& route, RouteArgument argument) {
  auto* screen = buildRoute(route, std::move(argument), context());
  Gtk::Widget* old = _routes.empty() ? nullptr : _routes.back();
  if (old)
    _routes.back() = screen;
  else
    _routes.push_back(screen);
  showScreen(screen, Gtk::STACK_TRANSITION_TYPE_SLIDE_LEFT);
  if (old) retire(old);
}

void PlotloomApp::push(const std::string& route, RouteArgument argument) {
  auto* screen = buildRoute(route, std::move(argument), context());
  _routes.push_back(screen);
  showScreen(screen,
             _routes.size() == 1 ? Gtk::STACK_TRANSITION_TYPE_NONE : Gtk::STACK_TRANSITION_TYPE_SLIDE_LEFT);
}

void PlotloomApp::pop() {
  if (_routes.size() < 2) return;
  popOnceLeft(_routes.back()).detach();
}

Task<void> PlotloomApp::popOnceLeft(Gtk::Widget* leaving) {
  std::weak_ptr<bool> alive = _alive;
  if (auto* asking = dynamic_cast<AsksBeforeLeaving*>(leaving)) {
    const bool mayLeave = co_await asking->mayLeave();
    // While the writer was asked, the window may have closed or the screens changed.
    if (alive.expired() || !mayLeave || _routes.size() < 2 || _routes.back() != leaving) co_return;
  }
  _routes.pop_back();
  _stack.set_transition_type(Gtk::STACK_TRANSITION_TYPE_SLIDE_RIGHT);
  _stack.set_visible_child(*_routes.back());
  retire(leaving);
}

void PlotloomApp::retire(Gtk::Widget* screen) {
  _retired.push_back(screen);
  if (!_stack.get_transition_running()) destroyRetired();
}

void PlotloomApp::on_hierarchy_changed(Gtk::Widget* previousToplevel) {
  Gtk::Overlay::on_hierarchy_changed(previousToplevel);
  _deleteConnection.disconnect();
  _keyConnection.disconnect();
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) {
    _deleteConnection =
        window->signal_delete_event().connect(sigc::mem_fun(*this, &PlotloomApp::onDeleteEvent), false);
    // Before the focused widget: a shortcut is the window's, whatever has the keyboard.
    _keyConnection = window->signal_key_press_event().connect(sigc::mem_fun(*this, &PlotloomApp::onKeyPress), false);
  }
}

bool PlotloomApp::onKeyPress(GdkEventKey* event) {
  // The command as the widget with the keyboard sees it (the editor's own when the keyboard is
  // in the page); from elsewhere in the window, the shown screen's (or its page's), or the
  // window's.
  std::vector<Gtk::Widget*> lookups;
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  Gtk::Widget* focus = window ? window->get_focus() : nullptr;
  if (focus && !focus->is_ancestor(*this)) focus = nullptr;
  if (focus) lookups.push_back(focus);
  // A text field of its own (a story note's notes, a cell being edited, a search) keeps the
  // editing keys: Ctrl+Z or Ctrl+B typed there must not change the page behind it.
  const bool typingInAField = focus && (GTK_IS_EDITABLE(focus->gobj()) || GTK_IS_TEXT_VIEW(focus->gobj()));
  if (auto* main = dynamic_cast<MainScreen*>(currentScreen()))
    lookups.push_back(&main->commandTarget());
  else if (currentScreen())
    lookups.push_back(currentScreen());
  lookups.push_back(this);
  for (const std::string& command : Shortcuts::actionsFor(event)) {
    // "novel.view::outline": the command with its target.
    gchar* name = nullptr;
    GVariant* target = nullptr;
    if (!g_action_parse_detailed_name(command.c_str(), &name, &target, nullptr)) continue;
    const std::string detailed(name);
    g_free(name);
    const auto dot = detailed.find('.');
    const std::string prefix = detailed.substr(0, dot), action = detailed.substr(dot + 1);
    for (auto* widget : lookups) {
      if (typingInAField && prefix == "editor" && widget != focus) break;
      GActionGroup* group = gtk_widget_get_action_group(widget->gobj(), prefix.c_str());
      if (!group || !g_action_group_has_action(group, action.c_str())) continue;
      const bool enabled = g_action_group_get_action_enabled(group, action.c_str());
      if (enabled) g_action_group_activate_action(group, action.c_str(), target);
      if (target) g_variant_unref(target);
      return enabled;
    }
    if (target) g_variant_unref(target);
  }
  return false;
}

void PlotloomApp::addApplicationActions() {
  _windowActions->add_action("quit", [this] {
    // Every window closes as its close button closes it: the last words are saved first.
    GApplication* application = g_application_get_default();
    if (application && GTK_IS_APPLICATION(application)) {
      GList* windows = g_list_copy(gtk_application_get_windows(GTK_APPLICATION(application)));
      for (GList* each = windows; each; each = each->next) gtk_window_close(GTK_WINDOW(each->data));
      g_list_free(windows);
    } else if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) {
      window->close();
    }
  });
  _windowActions->add_action("open", [] {
    // A new window on the welcome screen; this one keeps its novel.
    if (GApplication* application = g_application_get_default()) g_application_activate(application);
  });
  _windowActions->add_action("show-help-overlay",
                             [this] { Shortcuts::showWindow(dynamic_cast<Gtk::Window*>(get_toplevel())); });
}

bool PlotloomApp::onDeleteEvent(GdkEventAny*) {
  if (_closing) return true;  // still saving from the first request
  bool workspaceOpen = std::any_of(_routes.begin(), _routes.end(), [](Gtk::Widget* screen) {
    return dynamic_cast<MainScreen*>(screen) != nullptr;
  });
  bool shownAsks = dynamic_cast<AsksBeforeLeaving*>(currentScreen()) != nullptr;
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  if ((!workspaceOpen && !shownAsks) || !window) return false;
  _closing = true;
  closeAfterSaving(window).detach();
  return true;
}

Task<void> PlotloomApp::closeAfterSaving(Gtk::Window* window) {
  std::weak_ptr<bool> alive = _alive;
  // The shown screen's changes first: the writer may still stay, and nothing is closed yet.
  if (auto* shown = dynamic_cast<AsksBeforeLeaving*>(currentScreen())) {
    const bool mayClose = co_await shown->mayLeave();
    if (alive.expired()) co_return;
    if (!mayClose) {
      _closing = false;
      co_return;
    }
  }
  // Found before the wait: the route list may change while the writes finish.
  MainScreen* main = nullptr;
  for (auto* screen : _routes)
    if ((main = dynamic_cast<MainScreen*>(screen))) break;
  if (main) {
    // A few seconds at most: a stuck disk must not keep the window open for ever. Meanwhile the
    // page takes no typing, which would be lost with the window.
    auto unsaved = co_await main->closeAndWait(std::chrono::seconds(5));
    if (alive.expired()) co_return;
    if (unsaved) {
      // Closing now would lose words: the writer decides.
      ConfirmDialogOptions options("Close Without Saving?",
                                   "Your latest changes could not be saved: " + *unsaved +
                                       "\n\nIf you close the window now, they are lost.",
                                   "Close Anyway");
      bool closeAnyway = co_await Dialogs::confirm(window, options);
      if (alive.expired()) co_return;
      if (!closeAnyway) {
        _closing = false;
        // Found again: the screens may have changed while the writer was asked.
        for (auto* screen : _routes)
          if (auto* shown = dynamic_cast<MainScreen*>(screen)) shown->cancelClose();
        co_return;
      }
    }
  }
  gtk_widget_destroy(GTK_WIDGET(window->gobj()));
}

void PlotloomApp::destroyRetired() {
  for (auto* screen : std::exchange(_retired, {})) gtk_widget_destroy(GTK_WIDGET(screen->gobj()));
}

}  // namespace plotloom
