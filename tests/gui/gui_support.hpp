// Helpers for tests with real GTK widgets under the headless display.
#pragma once

#include "core/timer.hpp"
#include "screens/navigator.hpp"
#include "widgets/message_bar.hpp"

#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/container.h>
#include <gtkmm/dialog.h>
#include <gtkmm/main.h>
#include <gtkmm/textbuffer.h>
#include <gtkmm/window.h>
#include <handy.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace plotloom::test {

// Initialises GTK and libhandy once; false when there is no display to open.
inline bool initGtk() {
  static bool ready = [] {
    Gtk::Main::init_gtkmm_internals();
    if (!gtk_init_check(nullptr, nullptr)) return false;
    hdy_init();
    return true;
  }();
  return ready;
}

// Runs the main loop until `done` holds or `limit` passes; returns whether it holds.
inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  bool expired = false;
  Timer deadline(limit, [&] { expired = true; });
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  return done();
}

// Lets a few frames run, then everything pending: the main loop runs until a callback of the
// lowest priority comes, which it only reaches once no idle work, layout or drawing waits (on a
// busy machine a frame can take longer than the whole duration).
inline void settle(std::chrono::milliseconds duration = std::chrono::milliseconds(50)) {
  bool over = false;
  Timer stop(duration, [&] { over = true; });
  while (!over) g_main_context_iteration(nullptr, TRUE);
  bool reached = false, gaveUp = false;
  const guint source = g_idle_add_full(
      G_PRIORITY_LOW, [](gpointer flag) { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; }, &reached,
      nullptr);
  // Work that never ends (an animation of its own) must not hold a test for ever.
  Timer limit(std::chrono::seconds(10), [&] { gaveUp = true; });
  while (!reached && !gaveUp) g_main_context_iteration(nullptr, TRUE);
  if (!reached) g_source_remove(source);
}

// Delivers a key press to `widget` as the keyboard does, through `window` (by default the
// widget's own GDK window).
inline void sendKey(Gtk::Widget& widget, guint keyval, GdkWindow* window = nullptr, guint state = 0) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(window ? window : widget.get_window()->gobj()));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  event->key.state = state;
  // Key bindings look at the hardware key as well.
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys,
                                        &count) &&
      count > 0)
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
  gtk_widget_event(GTK_WIDGET(widget.gobj()), event);
  gdk_event_free(event);
}

// Types `text` into `buffer` as the keyboard does: one user action per character, at the caret.
inline void typeAtCaret(const Glib::RefPtr<Gtk::TextBuffer>& buffer, const std::string& text) {
  for (gunichar c : Glib::ustring(text)) {
    buffer->begin_user_action();
    buffer->insert_at_cursor(Glib::ustring(1, c));
    buffer->end_user_action();
  }
}

inline bool havePointerTool() {
  gchar* path = g_find_program_in_path("xdotool");
  bool found = path != nullptr;
  g_free(path);
  return found;
}

// Moves the real pointer or clicks through the X server ("mousemove 10 20", "click 1").
inline void xdotool(const std::string& arguments) {
  std::string command = "xdotool " + arguments;
  ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, nullptr, nullptr));
  settle(std::chrono::milliseconds(40));
}

// Moves the pointer to (x, y) in `widget`'s own coordinates.
inline void pointTo(Gtk::Widget& widget, int x, int y) {
  if (!widget.get_has_window()) {
    auto area = widget.get_allocation();
    x += area.get_x();
    y += area.get_y();
  }
  int rootX = 0, rootY = 0;
  widget.get_window()->get_root_coords(x, y, rootX, rootY);
  xdotool("mousemove " + std::to_string(rootX) + " " + std::to_string(rootY));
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

// Resizes `window` to each of `widths` and checks that `column`, its margins included, is as wide
// as `screen` up to `maximum`, and centred in it.
inline void expectCentredColumn(Gtk::Window& window, Gtk::Widget& screen, Gtk::Widget& column, int maximum,
                                std::initializer_list<int> widths) {
  for (int width : widths) {
    window.resize(width, window.get_height());
    if (!waitFor([&] { return screen.get_allocated_width() == width; })) {
      ADD_FAILURE() << "the screen never got " << width << " pixels";
      return;
    }
    int x = 0, y = 0;
    column.translate_coordinates(screen, 0, 0, x, y);
    const int expected = std::min(width, maximum);
    EXPECT_EQ(x - column.get_margin_start(), (width - expected) / 2) << "window " << width;
    EXPECT_EQ(column.get_margin_start() + column.get_allocated_width() + column.get_margin_end(), expected)
        << "window " << width;
  }
}

// The visible top-level windows of this process whose title is `title`.
inline Gtk::Window* findWindow(const std::string& title) {
  for (auto* window : Gtk::Window::list_toplevels())
    if (window->get_visible() && window->get_title() == title) return window;
  return nullptr;
}

// The dialog titled `title` once it is on screen, or nullptr when none comes.
inline Gtk::Dialog* waitForDialog(const std::string& title) {
  if (!waitFor([&] { return findWindow(title) != nullptr; })) return nullptr;
  auto* dialog = dynamic_cast<Gtk::Dialog*>(findWindow(title));
  if (dialog) waitFor([&] { return dialog->get_mapped(); });
  return dialog;
}

// Presses the dialog's button for `response` (it must be there and pressable) and lets the
// dialog close and its task finish.
inline void press(Gtk::Dialog& dialog, int response) {
  auto* button = dynamic_cast<Gtk::Button*>(dialog.get_widget_for_response(response));
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->is_sensitive());
  std::string title = dialog.get_title();
  button->clicked();
  ASSERT_TRUE(waitFor([&] { return findWindow(title) == nullptr; }, std::chrono::seconds(60)));
  settle();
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
