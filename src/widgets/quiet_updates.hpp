// Setters that leave a widget alone when the value is unchanged: the panels are updated on every
// keystroke, and an unchanged text must not cost a relayout or an accessibility event.
#pragma once

#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <string>

namespace plotloom {

inline void setText(Gtk::Label& label, const std::string& text) {
  if (label.get_text() != text) label.set_text(text);
}

inline void setAccessible(Gtk::Widget& widget, const std::string& name, const std::string& description) {
  auto accessible = widget.get_accessible();
  if (accessible->get_name() != name) accessible->set_name(name);
  if (accessible->get_description() != description) accessible->set_description(description);
}

}  // namespace plotloom
