// The wheel over a scrolled page of controls scrolls the page, not the controls it passes.
#pragma once

#include <gtkmm/widget.h>

namespace plotloom {

// Every control below `page` that the wheel would change (sliders, spin buttons and combo boxes,
// internal ones too: a folder chooser's list of places is a combo box) takes the wheel only once
// the writer has chosen it (it has the keyboard); otherwise the wheel goes on up to the scrolled
// window, and nothing changes on the way. For the controls there when it is called.
void leaveTheWheelToThePage(Gtk::Widget& page);

}  // namespace plotloom
