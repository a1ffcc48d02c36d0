// PlotloomApp: the application's root widget: theme, route table and navigation.
#pragma once

#include "core/task.hpp"
#include "screens/navigator.hpp"
#include "screens/screen_context.hpp"
#include "widgets/message_bar.hpp"

#include <giomm/simpleactiongroup.h>
#include <gtkmm/overlay.h>
#include <gtkmm/stack.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

namespace plotloom {

class PlotloomApp : public Gtk::Overlay, public Navigator {
 public:
  static constexpr const char* kTitle = "Plotloom";

  // Opens on the route "/", with the application's stores and completion client.
  explicit PlotloomApp(Services services = Services());
  ~PlotloomApp() override;

  // The route table: "/" the welcome screen, "/editor" with a project the main screen (without
  // one the welcome screen), "/settings" the settings screen, any other name the welcome
  // screen. Names match exactly.
  static Gtk::Widget* buildRoute(const std::string& name, RouteArgument argument, ScreenContext context);

  void replace(const std::string& route, RouteArgument argument = nullptr) override;
  void push(const std::string& route, RouteArgument argument = nullptr) override;
  void pop() override;

  // The screen on top, and how many screens are stacked.
  Gtk::Widget* currentScreen() const { return _routes.empty() ? nullptr : _routes.back(); }
  size_t routeCount() const { return _routes.size(); }
  MessageBar& messages() { return _messages; }
  const Services& services() const { return _services; }

 protected:
  void on_hierarchy_changed(Gtk::Widget* previousToplevel) override;

 private:
  // Closing the window first saves the last words and waits for the writes in flight.
  bool onDeleteEvent(GdkEventAny* event);
  // The keyboard shortcuts of the window's commands.
  bool onKeyPress(GdkEventKey* event);
  void addApplicationActions();
  Task<void> closeAfterSaving(Gtk::Window* window);
  Task<void> popOnceLeft(Gtk::Widget* leaving);
  // What the process makes once and the first page shown needs, made once the window is on
  // screen rather than on the path of the first click: the dictionary on a worker thread, then an
  // editor made and dropped (the text view's and the toolbar's classes, icons and styles).
  Task<void> warmUp();
  // Every event of the process passes here first: a close request for a window while one of
  // our modal dialogs is open would otherwise be dropped by GTK (the dialog's grab covers the
  // window), and the window would stay open with nothing left to close it. One handler for all
  // windows: each view answers for its own.
  static void onEvent(GdkEvent* event, gpointer);
  void answerDialogBeforeClose(GdkEvent* event);

  void showScreen(Gtk::Widget* screen, Gtk::StackTransitionType transition);
  void retire(Gtk::Widget* screen);
  void destroyRetired();

  ScreenContext context();

  Services _services;
  // The window's own commands ("win.quit", "win.open", "win.show-help-overlay"); screens and
  // editors keep theirs on themselves.
  Glib::RefPtr<Gio::SimpleActionGroup> _windowActions = Gio::SimpleActionGroup::create();
  // Before the screens' stack, so that it goes after them: a screen leaving withdraws its
  // question from it.
  MessageBar _messages;
  Gtk::Stack _stack;
  std::vector<Gtk::Widget*> _routes;
  std::vector<Gtk::Widget*> _retired;  // leaving screens, destroyed once the transition is over
  unsigned _screenCounter = 0;
  sigc::connection _deleteConnection;
  sigc::connection _keyConnection;
  bool _closing = false;
  // Cleared when the app goes, for the close that waits on saving and on the writer.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  sigc::connection _warmUpOnMap;
};

}  // namespace plotloom
