// Date-time text: the written form and what reading accepts.
#include "core/date_time.hpp"
#include "core/errors.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <ctime>

using namespace plotloom;

namespace {

// Runs the tests of this file in a zone with summer time.
class DateTimeText : public testing::Test {
 protected:
  // The C library keeps the zone it last read, so tzset has to follow the change of TZ before a
  // test converts anything to local time.
  void SetUp() override {
    g_setenv("TZ", "Europe/Berlin", TRUE);
    tzset();
  }
  // With TZ gone, tzset falls back to the system's default zone, so tests that run later do not
  // inherit Berlin time.
  void TearDown() override {
    g_unsetenv("TZ");
    tzset();
  }
};

constexpr int64_t kSecond = 1000000;
// 2024-01-15T09:30:00Z and 2024-07-15T08:30:00Z
constexpr int64_t kWinter = 1705311000LL * kSecond;
// Berlin is one hour ahead of UTC in January and two in July, so both instants read 10:30 on the
// local clock. A conversion that used one fixed offset would get one of them wrong.
constexpr int64_t kSummer = 1721032200LL * kSecond;

}  // namespace

TEST_F(DateTimeText, WritesLocalTimeWithThreeOrSixFractionDigits) {
  struct Case {
    int64_t micros;
    bool utc;
    const char* text;
  };
  // Three fraction digits are enough when the microseconds are a multiple of 1000, as with 123000;
  // 123456 and 1 need all six. The value -1 must count back from the epoch into 23:59:59 with a
  // positive fraction.
  const Case cases[] = {
      {kWinter, false, "2024-01-15T10:30:00.000"},
      {kSummer, false, "2024-07-15T10:30:00.000"},
      {kWinter + 123000, false, "2024-01-15T10:30:00.123"},
      {kWinter + 123456, false, "2024-01-15T10:30:00.123456"},
      {kWinter + 1, false, "2024-01-15T10:30:00.000001"},
      {kWinter + 123456, true, "2024-01-15T09:30:00.123456Z"},
      {kWinter, true, "2024-01-15T09:30:00.000Z"},
      {-1, true, "1969-12-31T23:59:59.999999Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(DateTime::fromMicroseconds(c.micros, c.utc).toIsoString(), c.text);
}

TEST_F(DateTimeText, ReadsTheAcceptedForms) {
  struct Case {
    const char* text;
    int64_t micros;
    bool utc;
  };
  // Text without a zone is read as local time, while a Z or an offset gives a UTC value:
  // 11:30+02:00 is 09:30Z. A seventh fraction digit is cut off, not rounded, so .1234567 gives
  // 123456. In year 0001, 00:30+02:00 is 22:30 on the last day of year 0000, which is 5400 seconds
  // before that year starts.
  const Case cases[] = {
      {"2024-01-15T10:30:00.123456", kWinter + 123456, false},
      {"2024-01-15T10:30:00.123", kWinter + 123000, false},
      {"2024-01-15T10:30:00.1", kWinter + 100000, false},
      {"2024-01-15T10:30:00", kWinter, false},
      {"2024-01-15 10:30:00.5", kWinter + 500000, false},
      {"2024-07-15T10:30:00.000", kSummer, false},
      {"2024-01-15T10:30:00.1234567", kWinter + 123456, false},
      {"2024-01-15T09:30:00.000Z", kWinter, true},
      {"2024-01-15T09:30:00z", kWinter, true},
      {"2024-01-15T11:30:00+02:00", kWinter, true},
      {"2024-01-15T11:30:00+0200", kWinter, true},
      {"2024-01-15T04:30:00-05", kWinter, true},
      {"2024-02-29T00:00:00Z", 1709164800LL * kSecond, true},
      // The ends of the years that can be written back, reached through offsets too.
      {"0000-01-01T00:00:00Z", -62167219200LL * kSecond, true},
      {"0001-01-01T00:30:00+02:00", (-62135596800LL - 5400) * kSecond, true},
      {"9999-12-31T23:59:59.999999Z", 253402300799LL * kSecond + 999999, true},
  };
  for (const auto& c : cases) {
    DateTime value = DateTime::parse(c.text);
    EXPECT_EQ(value.microsecondsSinceEpoch(), c.micros) << c.text;
    EXPECT_EQ(value.isUtc(), c.utc) << c.text;
  }
}

// The last two texts are well formed, but their offsets carry them out of the years 0000 to 9999:
// 00:30+02:00 falls before year 0000, and 23:30-01:00 is 00:30 in year 10000.
TEST_F(DateTimeText, RejectsEverythingElse) {
  for (const char* text :
       {"", "yesterday", "2024-01-15", "2024-01-15T10:30", "2024-1-15T10:30:00", "2024-13-01T00:00:00",
        "2023-02-29T00:00:00", "2024-01-15T24:00:00", "2024-01-15T10:60:00", "2024-01-15T10:30:61",
        "2024-01-15T10:30:00.", "2024-01-15T10:30:00Zjunk", "2024-01-15X10:30:00", " 2024-01-15T10:30:00",
        "2024-01-15T10:30:00+2", "0000-01-01T00:30:00+02:00", "9999-12-31T23:30:00-01:00"}) {
    EXPECT_THROW(DateTime::parse(text), FormatError) << text;
  }
}

TEST_F(DateTimeText, RoundTripsToTheMicrosecond) {
  for (int i = 0; i < 50; ++i) {
    // 7919 is not a multiple of 1000, so each step changes the last three digits of the fraction
    // as well.
    DateTime now = DateTime::fromMicroseconds(DateTime::now().microsecondsSinceEpoch() + i * 7919);
    EXPECT_EQ(DateTime::parse(now.toIsoString()), now);
    DateTime utc = DateTime::fromMicroseconds(now.microsecondsSinceEpoch(), true);
    EXPECT_EQ(DateTime::parse(utc.toIsoString()), utc);
  }
}
