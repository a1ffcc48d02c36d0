// Helpers for tests with real GTK widgets under the headless display.
#pragma once

#include "core/timer.hpp"
#include "screens/navigator.hpp"
#include "widgets/message_bar.hpp"

#include <gtest/gtest.h>
#include <gtkmm/container.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace plotloom::test {

// Initialises GTK once; false when there is no display to open.
inline bool initGtk() {
  static bool ready = [] {
    Gtk::Main::init_gtkmm_internals();
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  return ready;
}

// Runs the main loop until `done` holds or `limit` passes; returns whether it holds.
inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  bool expired = false;
  Timer deadline(limit, [&] { expired = true; });
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  return done();
}

// Lets pending idle work and a few frames run.
inline void settle(std::chrono::milliseconds duration = std::chrono::milliseconds(50)) {
  bool over = false;
  Timer stop(duration, [&] { over = true; });
  while (!over) g_main_context_iteration(nullptr, TRUE);
}

// Every widget below `root` (internal children included) for which `match` holds.
template <typename T = Gtk::Widget>
std::vector<T*> findAll(
    Gtk::Widget& root, const std::function<bool(T&)>& match = [](T&) { return true; }) {
  std::vector<T*> found;
  std::function<void(GtkWidget*)> visit = [&](GtkWidget* widget) {
    if (auto* typed = dynamic_cast<T*>(Glib::wrap(widget)); typed && match(*typed)) found.push_back(typed);
    if (GTK_IS_CONTAINER(widget))
      gtk_container_forall(
          GTK_CONTAINER(widget),
          [](GtkWidget* child, gpointer data) { (*static_cast<decltype(visit)*>(data))(child); }, &visit);
  };
  visit(root.gobj());
  return found;
}

template <typename T = Gtk::Widget>
T* findByAccessibleName(Gtk::Widget& root, const std::string& name) {
  auto found = findAll<T>(root, [&](T& widget) { return widget.get_accessible()->get_name() == name; });
  return found.empty() ? nullptr : found.front();
}

// The visible top-level windows of this process whose title is `title`.
inline Gtk::Window* findWindow(const std::string& title) {
  for (auto* window : Gtk::Window::list_toplevels())
    if (window->get_visible() && window->get_title() == title) return window;
  return nullptr;
}

// Records navigation instead of performing it.
class RecordingNavigator : public Navigator {
 public:
  struct Call {
    std::string kind;  // "replace", "push" or "pop"
    std::string route;
    RouteArgument argument;
  };
  void replace(const std::string& route, RouteArgument argument) override {
    calls.push_back({"replace", route, argument});
  }
  void push(const std::string& route, RouteArgument argument) override {
    calls.push_back({"push", route, argument});
  }
  void pop() override { calls.push_back({"pop", "", nullptr}); }
  std::vector<Call> calls;
};

}  // namespace plotloom::test
