// The app bar at the top of a screen: part of the screen, not a title bar of the window.
#include "gui_support.hpp"
#include "widgets/app_bar.hpp"

using namespace plotloom;
using namespace plotloom::test;

// A title bar would open the window menu (Move, Maximize, Close) on a right click.
TEST(AppBar, ARightClickOnItOpensNoWindowMenu) {
  if (!initGtk()) GTEST_SKIP() << "no display";
  if (!havePointerTool()) GTEST_SKIP() << "no xdotool";
  Gtk::Window window;
  window.set_default_size(600, 120);
  AppBar bar("Chapter One");
  bool clicked = false;
  Gtk::Button& settings = bar.addIconButton("emblem-system-symbolic", "Settings", [&] { clicked = true; });
  window.add(bar);
  window.show_all();
  auto& title = *findAll<Gtk::Label>(bar, [](Gtk::Label& label) { return label.get_text() == "Chapter One"; }).at(0);
  ASSERT_TRUE(waitFor([&] { return settings.get_mapped() && title.get_mapped(); }));

  pointTo(title, 10, title.get_allocated_height() / 2);
  xdotool("click 3");
  // Answered after the right click: by then a menu would be open and hold the pointer.
  pointTo(settings, settings.get_allocated_width() / 2, settings.get_allocated_height() / 2);
  xdotool("click 1");
  ASSERT_TRUE(waitFor([&] { return clicked; })) << "the click went to something that opened";
  for (auto* other : Gtk::Window::list_toplevels())
    EXPECT_FALSE(other != &window && other->get_mapped()) << "a window opened: " << other->get_title();
}
