// HistoryChart: the words written on each of the last 30 or 365 days, as bars.
#pragma once

#include "core/date_time.hpp"
#include "models/writing_stats.hpp"

#include <gtkmm/drawingarea.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plotloom {

// One bar per day ending today, the daily target as a dashed line across, a few word counts up
// the side and dates along the bottom. Drawn in the colours of its style context (CSS node
// "history-chart", with the classes "bar" and "target-line" for those parts), so it follows the
// light and dark looks. Its accessible description sums it up.
class HistoryChart : public Gtk::DrawingArea {
 public:
  HistoryChart();

  // Shows the `days` days (30 or 365) of `stats` that end with `today`.
  void setData(WritingStats stats, DateTime::Date today, int days);
  int days() const { return _days; }

  struct Bar {
    std::string day;  // "YYYY-MM-DD"
    int64_t words;
    double x, y, width, height;  // in the widget's coordinates; height 0 for a day without words
  };
  struct Label {
    double x, y;  // the top left corner of the text
    std::string text;
  };
  // Where everything goes at a given size; what is drawn, and what tests measure.
  struct Geometry {
    double left = 0, top = 0, right = 0, bottom = 0;  // the plotting area
    int64_t scaleTop = 0;                              // the words at its top
    std::vector<Bar> bars;                             // oldest first, one per day
    std::optional<double> targetY;                     // the daily target's line
    std::vector<Label> wordLabels;                     // up the side, from 0
    std::vector<double> gridY;                         // a line for each word label
    std::vector<Label> dateLabels;                     // along the bottom
  };
  Geometry geometry() { return geometryFor(get_allocated_width(), get_allocated_height()); }
  Geometry geometryFor(int width, int height);

  // "1,234 words in the last 30 days, best day 12 December: 600 words"
  std::string summary() const;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  // The width and height of `text` as drawn.
  std::pair<int, int> measure(const std::string& text);
  std::string dateText(const DateTime::Date& day, bool withMonthName) const;

  WritingStats _stats;
  DateTime::Date _today{1970, 1, 1};
  int _days = 30;
};

}  // namespace plotloom
