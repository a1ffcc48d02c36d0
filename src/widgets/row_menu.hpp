// RowMenu: the "Rename" and "Delete" menu of a chapter or page row.
#pragma once

#include <gtkmm/menu.h>

#include <functional>

namespace plotloom {

class RowMenu : public Gtk::Menu {
 public:
  // Each entry closes the menu and then runs its action; closing it otherwise runs nothing.
  RowMenu(std::function<void()> onRename, std::function<void()> onDelete);
};

}  // namespace plotloom
