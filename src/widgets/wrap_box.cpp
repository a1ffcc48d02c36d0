// WrapBox: lays its children out in rows, left to right, wrapping when the width runs out.
#include "widgets/wrap_box.hpp"

#include <algorithm>

namespace plotloom {

// Sizes and places the children through one shared routine, layout(), so that the height asked for
// at a width and the places given at allocation agree. GTK asks for the width, then for the height
// at that width, and then allocates. Hidden children stay in the list but take neither room nor
// spacing. The container has no window of its own, so its own position is added to each child's
// place.
WrapBox::WrapBox(int spacing) : _spacing(spacing) {
  set_has_window(false);
  set_redraw_on_allocate(false);
}

WrapBox::~WrapBox() {
  // Children go with their container; nothing of ours to release.
}

void WrapBox::append(Gtk::Widget& child) {
  add(child);
}

Gtk::SizeRequestMode WrapBox::get_request_mode_vfunc() const {
  return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH;
}

void WrapBox::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = 0;
  int row = 0;
  for (auto* child : _children) {
    if (!child->get_visible()) continue;
    int childMinimum = 0, childNatural = 0;
    child->get_preferred_width(childMinimum, childNatural);
    minimum = std::max(minimum, childMinimum);
    // The natural width is that of all visible children in one row: 30 and 50 with spacing 6 give
    // 86.
    row += (row ? _spacing : 0) + childNatural;
  }
  natural = std::max(minimum, row);
}

int WrapBox::layout(int width, std::vector<Gtk::Allocation>* places) const {
  int x = 0, y = 0, rowHeight = 0;
  for (auto* child : _children) {
    if (!child->get_visible()) continue;
    int childMinimum = 0, childNatural = 0;
    child->get_preferred_width(childMinimum, childNatural);
    // Cut to the row but not below the minimum: natural 120 and minimum 40 give 100 in a row of
    // 100, and 40 in a row of 30.
    int childWidth = std::min(childNatural, std::max(childMinimum, width));
    // x > 0 keeps a child wider than the row from leaving an empty row above it.
    if (x > 0 && x + childWidth > width) {
      x = 0;
      y += rowHeight + _spacing;
      rowHeight = 0;
    }
    int heightMinimum = 0, heightNatural = 0;
    child->get_preferred_height_for_width(childWidth, heightMinimum, heightNatural);
    if (places) places->emplace_back(x, y, childWidth, heightNatural);
    rowHeight = std::max(rowHeight, heightNatural);
    x += childWidth + _spacing;
  }
  return y + rowHeight;
}

void WrapBox::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = layout(width, nullptr);
}

void WrapBox::get_preferred_height_vfunc(int& minimum, int& natural) const {
  int widthMinimum = 0, widthNatural = 0;
  // With no width given, the height is the one needed at the minimum width.
  get_preferred_width_vfunc(widthMinimum, widthNatural);
  get_preferred_height_for_width_vfunc(widthMinimum, minimum, natural);
}

void WrapBox::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

void WrapBox::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  std::vector<Gtk::Allocation> places;
  layout(allocation.get_width(), &places);
  size_t next = 0;
  for (auto* child : _children) {
    if (!child->get_visible()) continue;
    // places has entries for visible children only, in the order of _children, so this loop must
    // skip the same ones as layout().
    Gtk::Allocation place = places[next++];
    place.set_x(place.get_x() + allocation.get_x());
    place.set_y(place.get_y() + allocation.get_y());
    child->size_allocate(place);
  }
}

void WrapBox::forall_vfunc(gboolean, GtkCallback callback, gpointer data) {
  // A copy: the callback may remove the child.
  auto children = _children;
  for (auto* child : children) callback(child->gobj(), data);
}

void WrapBox::on_add(Gtk::Widget* child) {
  _children.push_back(child);
  child->set_parent(*this);
  queue_resize();
}

void WrapBox::on_remove(Gtk::Widget* child) {
  auto found = std::find(_children.begin(), _children.end(), child);
  if (found == _children.end()) return;
  // Read before unparent(), which may drop the last reference to the child.
  bool visible = child->get_visible();
  child->unparent();
  _children.erase(found);
  if (visible) queue_resize();
}

GType WrapBox::child_type_vfunc() const {
  return Gtk::Widget::get_type();
}

}  // namespace plotloom
