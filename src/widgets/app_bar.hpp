// AppBar: a flat bar at the top of a screen, its title at the start.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

namespace plotloom {

// Not HdyHeaderBar: that is always a window handle (a right click on it opens the window menu),
// which a bar inside a screen, under the window's own title bar, must not be.
class AppBar : public Gtk::Box {
 public:
  explicit AppBar(const std::string& title);

  void setTitle(const std::string& title);
  const Gtk::Label& title() const { return _title; }

  // A back arrow before the title.
  Gtk::Button& addBackButton(std::function<void()> action);
  // An icon-only button at the end; `tooltip` is also its accessible name.
  Gtk::Button& addIconButton(const char* iconName, const std::string& tooltip, std::function<void()> action);
  // Any widget at the start, before the title.
  void addLeading(Gtk::Widget& widget);
  // Any widget at the end, after the buttons added before it.
  void addTrailing(Gtk::Widget& widget);

 private:
  Gtk::Label _title;
  Gtk::Box _trailing{Gtk::ORIENTATION_HORIZONTAL, 4};
};

// An icon-only button whose tooltip is also its accessible name.
Gtk::Button* makeIconButton(const char* iconName, const std::string& tooltip);

}  // namespace plotloom
