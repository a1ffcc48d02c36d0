// PageDetails: what a writer plans for a page beside its text: a synopsis, a status, whose point
// of view it is told from and when in the story it happens.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plotloom {

// When in the story a page happens: a calendar date, or a day number for an invented calendar,
// each with an optional time of day. Dates and day numbers are two axes: neither is before the
// other in the story, but a list of both sorts dates first so that the order is total.
class StoryTime {
 public:
  enum class Calendar { kDate, kDay };

  Calendar calendar = Calendar::kDate;
  int64_t year = 0;  // kDate: a proleptic Gregorian date
  int month = 0;     // 1–12
  int day = 0;       // 1–31, valid for the month
  int64_t dayNumber = 0;            // kDay: "Day 12"
  std::optional<int> minuteOfDay;   // 0–1439: "06:00" is 360

  // What a writer types: "2026-03-14", "2026-03-14 06:00", "Day 12", "Day 12, 06:00"; blanks
  // around the parts allowed; nothing for anything else (a 30 February, "25:00", "Day x").
  static std::optional<StoryTime> parse(std::string_view text);
  // The form stored and shown, which parse reads back: "2026-03-14", "2026-03-14 06:00",
  // "Day 12", "Day 12, 06:00".
  std::string toString() const;

  std::strong_ordering operator<=>(const StoryTime& other) const;
  bool operator==(const StoryTime& other) const;
};

// One of a novel's status labels, with its colour ("#rrggbb").
struct StatusLabel {
  std::string id;
  std::string name;
  std::string colour;

  // The labels a novel starts with: "To Do", "First Draft", "Revised", "Final", with fixed ids
  // so that a page can name one while the novel keeps the defaults unwritten.
  static const std::vector<StatusLabel>& defaults();
  // Whether a colour is written "#rrggbb".
  static bool isColour(std::string_view text);
  // Whether a list can stand as a novel's labels: not empty, each with an id of its own, a name
  // and a colour.
  static bool wellFormed(const std::vector<StatusLabel>& labels);

  bool operator==(const StatusLabel&) const = default;
};

class PageDetails {
 public:
  std::string synopsis;       // a few lines, "\n" between them
  std::string statusId;       // a StatusLabel's id; empty for none
  std::string pointOfViewId;  // a story-note entry's id (a character); empty for none
  std::optional<StoryTime> storyTime;

  // Nothing set: the page is written without details.
  bool empty() const { return synopsis.empty() && statusId.empty() && pointOfViewId.empty() && !storyTime; }

  bool operator==(const PageDetails&) const = default;
};

}  // namespace plotloom
