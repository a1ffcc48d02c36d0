// TimelineAxis: where a story time falls along the timeline, and the ticks that mark the axis.
#pragma once

#include "models/page_details.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace plotloom {

// One axis for one calendar: dates (days, months, years) or the day numbers of an invented
// calendar (days, and hours when close enough). Times of day place a moment within its day.
class TimelineAxis {
 public:
  static constexpr double kMinPixelsPerDay = 1e-4;  // a day numbered in the millions still fits
  static constexpr double kMaxPixelsPerDay = 4096;  // about 170 pixels an hour
  static constexpr double kMaxWidth = 1'000'000;    // well inside what cairo draws exactly

  struct Tick {
    double x = 0;
    std::string text;   // empty for a tick without a label
    bool major = false; // a longer line: a new day among hours, a new year among months
  };

  TimelineAxis() = default;
  // The axis over the days from `first` to `last` (as `dayOf` gives them, `last` included),
  // `pixelsPerDay` wide each, starting `origin` pixels in.
  TimelineAxis(StoryTime::Calendar calendar, int64_t first, int64_t last, double pixelsPerDay, double origin);

  // The day a story time falls on, counted on its own calendar: days since 1970-01-01 for a
  // date, the day number itself otherwise.
  static int64_t dayOf(const StoryTime& time);
  // The day and how far into it, in days.
  static double momentOf(const StoryTime& time);
  // The scale at which `days` days take about `width` pixels, within the limits.
  static double fitting(int64_t days, double width);

  StoryTime::Calendar calendar() const { return _calendar; }
  double pixelsPerDay() const { return _pixelsPerDay; }
  int64_t firstDay() const { return _first; }
  int64_t lastDay() const { return _last; }
  // From the origin to the end of the last day.
  double width() const { return _origin + (_last - _first + 1) * _pixelsPerDay; }
  double xOf(const StoryTime& time) const { return xOfMoment(momentOf(time)); }
  double xOfMoment(double moment) const { return _origin + (moment - _first) * _pixelsPerDay; }
  double momentAt(double x) const { return _first + (x - _origin) / _pixelsPerDay; }

  // Ticks at the finest step whose labels do not run into each other, left to right, from the
  // start of the first day to the end of the last.
  std::vector<Tick> ticks() const;

  // "14 Mar 2026", "Mar 2026", "2026", "Day 12", "06:00": the text of a tick of each kind.
  static std::string dateText(int64_t day, bool withYear);

 private:
  StoryTime::Calendar _calendar = StoryTime::Calendar::kDate;
  int64_t _first = 0, _last = 0;
  double _pixelsPerDay = 1;
  double _origin = 0;
};

}  // namespace plotloom
