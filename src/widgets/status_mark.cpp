// StatusMark: a small dot in the colour of a page's status label.
#include "widgets/status_mark.hpp"

#include <gdkmm/general.h>
#include <gdkmm/rgba.h>

#include <cmath>

namespace plotloom {

// Draws a filled circle from its own copy of a label, kept by setLabel, which asks for a redraw
// only when the label differs from the last. on_draw reads that copy and centres the dot in the
// room it gets. findStatusLabel looks up the label that belongs to an id.
StatusMark::StatusMark() {
  get_style_context()->add_class("status-mark");
  set_size_request(kDiameter + 2, kDiameter + 2);
  set_valign(Gtk::ALIGN_CENTER);
  set_halign(Gtk::ALIGN_CENTER);
}

void StatusMark::setLabel(const StatusLabel* label) {
  std::optional<StatusLabel> next;
  // Copied, so the caller's list may change or go afterwards.
  if (label) next = *label;
  if (next == _label) return;  // rows are refilled on every keystroke
  _label = std::move(next);
  set_tooltip_text(_label ? _label->name : "");
  set_has_tooltip(_label.has_value());
  queue_draw();
}

bool StatusMark::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!_label) return true;
  Gdk::RGBA colour;
  if (!colour.set(_label->colour)) colour.set("#9e9e9e");
  const double width = get_allocated_width(), height = get_allocated_height();
  Gdk::Cairo::set_source_rgba(cr, colour);
  cr->arc(width / 2, height / 2, kDiameter / 2.0, 0, 2 * M_PI);
  cr->fill();
  return true;
}

const StatusLabel* findStatusLabel(const std::vector<StatusLabel>& labels, const std::string& id) {
  if (id.empty()) return nullptr;
  for (const auto& label : labels)
    if (label.id == id) return &label;
  return nullptr;
}

}  // namespace plotloom
