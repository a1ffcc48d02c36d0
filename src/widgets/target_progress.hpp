// TargetProgress: how far the words have come towards a target, as a slim bar and a short line.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/levelbar.h>

#include <cstdint>
#include <optional>
#include <string>

namespace plotloom {

// A small line ("1,234 of 80,000 words") over a thin bar, the percentage in the tooltip. Hidden
// while there is no target, also from a parent's show_all(). The CSS node is "target-progress";
// the bar's class "met" marks a target reached.
class TargetProgress : public Gtk::Box {
 public:
  // `accessibleName` says which target it is: "Novel target", "Today's target".
  explicit TargetProgress(const std::string& accessibleName);

  // `detail`: a further line for the tooltip.
  void setProgress(int64_t words, std::optional<int64_t> target, const std::string& detail = "");

  // The share of the target reached, 0 to 1 (more words than the target still show as 1).
  double fraction() const { return _bar.get_value(); }
  const Gtk::Label& label() const { return _label; }
  const Gtk::LevelBar& bar() const { return _bar; }

  // "15%": whole percent reached, rounded down so that 100% means the target is met.
  static std::string percentText(int64_t words, int64_t target);

 private:
  Gtk::Label _label;
  Gtk::LevelBar _bar;
};

}  // namespace plotloom
