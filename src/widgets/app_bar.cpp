// AppBar: a flat bar at the top of a screen, its title at the start.
#include "widgets/app_bar.hpp"

#include <gtkmm/image.h>

namespace plotloom {

// Builds a horizontal bar from a title that takes the spare width and a nested box, packed at the
// far end, that gathers the trailing widgets. Leading widgets go straight into the bar and are
// moved to the front, while buttons made by the shared icon-button function get their action
// connected before they are packed. The buttons are managed, so the container they are packed into
// owns them.
Gtk::Button* makeIconButton(const char* iconName, const std::string& tooltip) {
  auto* button = Gtk::manage(new Gtk::Button());
  button->set_image_from_icon_name(iconName, Gtk::ICON_SIZE_BUTTON);
  button->set_relief(Gtk::RELIEF_NONE);
  button->set_tooltip_text(tooltip);
  button->get_accessible()->set_name(tooltip);
  button->set_valign(Gtk::ALIGN_CENTER);
  // A click leaves the keyboard where the writer was: a space typed next never presses it again.
  button->set_focus_on_click(false);
  return button;
}

AppBar::AppBar(const std::string& title) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), _title(title) {
  get_style_context()->add_class("app-bar");
  _title.get_style_context()->add_class("app-bar-title");
  _title.set_halign(Gtk::ALIGN_START);
  _title.set_ellipsize(Pango::ELLIPSIZE_END);
  pack_start(_title, Gtk::PACK_EXPAND_WIDGET);
  pack_end(_trailing, Gtk::PACK_SHRINK);
}

void AppBar::setTitle(const std::string& title) {
  _title.set_text(title);
}

Gtk::Button& AppBar::addBackButton(std::function<void()> action) {
  auto* back = makeIconButton("go-previous-symbolic", "Back");
  back->signal_clicked().connect(std::move(action));
  pack_start(*back, Gtk::PACK_SHRINK);
  // pack_start alone would put the arrow after the title. Each leading widget goes to position 0,
  // so one added later stands before this one.
  reorder_child(*back, 0);
  return *back;
}

Gtk::Button& AppBar::addIconButton(const char* iconName, const std::string& tooltip,
                                   std::function<void()> action) {
  auto* button = makeIconButton(iconName, tooltip);
  button->signal_clicked().connect(std::move(action));
  // Packed from the start of the trailing box, so buttons stand left to right in the order they
  // were added.
  _trailing.pack_start(*button, Gtk::PACK_SHRINK);
  return *button;
}

void AppBar::addLeading(Gtk::Widget& widget) {
  pack_start(widget, Gtk::PACK_SHRINK);
  reorder_child(widget, 0);
}

void AppBar::addTrailing(Gtk::Widget& widget) {
  _trailing.pack_start(widget, Gtk::PACK_SHRINK);
}

}  // namespace plotloom
