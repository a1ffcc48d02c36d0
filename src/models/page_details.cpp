/*
 * Parses, prints and orders the moment at which a page's story happens, and supplies and checks
 * the status labels. A story time is either a calendar date or a numbered day, with an optional
 * time held as minutes after midnight. Parsing is all or nothing: one bad part gives no value, and
 * toString prints the forms that parse accepts. Equality is taken from the ordering, so the two
 * cannot disagree.
 */
#include "models/page_details.hpp"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <set>

namespace plotloom {

namespace {

// The result is a view into the caller's text and lives no longer than that text.
std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A whole run of ASCII digits of at most `most` of them.
template <typename Number>
std::optional<Number> digits(std::string_view text, size_t most) {
  // The length limit keeps the number within its type, at most 999999999 for a day number, which
  // is why the result of from_chars is not looked at. Signs fail the digit test.
  if (text.empty() || text.size() > most) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  Number value{};
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// "06:00", "6:00"
std::optional<int> timeOfDay(std::string_view text) {
  text = trimmed(text);
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto hours = digits<int>(text.substr(0, colon), 2);
  // Hours may have one digit but minutes need two: "6:05" gives 365, while "6:5" and "24:00" are
  // refused.
  auto minutes = text.size() - colon - 1 == 2 ? digits<int>(text.substr(colon + 1), 2) : std::nullopt;
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  return *hours * 60 + *minutes;
}

bool isLeap(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table; date tests it before calling. February has
// 29 days in 2000 and 2024, but 28 in 1900.
int daysIn(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// "2026-03-14"
std::optional<StoryTime> date(std::string_view text) {
  const auto first = text.find('-');
  const auto second = first == std::string_view::npos ? first : text.find('-', first + 1);
  // The fixed positions make the substr calls below cut exactly year, month and day, so
  // "2026-3-14" is refused.
  if (second == std::string_view::npos || first != 4 || second != 7 || text.size() != 10) return std::nullopt;
  auto year = digits<int64_t>(text.substr(0, 4), 4);
  auto month = digits<int>(text.substr(5, 2), 2);
  auto day = digits<int>(text.substr(8, 2), 2);
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > daysIn(*year, *month))
    return std::nullopt;
  StoryTime time;
  time.calendar = StoryTime::Calendar::kDate;
  time.year = *year;
  time.month = *month;
  time.day = *day;
  return time;
}

}  // namespace

std::optional<StoryTime> StoryTime::parse(std::string_view text) {
  text = trimmed(text);
  constexpr std::string_view kDay = "Day";
  // A blank must follow the word, so "Day12" goes on to the date branch and fails there.
  if (text.size() > kDay.size() && text.substr(0, kDay.size()) == kDay &&
      (text[kDay.size()] == ' ' || text[kDay.size()] == '\t')) {
    std::string_view rest = trimmed(text.substr(kDay.size()));
    std::optional<int> minute;
    if (const auto comma = rest.find(','); comma != std::string_view::npos) {
      // A comma promises a time, so "Day 12," is refused. From "Day 12, 06:00" come minute 360 and
      // then, from the text before the comma, day 12.
      minute = timeOfDay(rest.substr(comma + 1));
      if (!minute) return std::nullopt;
      rest = trimmed(rest.substr(0, comma));
    }
    auto number = digits<int64_t>(rest, 9);
    if (!number) return std::nullopt;
    StoryTime time;
    time.calendar = Calendar::kDay;
    time.dayNumber = *number;
    time.minuteOfDay = minute;
    return time;
  }
  const auto space = text.find_first_of(" \t");
  auto time = date(space == std::string_view::npos ? text : text.substr(0, space));
  if (!time) return std::nullopt;
  if (space != std::string_view::npos) {
    time->minuteOfDay = timeOfDay(text.substr(space + 1));
    // Text after the date that is not a time refuses the whole value rather than being dropped.
    if (!time->minuteOfDay) return std::nullopt;
  }
  return time;
}

std::string StoryTime::toString() const {
  char buffer[64];
  if (calendar == Calendar::kDay) {
    if (minuteOfDay)
      std::snprintf(buffer, sizeof buffer, "Day %lld, %02d:%02d", static_cast<long long>(dayNumber), *minuteOfDay / 60,
                    *minuteOfDay % 60);
    else
      std::snprintf(buffer, sizeof buffer, "Day %lld", static_cast<long long>(dayNumber));
  } else if (minuteOfDay) {
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d %02d:%02d", static_cast<long long>(year), month, day,
                  *minuteOfDay / 60, *minuteOfDay % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d", static_cast<long long>(year), month, day);
  }
  return buffer;
}

// Dates come before numbered days, whatever their values. Within one calendar only that calendar's
// fields count, so values left in the other's fields change nothing.
std::strong_ordering StoryTime::operator<=>(const StoryTime& other) const {
  if (calendar != other.calendar) return calendar == Calendar::kDate ? std::strong_ordering::less
                                                                     : std::strong_ordering::greater;
  if (calendar == Calendar::kDate) {
    if (auto order = year <=> other.year; order != 0) return order;
    if (auto order = month <=> other.month; order != 0) return order;
    if (auto order = day <=> other.day; order != 0) return order;
  } else if (auto order = dayNumber <=> other.dayNumber; order != 0) {
    return order;
  }
  // A day without a time comes before the same day with one.
  return minuteOfDay.value_or(-1) <=> other.minuteOfDay.value_or(-1);
}

bool StoryTime::operator==(const StoryTime& other) const {
  return (*this <=> other) == 0;
}

// The list is built at the first call and lives until the program ends, so the reference may be
// kept.
const std::vector<StatusLabel>& StatusLabel::defaults() {
  static const std::vector<StatusLabel> labels = {
      {"to-do", "To Do", "#9e9e9e"},
      {"first-draft", "First Draft", "#e0a030"},
      {"revised", "Revised", "#3d8fd1"},
      {"final", "Final", "#3fa35b"},
  };
  return labels;
}

bool StatusLabel::isColour(std::string_view text) {
  // The length is tested first, so text[0] is never read from an empty text.
  if (text.size() != 7 || text[0] != '#') return false;
  for (char c : text.substr(1))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool StatusLabel::wellFormed(const std::vector<StatusLabel>& labels) {
  if (labels.empty()) return false;
  // Holds views of the labels' own ids, so it must not outlive them. An insert that adds nothing
  // reveals an id met before.
  std::set<std::string_view> ids;
  for (const auto& label : labels)
    if (label.id.empty() || label.name.empty() || !isColour(label.colour) || !ids.insert(label.id).second)
      return false;
  return true;
}

}  // namespace plotloom
