// TargetProgress: how far the words have come towards a target, as a slim bar and a short line.
#include "widgets/target_progress.hpp"

#include "models/writing_stats.hpp"
#include "widgets/quiet_updates.hpp"

#include <gtkmm/stylecontext.h>

#include <algorithm>

namespace plotloom {

TargetProgress::TargetProgress(const std::string& accessibleName) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2) {
  get_style_context()->add_class("target-progress");
  _label.set_xalign(0);
  _label.set_ellipsize(Pango::ELLIPSIZE_END);
  _label.get_style_context()->add_class("row-words");
  _bar.set_min_value(0);
  _bar.set_max_value(1);
  // A progress bar, not a meter: no "low" or "high" colours; the class "met" marks the end.
  for (const char* offset : {GTK_LEVEL_BAR_OFFSET_LOW, GTK_LEVEL_BAR_OFFSET_HIGH, GTK_LEVEL_BAR_OFFSET_FULL})
    _bar.remove_offset_value(offset);
  _bar.set_size_request(-1, 4);
  _bar.get_accessible()->set_name(accessibleName);
  get_accessible()->set_name(accessibleName);
  pack_start(_label, Gtk::PACK_SHRINK);
  pack_start(_bar, Gtk::PACK_SHRINK);
  show_all_children();
  set_no_show_all(true);
  hide();
}

std::string TargetProgress::percentText(int64_t words, int64_t target) {
  if (target <= 0) return "0%";
  // Bounded so that the product fits: no novel comes near it.
  const int64_t reached = std::clamp<int64_t>(words, 0, WritingStats::kMostWords * 100);
  return groupDigits(reached * 100 / target) + "%";
}

void TargetProgress::setProgress(int64_t words, std::optional<int64_t> target, const std::string& detail) {
  if (!target || *target <= 0) {
    hide();
    return;
  }
  const std::string text = groupDigits(words) + " of " + groupDigits(*target) + " words";
  const std::string percent = percentText(words, *target);
  setText(_label, text);
  const double fraction = std::clamp(static_cast<double>(words) / static_cast<double>(*target), 0.0, 1.0);
  if (_bar.get_value() != fraction) _bar.set_value(fraction);
  auto style = _bar.get_style_context();
  if (words >= *target)
    style->add_class("met");
  else
    style->remove_class("met");
  const std::string tooltip = get_accessible()->get_name() + ": " + percent + (detail.empty() ? "" : "\n" + detail);
  if (get_tooltip_text() != tooltip) set_tooltip_text(tooltip);
  setAccessible(*this, get_accessible()->get_name(), text + ", " + percent);
  setAccessible(_bar, _bar.get_accessible()->get_name(), text + ", " + percent);
  show();
}

}  // namespace plotloom
