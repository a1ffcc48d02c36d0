// Clamp: gives its child at most a maximum width, centred in the space it has.
#pragma once

#include <gtkmm/bin.h>

namespace plotloom {

class Clamp : public Gtk::Bin {
 public:
  explicit Clamp(int maximumWidth);

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  int _maximumWidth;
};

}  // namespace plotloom
