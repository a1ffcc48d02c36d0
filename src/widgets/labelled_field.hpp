// A form's field under its label, with an optional line of help below it.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <string>

namespace plotloom {

// Managed. `field` is what is packed (a text view's scroller, say), `named` the control the label
// names for screen readers and its mnemonic; the help line, when given, is its description too
// and wraps at `hintWidthChars` (1: at the width the field is given).
Gtk::Box* makeLabelledField(const std::string& name, Gtk::Widget& field, Gtk::Widget& named,
                            const std::string& hint = "", int hintWidthChars = 44);

// Managed: a text view of a few lines holding `text`, wrapping its words, in a scroller
// `height` pixels high. Tab moves on, as in the other fields. Returns the scroller to pack;
// `view` is set to the text view inside.
Gtk::ScrolledWindow* makeTextArea(const std::string& text, Gtk::TextView*& view, int height = 96);

}  // namespace plotloom
