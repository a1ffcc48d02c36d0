// A libhandy clamp: gives its child at most a maximum width, centred in the space it has.
#pragma once

#include <gtkmm/bin.h>

namespace plotloom {

// Managed; the child follows the width it is given up to `maximumWidth`, without the easing
// libhandy applies below its tightening threshold by default.
Gtk::Bin* makeClamp(int maximumWidth);

}  // namespace plotloom
