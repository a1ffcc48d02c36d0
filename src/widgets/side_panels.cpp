// SidePanels: the side panels beside the content, or, when the window is too narrow for both,
// one of them at a time.
#include "widgets/side_panels.hpp"

#include <glibmm/main.h>

#include <algorithm>

namespace plotloom {

namespace {

// Lays out two children, panels at the left and content in the rest, and shows only one when the
// width cannot hold both. The size requests tell GTK how far the container may shrink;
// on_size_allocate() then decides from the width it gets whether it is folded, places the children
// and reports a change of that state from the main loop. Widths are read through one helper that
// counts a missing or hidden child as zero.
void widthOf(const Gtk::Widget* widget, int& minimum, int& natural) {
  minimum = natural = 0;
  if (widget && widget->get_visible()) widget->get_preferred_width(minimum, natural);
}

}  // namespace

SidePanels::SidePanels() {
  // Without a window of its own, children are placed in the parent window's coordinates, hence the
  // allocation's x and y below.
  set_has_window(false);
  set_redraw_on_allocate(false);
}

SidePanels::~SidePanels() = default;

void SidePanels::setPanels(Gtk::Widget& panels) {
  _panels = &panels;
  panels.set_parent(*this);
}

void SidePanels::setContent(Gtk::Widget& content) {
  _content = &content;
  content.set_parent(*this);
}

void SidePanels::setPanelsShown(bool shown) {
  if (shown == _shown) return;
  _shown = shown;
  queue_resize();
}

Gtk::SizeRequestMode SidePanels::get_request_mode_vfunc() const {
  return Gtk::SIZE_REQUEST_CONSTANT_SIZE;
}

void SidePanels::get_preferred_width_vfunc(int& minimum, int& natural) const {
  int panelsMinimum = 0, panelsNatural = 0, contentMinimum = 0, contentNatural = 0;
  widthOf(_panels, panelsMinimum, panelsNatural);
  widthOf(_content, contentMinimum, contentNatural);
  // The larger minimum, not the sum, so the window can become narrow enough to fold: minimums of
  // 200 and 400 give 400, not 600.
  minimum = std::max(_shown ? panelsMinimum : 0, contentMinimum);
  natural = (_shown ? panelsNatural : 0) + contentNatural;
}

void SidePanels::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = 0;
  // Counts the panels even while they are not shown, so toggling them does not change the height
  // asked for.
  for (auto* child : {_panels, _content}) {
    if (!child || !child->get_visible()) continue;
    int childMinimum = 0, childNatural = 0;
    child->get_preferred_height(childMinimum, childNatural);
    minimum = std::max(minimum, childMinimum);
    natural = std::max(natural, childNatural);
  }
}

void SidePanels::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
  get_preferred_height_vfunc(minimum, natural);
}

void SidePanels::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

void SidePanels::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  int panelsMinimum = 0, panelsNatural = 0;
  widthOf(_panels, panelsMinimum, panelsNatural);
  // Does not depend on `_shown`, so toggling the panels never changes the folded state by itself.
  const bool folded = allocation.get_width() < panelsNatural + kLeastContentWidth;
  const bool panelsIn = _panels && _panels->get_visible() && _shown;
  const bool contentIn = _content && (!panelsIn || !folded);
  int x = allocation.get_x();
  if (_panels) {
    // Unlike hide(), this leaves the child's own visible flag alone, which widthOf() and
    // `panelsIn` read on the next layout.
    _panels->set_child_visible(panelsIn);
    if (panelsIn) {
      int width = std::min(panelsNatural, allocation.get_width());
      _panels->size_allocate(Gtk::Allocation(x, allocation.get_y(), width, allocation.get_height()));
      x += width;
    }
  }
  if (_content) {
    _content->set_child_visible(contentIn);
    if (contentIn) {
      int width = std::max(0, allocation.get_x() + allocation.get_width() - x);
      _content->size_allocate(Gtk::Allocation(x, allocation.get_y(), width, allocation.get_height()));
    }
  }
  if (folded != _folded) {
    _folded = folded;
    // After this layout: whoever hears it may change what is shown, which lays out again.
    auto self = sigc::track_obj([this, folded] { _foldedChanged.emit(folded); }, *this);
    // The slot is tracked: if this widget is destroyed before the idle call, the call does
    // nothing.
    Glib::signal_idle().connect_once(self);
  }
}

void SidePanels::forall_vfunc(gboolean, GtkCallback callback, gpointer data) {
  Gtk::Widget* children[] = {_panels, _content};
  for (auto* child : children)
    if (child) callback(child->gobj(), data);
}

void SidePanels::on_remove(Gtk::Widget* child) {
  // Read before unparent(), which may release the last reference to the child.
  bool visible = child->get_visible();
  child->unparent();
  if (child == _panels) _panels = nullptr;
  if (child == _content) _content = nullptr;
  if (visible) queue_resize();
}

GType SidePanels::child_type_vfunc() const {
  // Tells GTK that no child can be added the generic way; children come through setPanels() and
  // setContent().
  return G_TYPE_NONE;
}

}  // namespace plotloom
