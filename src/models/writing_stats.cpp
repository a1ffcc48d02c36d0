// WritingTargets and WritingStats: a novel's word targets and the words written on each day.
#include "models/writing_stats.hpp"

#include "core/errors.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"

#include <glib.h>
#include <simdjson.h>

namespace plotloom {

// Looks up and sums a novel's word counts, and reads and writes the stats file that holds them.
// Days are keyed by text: dayKey makes the key, parseDayKey checks one from a file, and addDays
// steps through the calendar for the sums. Reading goes from fromJsonString through readStats,
// where counts are checked by wordsIn, so a bad value throws before any stats are returned. An
// absent target stays an empty optional, distinct from a number.
std::optional<int64_t> WritingTargets::chapter(const std::string& chapterId) const {
  auto found = chapters.find(chapterId);
  if (found == chapters.end()) return std::nullopt;
  return found->second;
}

int64_t WritingStats::wordsOn(const DateTime::Date& day) const {
  auto found = days.find(dayKey(day));
  return found == days.end() ? 0 : found->second;
}

// Walks back from `last`, which is included: 3 days ending 2026-03-01 are 03-01, 02-28 and 02-27.
// A count of 0 or less gives 0. With days no larger than kMostWords, even the largest int count
// stays within int64_t.
int64_t WritingStats::wordsOver(const DateTime::Date& last, int count) const {
  int64_t total = 0;
  for (int back = 0; back < count; ++back) total += wordsOn(addDays(last, -back));
  return total;
}

int WritingStats::daysTargetMet(const DateTime::Date& last, int count) const {
  if (!targets.daily) return 0;
  int met = 0;
  // The comparison adds 1 or 0, and reaching the target exactly counts: with a target of 1000,
  // days of 1000, 999 and 1200 give 2.
  for (int back = 0; back < count; ++back) met += wordsOn(addDays(last, -back)) >= *targets.daily;
  return met;
}

std::string WritingStats::toJsonString() const {
  // An estimate from the days and chapter targets; an entry such as "2026-12-14":1234 with its
  // comma takes 18 of the 24 bytes allowed.
  JsonWriter out(64 + 24 * days.size() + 48 * targets.chapters.size());
  out.beginObject();
  out.key("version").integer(kVersion);
  out.key("targets").beginObject();
  if (targets.novel) out.key("novel").integer(*targets.novel);
  if (targets.daily) out.key("daily").integer(*targets.daily);
  if (!targets.chapters.empty()) {
    out.key("chapters").beginObject();
    for (const auto& [id, words] : targets.chapters) out.key(id).integer(words);
    out.endObject();
  }
  out.endObject();
  out.key("days").beginObject();
  // The map is sorted by key, and zero-padded dates sort as text in calendar order, so the days
  // come out oldest first.
  for (const auto& [day, words] : days) out.key(day).integer(words);
  out.endObject();
  if (!sprints.empty()) {
    out.key("sprints").beginArray();
    for (const auto& sprint : sprints) {
      out.beginObject();
      // Rebuilt from its microseconds as UTC, so the same instant is written the same way whatever
      // zone the start was held in.
      out.key("start").string(DateTime::fromMicroseconds(sprint.start.microsecondsSinceEpoch(), true).toIsoString());
      out.key("minutes").integer(sprint.minutes);
      out.key("ran").integer(sprint.minutesRun);
      if (sprint.goal) out.key("goal").integer(*sprint.goal);
      out.key("words").integer(sprint.words);
      out.endObject();
    }
    out.endArray();
  }
  out.endObject();
  return out.take();
}

namespace {

using simdjson::dom::element_type;

// Cut to 60 bytes before quoting, so a long key keeps an error message short and still gets its
// closing quote.
std::string quoted(std::string_view text) {
  std::string out;
  JsonWriter::appendString(out, text.substr(0, 60));
  return out;
}

// A count of words between `least` and kMostWords, written as an integer.
int64_t wordsIn(simdjson::dom::element value, std::string_view member, int64_t least) {
  // The type test comes first because converting a string or an object would throw simdjson's own
  // error. Both ends are allowed: 1000000000 passes and 1000000001 does not. 3.0 is refused as
  // well, being a double.
  bool fits = value.type() == element_type::INT64 && int64_t(value) >= least &&
              int64_t(value) <= WritingStats::kMostWords;
  if (!fits)
    throw FormatError("member " + quoted(member) + " must be an integer from " + std::to_string(least) + " to " +
                      std::to_string(WritingStats::kMostWords) + ", not " + JsonObjectReader::describe(value));
  return int64_t(value);
}

int64_t requiredCount(const JsonObjectReader& in, std::string_view member, int64_t least) {
  auto value = in.member(member);
  if (!value) throw FormatError("required member " + quoted(member) + " is missing");
  return wordsIn(*value, member, least);
}

simdjson::dom::object objectIn(simdjson::dom::element value, std::string_view member) {
  if (!value.is_object())
    throw FormatError("member " + quoted(member) + " must be an object, not " + JsonObjectReader::describe(value));
  return simdjson::dom::object(value);
}

WritingTargets readTargets(const simdjson::dom::object& object) {
  JsonObjectReader in(object);
  WritingTargets targets;
  // Least is 1, so a target of 0 is an error; having no target is expressed by leaving the member
  // out.
  if (auto novel = in.member("novel")) targets.novel = wordsIn(*novel, "novel", 1);
  if (auto daily = in.member("daily")) targets.daily = wordsIn(*daily, "daily", 1);
  if (auto chapters = in.member("chapters")) {
    withFormatContext("member \"chapters\"", [&] {
      // The id doubles as the member name in errors. If an id occurs twice, the later value
      // replaces the earlier one.
      for (auto [id, words] : objectIn(*chapters, "chapters"))
        targets.chapters[std::string(id)] = wordsIn(words, id, 1);
    });
  }
  return targets;
}

WritingStats readStats(const simdjson::dom::object& object) {
  JsonObjectReader in(object);
  WritingStats stats;
  auto version = in.member("version");
  if (!version) throw FormatError("required member \"version\" is missing");
  // Checked to be a positive count but not compared with kVersion, so a higher version is read by
  // these same rules.
  wordsIn(*version, "version", 1);
  if (auto targets = in.member("targets"))
    stats.targets = withFormatContext("member \"targets\"", [&] { return readTargets(objectIn(*targets, "targets")); });
  if (auto days = in.member("days")) {
    withFormatContext("member \"days\"", [&] {
      for (auto [day, words] : objectIn(*days, "days")) {
        if (!parseDayKey(day)) throw FormatError("member " + quoted(day) + " is not a date written as YYYY-MM-DD");
        // Here 0 is allowed, unlike for a target. The key was checked first, so it has the exact
        // form that wordsOn looks up.
        stats.days[std::string(day)] = wordsIn(words, day, 0);
      }
    });
  }
  if (auto sprints = in.member("sprints")) {
    withFormatContext("member \"sprints\"", [&] {
      if (!sprints->is_array())
        throw FormatError("it must be an array, not " + JsonObjectReader::describe(*sprints));
      size_t index = 0;
      for (auto element : simdjson::dom::array(*sprints)) {
        JsonObjectReader sprint(requireObjectElement(element, "sprint", index++));
        WritingSprint read;
        read.start = sprint.requiredDateTime("start");
        read.minutes = requiredCount(sprint, "minutes", 1);
        // May be absent, leaving minutesRun at 0, whereas "minutes" and "words" are required.
        if (auto ran = sprint.member("ran")) read.minutesRun = wordsIn(*ran, "ran", 0);
        if (auto goal = sprint.member("goal")) read.goal = wordsIn(*goal, "goal", 1);
        read.words = requiredCount(sprint, "words", 0);
        stats.sprints.push_back(read);
      }
    });
  }
  return stats;
}

}  // namespace

WritingStats WritingStats::fromJsonString(std::string_view text) {
  // Kept alive across readStats, which walks objects that point into the parser's memory.
  simdjson::dom::parser parser;
  auto object = JsonObjectReader::parseObject(parser, text);
  return readStats(object);
}

std::string dayKey(const DateTime::Date& day) {
  char text[16];
  // The padding makes 5 March 2026 "2026-03-05"; without it neither the lookups nor the order of
  // the map would hold.
  g_snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
  return text;
}

std::optional<DateTime::Date> parseDayKey(std::string_view text) {
  // The length test also keeps the fixed positions read below within the text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto number = [&](size_t from, size_t length) {
    int value = 0;
    for (size_t i = from; i < from + length; ++i) {
      // A character that is no digit gives -1, which the range checks below then refuse.
      if (!g_ascii_isdigit(text[i])) return -1;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  // The month is checked before GLib is asked for its length, as that call needs a valid month.
  // 2028-02-29 passes, 2026-02-29 does not.
  if (year < 1 || month < 1 || month > 12 || day < 1 ||
      day > g_date_get_days_in_month(static_cast<GDateMonth>(month), static_cast<GDateYear>(year)))
    return std::nullopt;
  return DateTime::Date{year, month, day};
}

// `day` must be a real date, as GLib requires. Months and leap years are handled there: 2026-03-01
// with -1 gives 2026-02-28.
DateTime::Date addDays(const DateTime::Date& day, int days) {
  GDate date;
  // A GDate on the stack starts uninitialised and has to be cleared before use.
  g_date_clear(&date, 1);
  g_date_set_dmy(&date, static_cast<GDateDay>(day.day), static_cast<GDateMonth>(day.month),
                 static_cast<GDateYear>(day.year));
  if (days >= 0)
    g_date_add_days(&date, static_cast<guint>(days));
  else
    g_date_subtract_days(&date, static_cast<guint>(-static_cast<int64_t>(days)));
  return DateTime::Date{g_date_get_year(&date), g_date_get_month(&date), g_date_get_day(&date)};
}

std::string groupDigits(int64_t number) {
  // Adding 1 before negating avoids overflow at the lowest int64_t; the unsigned 1 then restores
  // the size. For -5 that is 4 + 1 = 5.
  std::string digits = std::to_string(number < 0 ? -(number + 1) + uint64_t(1) : uint64_t(number));
  std::string out = number < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: in 80000 that is at index 2,
    // giving "80,000". The test for i > 0 keeps "800" from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace plotloom
