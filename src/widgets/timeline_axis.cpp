// TimelineAxis: where a story time falls along the timeline, and the ticks that mark the axis.
#include "widgets/timeline_axis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace plotloom {

namespace {

// Indexed by month - 1, as months count from 1 here.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t daysFromCivil(int64_t year, int month, int day) {
  // Years are counted from March, so January and February belong to the year before. That puts the
  // leap day at the very end of a year, where it shifts no other month.
  year -= month <= 2;
  // Rounds down for negative years too: year -1 gives -400 / 400 = -1, so that yearOfEra stays
  // within 0 to 399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  // Days since 1 March. January is month 10 of such a year, so 1 January gives (153 * 10 + 2) / 5
  // + 0 = 306.
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 1970-01-01 itself: era 4, yearOfEra 369, dayOfEra 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

struct Civil {
  int64_t year;
  int month;
  int day;
};

// The inverse of daysFromCivil, by the same March-based years. Day 59 gives era 4, yearOfEra 370,
// dayOfYear 0, hence 1 March 1970.
Civil civilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  // Takes out the leap days before dividing by 365; otherwise they would add up and push late days
  // of an era into the wrong year.
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return Civil{yearOfEra + era * 400 + (month <= 2), month, day};
}

std::string hourText(int hour) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:00", hour);
  return buffer;
}

std::string dayNumberText(int64_t day) {
  return "Day " + std::to_string(day);
}

std::string monthText(int64_t year, int month) {
  return std::string(kMonths[month - 1]) + " " + std::to_string(year);
}

// The room, in pixels with a gap, that a label naming a day takes: "14 Mar 2026", "Day 12".
constexpr double kDateLabelRoom = 110;
constexpr double kDayNumberLabelRoom = 80;

// A step of the axis and the room its labels need.
enum class Unit { kHour, kDay, kMonth, kYear };
struct Step {
  Unit unit;
  int64_t count;
  double days;     // about how long it is
  double spacing;  // the pixels a label of it takes, with a gap
};

// The steps run from finest to coarsest, and ticks() relies on it: it takes the first one that
// fits.
std::vector<Step> stepsFor(StoryTime::Calendar calendar) {
  std::vector<Step> steps;
  for (int hours : {1, 2, 3, 6, 12}) steps.push_back({Unit::kHour, hours, hours / 24.0, 64});
  if (calendar == StoryTime::Calendar::kDay) {
    // Gives 1, 2, 5, 10, 20, 50 and so on.
    for (int64_t days = 1; days <= 1'000'000'000; days *= 10)
      for (int64_t times : {1, 2, 5})
        steps.push_back({Unit::kDay, days * times, double(days * times), kDayNumberLabelRoom});
    return steps;
  }
  for (int days : {1, 2, 5, 10}) steps.push_back({Unit::kDay, days, double(days), kDateLabelRoom});
  // The mean month length serves to choose a step; the ticks themselves fall on real first days of
  // months.
  for (int months : {1, 3, 6}) steps.push_back({Unit::kMonth, months, months * 30.44, 84});
  for (int64_t years = 1; years <= 1'000'000; years *= 10)
    for (int64_t times : {1, 2, 5}) steps.push_back({Unit::kYear, years * times, years * times * 365.25, 56});
  return steps;
}

// Division that rounds down, where C++ rounds towards zero: -7 by 5 gives -2, not -1.
int64_t floorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

// A `last` before `first` is raised to it, so the axis spans at least one day.
TimelineAxis::TimelineAxis(StoryTime::Calendar calendar, int64_t first, int64_t last, double pixelsPerDay,
                           double origin)
    : _calendar(calendar), _first(first), _last(std::max(first, last)), _pixelsPerDay(pixelsPerDay), _origin(origin) {}

int64_t TimelineAxis::dayOf(const StoryTime& time) {
  return time.calendar == StoryTime::Calendar::kDay ? time.dayNumber : daysFromCivil(time.year, time.month, time.day);
}

double TimelineAxis::momentOf(const StoryTime& time) {
  // 06:00 is 360 minutes, a quarter of a day; without a time of day the moment is the day's start.
  return static_cast<double>(dayOf(time)) + time.minuteOfDay.value_or(0) / 1440.0;
}

// Ten days in 800 pixels give 80 a day. Fewer than one day counts as one, which avoids dividing by
// zero.
double TimelineAxis::fitting(int64_t days, double width) {
  const double pixels = width / static_cast<double>(std::max<int64_t>(1, days));
  return std::clamp(std::min(pixels, kMaxWidth / std::max<int64_t>(1, days)), kMinPixelsPerDay, kMaxPixelsPerDay);
}

std::string TimelineAxis::dateText(int64_t day, bool withYear) {
  const auto civil = civilFromDays(day);
  std::string text = std::to_string(civil.day) + " " + kMonths[civil.month - 1];
  if (withYear) text += " " + std::to_string(civil.year);
  return text;
}

std::vector<TimelineAxis::Tick> TimelineAxis::ticks() const {
  const auto steps = stepsFor(_calendar);
  // The coarsest step stands in if no step has room for its labels.
  auto chosen = steps.back();
  for (const auto& step : steps)
    if (step.days * _pixelsPerDay >= step.spacing) {
      // At 40 pixels a day, two days are 80 pixels and too narrow for a date's 110, so the
      // five-day step with 200 is taken.
      chosen = step;
      break;
    }
  const bool dates = _calendar == StoryTime::Calendar::kDate;
  auto dayText = [&](int64_t day) { return dates ? dateText(day, true) : dayNumberText(day); };

  std::vector<Tick> ticks;
  switch (chosen.unit) {
    case Unit::kHour: {
      // Midnight is labelled with its day, which is longer than an hour: the hours it would run
      // into keep their ticks without a label.
      const double dayRoom = dates ? kDateLabelRoom : kDayNumberLabelRoom;
      for (int64_t day = _first; day <= _last; ++day)
        for (int hour = 0; hour < 24; hour += static_cast<int>(chosen.count)) {
          const bool midnight = hour == 0;
          // At 400 pixels a day the step is six hours, and 06:00 lies 100 pixels after midnight:
          // inside the 110 of a date, so it gets no label, but clear of the 80 of a day number.
          const bool crowded = !midnight && hour / 24.0 * _pixelsPerDay < dayRoom;
          ticks.push_back({xOfMoment(day + hour / 24.0),
                           midnight ? dayText(day) : crowded ? std::string() : hourText(hour), midnight});
        }
      break;
    }
    case Unit::kDay:
      for (int64_t day = _first; day <= _last; ++day) {
        if (dates) {
          // Steps restart with each month, so that the 1st is always marked.
          const auto civil = civilFromDays(day);
          // A step of five marks the 1st, 6th, 11th and so on.
          if ((civil.day - 1) % chosen.count != 0) continue;
          // Nor is a tick left so close before the next 1st that their labels meet.
          const int64_t nextFirst = civil.month == 12 ? daysFromCivil(civil.year + 1, 1, 1)
                                                      : daysFromCivil(civil.year, civil.month + 1, 1);
          // With ten-day steps at 11 pixels a day, 21 February is 8 days or 88 pixels before 1
          // March and is left out; 21 January has 121 pixels and stays.
          if (civil.day != 1 && (nextFirst - day) * _pixelsPerDay < chosen.spacing) continue;
          ticks.push_back({xOfMoment(day), dateText(day, true), civil.day == 1});
        } else {
          if (day % chosen.count != 0 && day != _first) continue;
          ticks.push_back({xOfMoment(day), dayNumberText(day), day % (chosen.count * 10) == 0});
        }
      }
      break;
    case Unit::kMonth: {
      auto civil = civilFromDays(_first);
      int64_t year = civil.year;
      int month = civil.month;
      for (;;) {
        const int64_t day = daysFromCivil(year, month, 1);
        if (day > _last) break;
        // A step of three gives January, April, July and October. The month `_first` falls in is
        // passed over unless it starts on that very day.
        if ((month - 1) % chosen.count == 0 && day >= _first)
          ticks.push_back({xOfMoment(day), monthText(year, month), month == 1});
        if (++month > 12) {
          month = 1;
          ++year;
        }
      }
      break;
    }
    case Unit::kYear: {
      const int64_t lastYear = civilFromDays(_last).year;
      // Starts at a multiple of the step at or before the first year: from 1987 in tens it is
      // 1980, which is skipped as too early, and 1990 gets the first tick.
      for (int64_t year = floorDiv(civilFromDays(_first).year, chosen.count) * chosen.count; year <= lastYear;
           year += chosen.count) {
        const int64_t day = daysFromCivil(year, 1, 1);
        if (day < _first) continue;
        ticks.push_back({xOfMoment(day), std::to_string(year), year % (chosen.count * 10) == 0});
      }
      break;
    }
  }
  // A range that starts between two ticks still says where it starts.
  if (ticks.empty() || ticks.front().x > xOfMoment(_first) + 0.5) {
    Tick start{xOfMoment(_first), dayText(_first), true};
    // The start's label wins over the next tick's when the two would meet; that tick keeps its
    // line.
    if (!ticks.empty() && ticks.front().x - start.x < chosen.spacing) ticks.front().text.clear();
    ticks.insert(ticks.begin(), std::move(start));
  }
  return ticks;
}

}  // namespace plotloom
