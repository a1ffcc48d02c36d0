// LazyMenuButton: a menu button whose menu is made the first time it opens.
#pragma once

#include <gtkmm/menu.h>
#include <gtkmm/menubutton.h>

#include <functional>
#include <memory>

namespace plotloom {

// For a button in each of hundreds of rows: a menu is a window of its own with its items, far
// more than the row, and most rows never open theirs. Until then the button is sensitive and acts
// as one with its menu: a click, the keyboard, set_active(true) (a row's Shift+F10) and the
// accessible press all make the menu and open it.
class LazyMenuButton : public Gtk::MenuButton {
 public:
  explicit LazyMenuButton(std::function<std::unique_ptr<Gtk::Menu>()> make);
  ~LazyMenuButton() override;

  // The menu, made now when it was not yet.
  Gtk::Menu& menu();
  bool menuMade() const { return static_cast<bool>(_menu); }

 protected:
  void on_clicked() override;
  void on_toggled() override;

 private:
  std::function<std::unique_ptr<Gtk::Menu>()> _make;
  std::unique_ptr<Gtk::Menu> _menu;
};

}  // namespace plotloom
