// A libhandy clamp: gives its child at most a maximum width, centred in the space it has.
#include "widgets/clamp.hpp"

#include <handy.h>

namespace plotloom {

Gtk::Bin* makeClamp(int maximumWidth) {
  auto* clamp = Gtk::manage(Glib::wrap(GTK_BIN(hdy_clamp_new())));
  hdy_clamp_set_maximum_size(HDY_CLAMP(clamp->gobj()), maximumWidth);
  hdy_clamp_set_tightening_threshold(HDY_CLAMP(clamp->gobj()), maximumWidth);
  return clamp;
}

}  // namespace plotloom
