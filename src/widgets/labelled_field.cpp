// A form's field under its label, with an optional line of help below it.
#include "widgets/labelled_field.hpp"

#include <gtkmm/label.h>

namespace plotloom {

// Builds the pieces of a form out of managed widgets, each function returning one for the caller
// to pack. A plain control is passed as both `field` and `named`. A text area needs the two apart:
// the scroller that makeTextArea returns goes in as `field`, and the view it sets as `named`, so
// that the label and help text belong to the control that takes the typing.
Gtk::Box* makeLabelledField(const std::string& name, Gtk::Widget& field, Gtk::Widget& named,
                            const std::string& hint, int hintWidthChars) {
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
  auto* label = Gtk::manage(new Gtk::Label(name));
  label->set_halign(Gtk::ALIGN_START);
  label->get_style_context()->add_class("field-label");
  label->set_mnemonic_widget(named);
  named.get_accessible()->set_name(name);
  box->pack_start(*label, Gtk::PACK_SHRINK);
  box->pack_start(field, Gtk::PACK_SHRINK);
  if (!hint.empty()) {
    auto* line = Gtk::manage(new Gtk::Label(hint));
    line->set_xalign(0);
    line->set_line_wrap(true);
    line->set_max_width_chars(hintWidthChars);
    line->get_style_context()->add_class("dim");
    named.get_accessible()->set_description(hint);
    box->pack_start(*line, Gtk::PACK_SHRINK);
  }
  return box;
}

Gtk::ScrolledWindow* makeTextArea(const std::string& text, Gtk::TextView*& view, int height) {
  view = Gtk::manage(new Gtk::TextView());
  view->get_buffer()->set_text(text);
  view->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  view->set_accepts_tab(false);
  view->set_left_margin(6);
  view->set_right_margin(6);
  view->set_top_margin(4);
  view->set_bottom_margin(4);
  auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
  // Without horizontal scrolling the text has to wrap at the width given, and lines beyond
  // `height` scroll vertically.
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->set_shadow_type(Gtk::SHADOW_IN);
  scroller->set_size_request(-1, height);
  scroller->add(*view);
  return scroller;
}

}  // namespace plotloom
