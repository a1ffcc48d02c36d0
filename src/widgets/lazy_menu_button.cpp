// LazyMenuButton: a menu button whose menu is made the first time it opens.
#include "widgets/lazy_menu_button.hpp"

namespace plotloom {

LazyMenuButton::LazyMenuButton(std::function<std::unique_ptr<Gtk::Menu>()> make) : _make(std::move(make)) {
  // A menu button without a menu makes itself insensitive; this one has its menu to come.
  set_sensitive(true);
}

LazyMenuButton::~LazyMenuButton() {
  // The menu goes first, detaching itself from the button while both are whole.
  _menu.reset();
}

Gtk::Menu& LazyMenuButton::menu() {
  if (!_menu) {
    _menu = _make();
    set_popup(*_menu);
  }
  return *_menu;
}

void LazyMenuButton::on_clicked() {
  menu();
  Gtk::MenuButton::on_clicked();
}

void LazyMenuButton::on_toggled() {
  if (get_active()) menu();
  Gtk::MenuButton::on_toggled();
}

}  // namespace plotloom
