// WritingTargets and WritingStats: a novel's word targets and the words written on each day.
#pragma once

#include "core/date_time.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plotloom {

// The writer's targets for one novel. Each is a positive number of words, or absent.
class WritingTargets {
 public:
  std::optional<int64_t> novel;              // the whole novel
  std::optional<int64_t> daily;              // words written on one day
  std::map<std::string, int64_t> chapters;   // by chapter id

  // The chapter's target, or nothing.
  std::optional<int64_t> chapter(const std::string& chapterId) const;
  bool isEmpty() const { return !novel && !daily && chapters.empty(); }

  bool operator==(const WritingTargets&) const = default;
};

// A writing sprint that ended: when it began, how long it was meant to run and ran, its goal and
// the words written in it.
struct WritingSprint {
  DateTime start;
  int64_t minutes = 0;                // as chosen
  int64_t minutesRun = 0;             // until it ended (less when stopped early)
  std::optional<int64_t> goal;        // words, or none
  int64_t words = 0;                  // written in it, never negative
  bool operator==(const WritingSprint&) const = default;
};

// What the stats file beside the manifest holds: the targets and the words written per local
// calendar day. Its JSON form:
//   {"version":1,"targets":{"novel":80000,"daily":1000,"chapters":{"<id>":4000}},
//    "days":{"2026-12-14":1234}}
// and, once the writer has run a sprint, after "days":
//    "sprints":[{"start":"2026-12-14T08:00:00.000Z","minutes":25,"ran":25,"goal":500,"words":430}]
class WritingStats {
 public:
  static constexpr int64_t kVersion = 1;
  // The largest count a target or a day may hold: far beyond any writer, small enough that
  // sums over years never overflow.
  static constexpr int64_t kMostWords = 1'000'000'000;

  WritingTargets targets;
  std::map<std::string, int64_t> days;  // "YYYY-MM-DD" → words written that day, never negative
  std::vector<WritingSprint> sprints;   // oldest first
  // The most sprints kept: the oldest go first.
  static constexpr size_t kMostSprints = 1000;

  bool isEmpty() const { return targets.isEmpty() && days.empty() && sprints.empty(); }

  // The words written on `day` (0 for a day without an entry).
  int64_t wordsOn(const DateTime::Date& day) const;
  // The words written on the `count` days ending with `last`.
  int64_t wordsOver(const DateTime::Date& last, int count) const;
  // Of the `count` days ending with `last`, how many reached the daily target (0 without one).
  int daysTargetMet(const DateTime::Date& last, int count) const;

  std::string toJsonString() const;
  // Reads the stats file's text. Unknown members are ignored; a target that is not a positive
  // integer, a day that is not a real "YYYY-MM-DD" date or a count that is not a non-negative
  // integer throws FormatError naming the member.
  static WritingStats fromJsonString(std::string_view text);

  bool operator==(const WritingStats&) const = default;
};

// A calendar day as the stats file names it: "2026-12-14".
std::string dayKey(const DateTime::Date& day);
// The day of a "YYYY-MM-DD" text, or nothing when it names no real date.
std::optional<DateTime::Date> parseDayKey(std::string_view text);
// The day `days` days after `day` (before it, for a negative number).
DateTime::Date addDays(const DateTime::Date& day, int days);

// A number with its thousands grouped, as the targets and the history show it: "80,000".
std::string groupDigits(int64_t number);

}  // namespace plotloom
