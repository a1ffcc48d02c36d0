// SplitPages: the page being written and, when one is open, a second page beside it.
#include "widgets/split_pages.hpp"

#include <algorithm>

namespace plotloom {

namespace {

// Lays out one or two page widgets with a rule between them, side by side when the width allows
// and one above the other when it does not. Size requests are built from what the children ask
// for, a hidden or missing child counting as zero. on_size_allocate then picks the direction from
// the width it is given, shows the matching rule and shares out the space. The pages are held as
// bare pointers, set by the two setters and cleared in on_remove.
void sizeOf(const Gtk::Widget* widget, bool width, int& minimum, int& natural) {
  minimum = natural = 0;
  if (!widget || !widget->get_visible()) return;
  if (width)
    widget->get_preferred_width(minimum, natural);
  else
    widget->get_preferred_height(minimum, natural);
}

}  // namespace

// Without a window of its own the container draws on its parent's, so each child's position starts
// from the x and y of the allocation. Both rules are shown here once; on_size_allocate decides
// with set_child_visible which one is seen.
SplitPages::SplitPages() {
  set_has_window(false);
  set_redraw_on_allocate(false);
  _across = Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_VERTICAL));
  _along = Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_HORIZONTAL));
  for (auto* rule : {_across, _along}) {
    rule->get_style_context()->add_class("beside-rule");
    rule->set_parent(*this);
    rule->show();
  }
}

SplitPages::~SplitPages() = default;

void SplitPages::setFirst(Gtk::Widget& first) {
  _first = &first;
  first.set_parent(*this);
}

void SplitPages::setSecond(Gtk::Widget& second) {
  _second = &second;
  second.set_parent(*this);
}

bool SplitPages::secondShown() const {
  return _second && _second->get_visible();
}

// Width and height are asked for independently, so the height request cannot know which direction
// the width will lead to and has to cover both.
Gtk::SizeRequestMode SplitPages::get_request_mode_vfunc() const {
  return Gtk::SIZE_REQUEST_CONSTANT_SIZE;
}

void SplitPages::get_preferred_width_vfunc(int& minimum, int& natural) const {
  int firstMinimum = 0, firstNatural = 0, secondMinimum = 0, secondNatural = 0;
  sizeOf(_first, true, firstMinimum, firstNatural);
  sizeOf(_second, true, secondMinimum, secondNatural);
  // One above the other needs no more than the wider.
  minimum = std::max(firstMinimum, secondMinimum);
  // Room for both at their natural widths: requests of 300/600 and 250/500 give a minimum of 300
  // and a natural width of 1100.
  natural = firstNatural + secondNatural;
}

void SplitPages::get_preferred_height_vfunc(int& minimum, int& natural) const {
  int firstMinimum = 0, firstNatural = 0, secondMinimum = 0, secondNatural = 0;
  sizeOf(_first, false, firstMinimum, firstNatural);
  sizeOf(_second, false, secondMinimum, secondNatural);
  if (!secondShown()) {
    minimum = firstMinimum;
    natural = firstNatural;
    return;
  }
  int ruleMinimum = 0, ruleNatural = 0;
  if (_along) _along->get_preferred_height(ruleMinimum, ruleNatural);
  // Either way may be needed: enough for one above the other.
  minimum = firstMinimum + ruleMinimum + secondMinimum;
  natural = std::max(minimum, std::max(firstNatural, secondNatural));
}

void SplitPages::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
  get_preferred_height_vfunc(minimum, natural);
}

void SplitPages::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

void SplitPages::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  const int x = allocation.get_x(), y = allocation.get_y();
  const int width = allocation.get_width(), height = allocation.get_height();
  const bool second = secondShown();
  // Measured both ways, as GTK wants of what it allocates.
  int ruleMinimum = 0, ruleNatural = 0, alongHeight = 0, unused = 0;
  _across->get_preferred_height(unused, unused);
  _across->get_preferred_width(ruleMinimum, ruleNatural);
  _along->get_preferred_width(unused, unused);
  _along->get_preferred_height(alongHeight, unused);
  // With a rule 1 pixel wide, 721 is the least width for two columns. The answer is worked out
  // even while the second side is hidden.
  _sideBySide = width >= 2 * kLeastSideWidth + ruleMinimum;
  _across->set_child_visible(second && _sideBySide);
  _along->set_child_visible(second && !_sideBySide);
  if (_second) _second->set_child_visible(second);
  if (!second) {
    if (_first) _first->size_allocate(allocation);
    return;
  }
  if (_sideBySide) {
    // The second side takes what the first and the rule leave, so an odd pixel is not lost: 800
    // wide with a rule of 1 gives 399 and 400.
    const int firstWidth = (width - ruleMinimum) / 2;
    if (_first) _first->size_allocate(Gtk::Allocation(x, y, firstWidth, height));
    _across->size_allocate(Gtk::Allocation(x + firstWidth, y, ruleMinimum, height));
    const int secondX = x + firstWidth + ruleMinimum;
    _second->size_allocate(Gtk::Allocation(secondX, y, x + width - secondX, height));
  } else {
    const int firstHeight = (height - alongHeight) / 2;
    if (_first) _first->size_allocate(Gtk::Allocation(x, y, width, firstHeight));
    _along->size_allocate(Gtk::Allocation(x, y + firstHeight, width, alongHeight));
    const int secondY = y + firstHeight + alongHeight;
    _second->size_allocate(Gtk::Allocation(x, secondY, width, y + height - secondY));
  }
}

void SplitPages::forall_vfunc(gboolean, GtkCallback callback, gpointer data) {
  // Copied before the calls, since a callback that removes a child clears the member through
  // on_remove.
  Gtk::Widget* children[] = {_first, _across, _along, _second};
  for (auto* child : children)
    if (child) callback(child->gobj(), data);
}

void SplitPages::on_remove(Gtk::Widget* child) {
  // Read before unparent, which gives up the container's reference to the child. After that the
  // pointer is only compared, not followed.
  const bool visible = child->get_visible();
  child->unparent();
  if (child == _first) _first = nullptr;
  if (child == _second) _second = nullptr;
  if (child == _across) _across = nullptr;
  if (child == _along) _along = nullptr;
  if (visible) queue_resize();
}

GType SplitPages::child_type_vfunc() const {
  // Tells GTK that no child can be added through add(); the pages come in by setFirst and
  // setSecond.
  return G_TYPE_NONE;
}

}  // namespace plotloom
