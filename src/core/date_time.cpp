// DateTime: an instant with microsecond resolution, shown as local or UTC ISO 8601 text.
#include "core/date_time.hpp"

#include "core/errors.hpp"

#include <glib.h>

#include <ctime>

namespace plotloom {

namespace {

// Turns ISO 8601 text into microseconds since 1970 plus a UTC flag, and back again. Parsing walks
// the text once with a Scanner and checks each field's range; text with a zone then goes through
// the calendar arithmetic of daysFromCivil, text without one through mktime in
// localToEpochSeconds. Output splits the count into whole seconds and a fraction by flooring, so
// that instants before 1970 also get a fraction of zero or more.
constexpr int64_t kMicrosPerSecond = 1000000;

// Rounds down where C++ division rounds towards zero: -1 / 1000000 is 0, but this gives -1 and so
// leaves a remainder of 999999. The divisor must not be zero.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool isLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12 because it indexes the table; parse checks it before calling.
int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Fills from the right, which pads with zeros: 7 at width 3 gives "007". The value must not be
// negative, and the width may be at most 8, the size of the buffer.
void appendDigits(std::string& out, int value, int width) {
  char buffer[8];
  for (int i = width - 1; i >= 0; --i) {
    buffer[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buffer, static_cast<size_t>(width));
}

// A small cursor over the text being parsed.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : _text(text) {}
  bool atEnd() const { return _pos == _text.size(); }
  // The '\0' at the end matches nothing that parse looks for, so accept and isDigit need no bounds
  // check of their own.
  char peek() const { return atEnd() ? '\0' : _text[_pos]; }
  bool accept(char c) {
    if (peek() != c) return false;
    ++_pos;
    return true;
  }
  bool isDigit() const { return peek() >= '0' && peek() <= '9'; }
  // Exactly `count` digits, or -1.
  int digits(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
      if (!isDigit()) return -1;
      value = value * 10 + (_text[_pos++] - '0');
    }
    return value;
  }

 private:
  std::string_view _text;
  size_t _pos = 0;
};

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, for any year.
int64_t daysFromCivil(int64_t year, int month, int day) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before. 1970-01-01 becomes year 1969, day 306: 4 eras make 584388 days, dayOfEra is
  // 135080, and taking off 719468 leaves 0.
  year -= month <= 2;
  int64_t era = floorDiv(year, 400);
  int64_t yearOfEra = year - era * 400;
  int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The instants whose UTC text has four year digits: 0000-01-01 to 9999-12-31.
constexpr int64_t kFirstUtcSecond = -62167219200;
constexpr int64_t kLastUtcSecond = 253402300799;

// Seconds since the epoch of a local wall-clock time. Consecutive stamps of a project mostly
// share their minute, so the last minute's offset is remembered: mktime is slow. One memory per
// thread: records are also read on worker threads.
int64_t localToEpochSeconds(int year, int month, int day, int hour, int minute, int second) {
  struct Cache {
    // No parsed year is negative, so -1 makes a thread's first lookup miss and fill the cache.
    int year = -1, month = 0, day = 0, hour = 0, minute = 0;
    int64_t minuteStart = 0;
    std::string zone;
  };
  thread_local Cache cache;
  const char* zone = g_getenv("TZ");
  // The zone is part of the key, so a changed TZ is noticed. The second is not: 12:30:15 and
  // 12:30:45 share one mktime call.
  if (cache.year != year || cache.month != month || cache.day != day || cache.hour != hour ||
      cache.minute != minute || cache.zone != (zone ? zone : "")) {
    tzset();
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = 0;
    // A negative value leaves it to mktime to decide whether daylight saving time applies.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    cache = Cache{year, month, day, hour, minute, static_cast<int64_t>(t), zone ? zone : ""};
  }
  return cache.minuteStart + second;
}

}  // namespace

DateTime DateTime::now() {
  return fromMicroseconds(g_get_real_time());
}

DateTime DateTime::fromMicroseconds(int64_t microsecondsSinceEpoch, bool isUtc) {
  DateTime result;
  result._microseconds = microsecondsSinceEpoch;
  result._isUtc = isUtc;
  return result;
}

DateTime DateTime::parse(std::string_view text) {
  // Declared to return a DateTime although it throws, so that each check can end in "return
  // fail()".
  auto fail = [&]() -> DateTime { throw FormatError("not a date-time: \"" + std::string(text) + "\""); };
  Scanner in(text);
  int year = in.digits(4);
  if (year < 0 || !in.accept('-')) return fail();
  int month = in.digits(2);
  if (month < 1 || month > 12 || !in.accept('-')) return fail();
  int day = in.digits(2);
  if (day < 1 || day > daysInMonth(year, month)) return fail();
  if (!in.accept('T') && !in.accept('t') && !in.accept(' ')) return fail();
  int hour = in.digits(2);
  if (hour < 0 || hour > 23 || !in.accept(':')) return fail();
  int minute = in.digits(2);
  if (minute < 0 || minute > 59 || !in.accept(':')) return fail();
  int second = in.digits(2);
  if (second < 0 || second > 59) return fail();

  int64_t micros = 0;
  if (in.accept('.') || in.accept(',')) {
    if (!in.isDigit()) return fail();
    // The weight of the next digit in microseconds: ".25" adds 2 * 100000 and 5 * 10000, making
    // 250000. After six digits the division brings it to 0.
    int scale = 100000;
    while (in.isDigit()) {
      int digit = in.digits(1);
      // Digits beyond the microsecond are dropped.
      micros += digit * scale;
      scale /= 10;
    }
  }

  bool utc = false;
  int64_t offsetSeconds = 0;
  if (in.accept('Z') || in.accept('z')) {
    utc = true;
  } else if (in.peek() == '+' || in.peek() == '-') {
    int sign = in.peek() == '-' ? -1 : 1;
    in.accept(in.peek());
    int offsetHours = in.digits(2);
    if (offsetHours < 0 || offsetHours > 23) return fail();
    int offsetMinutes = 0;
    // Both the minutes and the colon are optional: "+02", "+0230" and "+02:30" are all read.
    if (!in.atEnd()) {
      in.accept(':');
      offsetMinutes = in.digits(2);
      if (offsetMinutes < 0 || offsetMinutes > 59) return fail();
    }
    utc = true;
    // The sign covers hours and minutes alike: "-03:30" gives -12600. The offset is subtracted
    // below, so 12:00+02:00 becomes 10:00 UTC.
    offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
  }
  if (!in.atEnd()) return fail();

  int64_t seconds;
  if (utc) {
    // An offset may carry the instant past either end of the years that can be written
    // back; GLib's calendar does not know the year 0 that can.
    seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    // For example, 9999-12-31T23:00:00-02:00 falls in the year 10000 and is refused.
    if (seconds < kFirstUtcSecond || seconds > kLastUtcSecond) return fail();
  } else {
    seconds = localToEpochSeconds(year, month, day, hour, minute, second);
  }
  return fromMicroseconds(seconds * kMicrosPerSecond + micros, utc);
}

DateTime::Date DateTime::date() const {
  // Flooring keeps the date right before 1970: -1 microsecond belongs to 1969-12-31, while
  // truncation would give 1970-01-01.
  std::time_t t = static_cast<std::time_t>(floorDiv(_microseconds, kMicrosPerSecond));
  std::tm tm{};
  if (_isUtc)
    gmtime_r(&t, &tm);
  else
    localtime_r(&t, &tm);
  return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::string DateTime::toIsoString() const {
  std::string out;
  appendIsoString(out);
  return out;
}

void DateTime::appendIsoString(std::string& out) const {
  int64_t seconds = floorDiv(_microseconds, kMicrosPerSecond);
  int fraction = static_cast<int>(_microseconds - seconds * kMicrosPerSecond);
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (_isUtc)
    gmtime_r(&t, &tm);
  else
    localtime_r(&t, &tm);
  appendDigits(out, tm.tm_year + 1900, 4);
  out += '-';
  appendDigits(out, tm.tm_mon + 1, 2);
  out += '-';
  appendDigits(out, tm.tm_mday, 2);
  out += 'T';
  appendDigits(out, tm.tm_hour, 2);
  out += ':';
  appendDigits(out, tm.tm_min, 2);
  out += ':';
  appendDigits(out, tm.tm_sec, 2);
  out += '.';
  appendDigits(out, fraction / 1000, 3);
  // The padding to three digits matters here: a fraction of 250001 is written as "250" and then
  // "001".
  if (fraction % 1000 != 0) appendDigits(out, fraction % 1000, 3);
  if (_isUtc) out += 'Z';
}

}  // namespace plotloom
