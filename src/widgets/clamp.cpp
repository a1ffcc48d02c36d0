// Clamp: gives its child at most a maximum width, centred in the space it has.
#include "widgets/clamp.hpp"

#include <algorithm>

namespace plotloom {

// Without a window of its own the widget shares its parent's, so the child's position must include
// this widget's own x and y.
Clamp::Clamp(int maximumWidth) : _maximumWidth(maximumWidth) {
  set_has_window(false);
}

void Clamp::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = 0;
  if (const auto* child = get_child(); child && child->get_visible()) {
    child->get_preferred_width(minimum, natural);
    // The cap never goes below the child's minimum. With a maximum of 600, a natural width of 900
    // becomes 600, but a minimum of 700 stays 700.
    natural = std::max(minimum, std::min(natural, _maximumWidth));
  }
}

// Asks at the width the child will be limited to, since wrapped text is taller when narrower.
void Clamp::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = 0;
  if (const auto* child = get_child(); child && child->get_visible())
    child->get_preferred_height_for_width(std::min(width, _maximumWidth), minimum, natural);
}

void Clamp::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = 0;
  if (const auto* child = get_child(); child && child->get_visible())
    child->get_preferred_height(minimum, natural);
}

void Clamp::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  auto* child = get_child();
  if (!child || !child->get_visible()) return;
  int minimum = 0, natural = 0;
  child->get_preferred_width(minimum, natural);
  int width = std::max(minimum, std::min(allocation.get_width(), _maximumWidth));
  // Given 1000 and a width of 600, the child starts 200 in. A child wider than the space starts at
  // the left edge.
  Gtk::Allocation inner(allocation.get_x() + std::max(0, (allocation.get_width() - width) / 2),
                        allocation.get_y(), width, allocation.get_height());
  child->size_allocate(inner);
}

}  // namespace plotloom
