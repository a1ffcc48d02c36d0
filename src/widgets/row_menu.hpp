// RowMenu: the menu of a chapter or page row: its own entries, then "Rename" and "Delete".
#pragma once

#include <gtkmm/menu.h>

#include <functional>
#include <string>
#include <vector>

namespace plotloom {

class RowMenu : public Gtk::Menu {
 public:
  struct Entry {
    Entry(const char* iconName, std::string text, std::function<void()> action)
        : iconName(iconName), text(std::move(text)), action(std::move(action)) {}
    const char* iconName;
    std::string text;
    std::function<void()> action;
  };

  // Each entry closes the menu and then runs its action; closing it otherwise runs nothing.
  // `first` come before "Rename", set apart by a line.
  RowMenu(std::function<void()> onRename, std::function<void()> onDelete, std::vector<Entry> first = {});

  // The text (and accessible name) of one of the `first` entries, for an entry that says what it
  // will do ("Open Beside", "Close Beside").
  void setEntryText(size_t index, const std::string& text);
};

}  // namespace plotloom
