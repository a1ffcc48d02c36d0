// FixedWidthBox: a vertical box exactly as wide as it is told, whatever its children ask for.
#pragma once

#include <gtkmm/box.h>

namespace plotloom {

// For side panels: long titles inside ellipsize instead of widening the panel.
class FixedWidthBox : public Gtk::Box {
 public:
  explicit FixedWidthBox(int width) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _width(width) {}

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override { minimum = natural = _width; }
  void get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const override {
    minimum = natural = _width;
  }

 private:
  int _width;
};

}  // namespace plotloom
