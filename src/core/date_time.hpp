// DateTime: an instant with microsecond resolution, shown as local or UTC ISO 8601 text.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace plotloom {

// An instant that remembers whether it is shown in local time (the usual case) or in UTC
// (when it was read from a text with a zone designator or an offset).
class DateTime {
 public:
  DateTime() = default;
  static DateTime now();
  static DateTime fromMicroseconds(int64_t microsecondsSinceEpoch, bool isUtc = false);

  // Reads "YYYY-MM-DDThh:mm:ss" with an optional fraction of any number of digits, a space
  // or "T" between date and time, and an optional "Z" or numeric offset (then held as UTC).
  // Throws FormatError for anything else.
  static DateTime parse(std::string_view text);

  struct Date {
    int year;
    int month;  // 1..12
    int day;    // 1..31
  };
  // The calendar date as the time is shown: local, or UTC for a UTC time.
  Date date() const;

  int64_t microsecondsSinceEpoch() const { return _microseconds; }
  bool isUtc() const { return _isUtc; }

  // Local (or UTC) wall-clock text: three fraction digits, six when the time is not a whole
  // millisecond, and a trailing "Z" for UTC.
  std::string toIsoString() const;
  void appendIsoString(std::string& out) const;

  bool operator==(const DateTime&) const = default;
  // Orders by instant only.
  std::strong_ordering operator<=>(const DateTime& other) const {
    return _microseconds <=> other._microseconds;
  }

 private:
  int64_t _microseconds = 0;
  bool _isUtc = false;
};

}  // namespace plotloom
