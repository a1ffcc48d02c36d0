// RowMenu: the menu of a chapter or page row: its own entries, then "Rename" and "Delete".
#include "widgets/row_menu.hpp"

#include "widgets/theme.hpp"

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>
#include <gtkmm/window.h>

namespace plotloom {

namespace {

// The item is managed, so the menu it is appended to owns it. Its content is a box holding an icon
// and then a label, a layout setEntryText relies on to find the text again. A null styleClass adds
// no class.
Gtk::MenuItem* makeItem(const char* iconName, const std::string& text, const char* styleClass,
                        std::function<void()> action) {
  auto* item = Gtk::manage(new Gtk::MenuItem());
  auto* content = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
  auto* icon = Gtk::manage(new Gtk::Image());
  icon->set_from_icon_name(iconName, Gtk::ICON_SIZE_MENU);
  icon->set_pixel_size(18);
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_xalign(0);
  content->pack_start(*icon, Gtk::PACK_SHRINK);
  content->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
  item->add(*content);
  if (styleClass) item->get_style_context()->add_class(styleClass);
  // The text sits in a nested label, so the item itself is given the same name for assistive
  // tools.
  item->get_accessible()->set_name(text);
  item->signal_activate().connect(std::move(action));
  return item;
}

}  // namespace

RowMenu::RowMenu(std::function<void()> onRename, std::function<void()> onDelete, std::vector<Entry> first) {
  get_style_context()->add_class("row-menu");
  // `first` is this constructor's own copy, so the actions can be moved out of it; the vector
  // keeps its size, and the test for the separator below still holds.
  for (auto& entry : first) append(*makeItem(entry.iconName, entry.text, nullptr, std::move(entry.action)));
  if (!first.empty()) append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
  append(*makeItem("document-edit-symbolic", "Rename", nullptr, std::move(onRename)));
  append(*makeItem("user-trash-symbolic", "Delete", "destructive-item", std::move(onDelete)));
  show_all();
  // A menu lives in a window of its own, which needs the application's look too.
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) Theme::attach(*window);
}

// Children come back in the order they were appended, and the `first` entries were appended before
// all else, so their indexes match: with two entries, 0 and 1. An index past the last child
// changes nothing.
void RowMenu::setEntryText(size_t index, const std::string& text) {
  auto items = get_children();
  if (index >= items.size()) return;
  auto* item = items[index];
  auto* content = dynamic_cast<Gtk::Box*>(dynamic_cast<Gtk::Bin*>(item)->get_child());
  for (auto* child : content->get_children())
    if (auto* label = dynamic_cast<Gtk::Label*>(child)) label->set_text(text);
  item->get_accessible()->set_name(text);
}

}  // namespace plotloom
