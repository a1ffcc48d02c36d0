// PlotloomApp: the application's root widget: theme, route table and navigation.
#include "app/plotloom_app.hpp"

#include "screens/main_screen.hpp"
#include "screens/settings_screen.hpp"
#include "screens/welcome_screen.hpp"
#include "widgets/theme.hpp"

namespace plotloom {

namespace {

constexpr unsigned kTransitionMilliseconds = 250;

}  // namespace

Gtk::Widget* PlotloomApp::buildRoute(const std::string& name, RouteArgument argument, ScreenContext context) {
  if (name == "/editor" && argument) return Gtk::manage(new MainScreen(context, std::move(argument)));
  if (name == "/settings") return Gtk::manage(new SettingsScreen(context));
  return Gtk::manage(new WelcomeScreen(context));
}

PlotloomApp::PlotloomApp() {
  Theme::install();
  get_style_context()->add_class("plotloom-app");
  _stack.set_transition_duration(kTransitionMilliseconds);
  _stack.property_transition_running().signal_changed().connect([this] {
    if (!_stack.get_transition_running()) destroyRetired();
  });
  add(_stack);
  add_overlay(_messages);
  _stack.show();
  push("/");
}

void PlotloomApp::showScreen(Gtk::Widget* screen, Gtk::StackTransitionType transition) {
  _stack.add(*screen, "screen" + std::to_string(++_screenCounter));
  screen->show();
  _stack.set_transition_type(transition);
  _stack.set_visible_child(*screen);
}

void PlotloomApp::replace(const std::string& route, RouteArgument argument) {
  auto* screen = buildRoute(route, std::move(argument), ScreenContext{*this, _messages});
  Gtk::Widget* old = _routes.empty() ? nullptr : _routes.back();
  if (old)
    _routes.back() = screen;
  else
    _routes.push_back(screen);
  showScreen(screen, Gtk::STACK_TRANSITION_TYPE_SLIDE_LEFT);
  if (old) retire(old);
}

void PlotloomApp::push(const std::string& route, RouteArgument argument) {
  auto* screen = buildRoute(route, std::move(argument), ScreenContext{*this, _messages});
  _routes.push_back(screen);
  showScreen(screen,
             _routes.size() == 1 ? Gtk::STACK_TRANSITION_TYPE_NONE : Gtk::STACK_TRANSITION_TYPE_SLIDE_LEFT);
}

void PlotloomApp::pop() {
  if (_routes.size() < 2) return;
  auto* leaving = _routes.back();
  _routes.pop_back();
  _stack.set_transition_type(Gtk::STACK_TRANSITION_TYPE_SLIDE_RIGHT);
  _stack.set_visible_child(*_routes.back());
  retire(leaving);
}

void PlotloomApp::retire(Gtk::Widget* screen) {
  _retired.push_back(screen);
  if (!_stack.get_transition_running()) destroyRetired();
}

void PlotloomApp::destroyRetired() {
  for (auto* screen : std::exchange(_retired, {})) gtk_widget_destroy(GTK_WIDGET(screen->gobj()));
}

}  // namespace plotloom
