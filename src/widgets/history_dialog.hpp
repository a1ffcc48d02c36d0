// HistoryDialog: "Writing History", the words written per day with a few totals.
#pragma once

#include "core/task.hpp"
#include "services/writing_stats_service.hpp"
#include "widgets/history_chart.hpp"

#include <gtkmm/box.h>
#include <gtkmm/dialog.h>
#include <gtkmm/label.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>

namespace plotloom {

// The chart over "30 Days" or "365 Days" (a switcher above it) and one line of totals below:
// today, this session, the last 7 days and, with a daily target, on how many of the days shown
// it was met. Follows the recorder while open.
class HistoryDialog : public Gtk::Dialog {
 public:
  HistoryDialog(Gtk::Window* parent, std::shared_ptr<WritingStatsRecorder> recorder);

  // Shows a new dialog, modal to `parent`, and completes once it is closed.
  static Task<void> open(Gtk::Window* parent, std::shared_ptr<WritingStatsRecorder> recorder);

  // 30 or 365, as the switcher chooses.
  void showDays(int days);
  HistoryChart& chart() { return _chart; }
  const Gtk::Label& totals() const { return _totals; }

 private:
  void refresh();

  std::shared_ptr<WritingStatsRecorder> _recorder;
  int _days = 30;
  Gtk::Box _switcher{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::RadioButton _month{"30 Days"};
  Gtk::RadioButton _year{"365 Days"};
  HistoryChart _chart;
  Gtk::Label _totals;
};

}  // namespace plotloom
