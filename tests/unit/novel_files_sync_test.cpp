// The files beside the manifest merged with another computer's version: each kind changed on one
// side and on both, against the version both started from or without one (a sync tool's conflict
// copy), and the names sync tools give their conflict copies.
#include "novel/novel_files_sync.hpp"

#include "services/story_notes_service.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace plotloom;

namespace {

// Builds the text of a history file from just the parts a case cares about. The defaults leave
// sprints and targets unset, and an unset target is different from a target of 0.
std::string statsText(std::map<std::string, int64_t> days, std::vector<std::string> sprintStarts = {},
                      std::optional<int64_t> novel = std::nullopt,
                      std::optional<int64_t> daily = std::nullopt,
                      std::map<std::string, int64_t> chapters = {}) {
  WritingStats stats;
  stats.days = std::move(days);
  for (const auto& start : sprintStarts) {
    WritingSprint sprint;
    // A start is given as "07:00" and placed on one fixed day in UTC, so the result does not
    // depend on the time zone of the machine running the test.
    sprint.start = DateTime::parse("2026-12-14T" + start + ":00.000Z");
    // The same figures for every sprint, so that two sprints with equal starts are equal in
    // everything and the start alone tells sprints apart.
    sprint.minutes = 25;
    sprint.minutesRun = 25;
    sprint.words = 400;
    stats.sprints.push_back(sprint);
  }
  stats.targets.novel = novel;
  stats.targets.daily = daily;
  stats.targets.chapters = std::move(chapters);
  return stats.toJsonString();
}

// Entries as "id:name:summary".
std::string notesText(std::vector<std::string> entries) {
  StoryNotes notes;
  for (const auto& entry : entries) {
    auto note = std::make_shared<StoryNote>();
    // The second search starts from the result of the first, so the order of the two declarations
    // matters. An entry needs both colons: "m:Maren:" gives an empty summary, but "m:Maren" would
    // leave the second at npos, and npos + 1 wraps to 0, making the whole entry its summary.
    // Colons after the second belong to the summary.
    const auto first = entry.find(':'), second = entry.find(':', first + 1);
    note->id = entry.substr(0, first);
    note->name = entry.substr(first + 1, second - first - 1);
    note->summary = entry.substr(second + 1);
    notes.push_back(note);
  }
  return StoryNotesService::toJsonString(notes);
}

std::string detailsText(std::string author, std::string contact) {
  return NovelDetails(std::move(author), std::move(contact)).toJsonString();
}

// Presets as "name:format", the format "odt", "epub" or "docx".
std::string presetsText(std::vector<std::string> entries) {
  ExportPresets presets;
  for (const auto& entry : entries) {
    const auto colon = entry.find(':');
    const auto format = entry.substr(colon + 1);
    // Whatever is not "epub" or "docx" becomes odt, so a mistyped format in a case does not fail
    // here but turns into an odt preset.
    presets.put(ExportPreset(entry.substr(0, colon), ExportOptions(format == "epub"   ? ExportFormat::kEpub
                                                                   : format == "docx" ? ExportFormat::kDocx
                                                                                      : ExportFormat::kOdt)));
  }
  return presets.toJsonString();
}

// What a merged text holds, in a line that a case can state.
std::string describeStats(const std::string& text) {
  // The merged text is parsed and restated instead of compared directly, so that a case does not
  // depend on how the file is laid out. It also proves that the merge produced text its own reader
  // accepts.
  auto stats = WritingStats::fromJsonString(text);
  std::ostringstream out;
  // Each day is followed by a space and the bar comes after the last, so one day gives
  // "2026-12-14=100 |" and no days give just "|". The expected strings rely on this exact spacing.
  for (const auto& [day, words] : stats.days) out << day << "=" << words << " ";
  out << "|";
  // Characters 11 to 15 of "2026-12-14T07:00:00.000Z" are "07:00", the form the cases pass in. The
  // day is not shown, as all sprints here share it.
  for (const auto& sprint : stats.sprints) out << " " << sprint.start.toIsoString().substr(11, 5);
  // A dash stands for an unset target, so a target lost in a merge cannot be mistaken for one of
  // 0.
  out << " | novel " << (stats.targets.novel ? std::to_string(*stats.targets.novel) : "-") << " daily "
      << (stats.targets.daily ? std::to_string(*stats.targets.daily) : "-");
  for (const auto& [id, words] : stats.targets.chapters) out << " " << id << "=" << words;
  return out.str();
}

std::string describeNotes(const std::string& text) {
  std::string out;
  // The ids are left out of the line, so a case sees only names, summaries and their order. An
  // empty summary still leaves its colon and space, hence expected pieces such as "Tide: ".
  for (const auto& note : StoryNotesService::fromJsonString(text))
    out += (out.empty() ? "" : " | ") + note->name + ": " + note->summary;
  return out;
}

std::string describeDetails(const std::string& text) {
  auto details = NovelDetails::fromJsonString(text);
  return details.author + " / " + details.contact;
}

std::string describePresets(const std::string& text) {
  std::string out;
  // The loop runs over a member of a temporary, which keeps the whole temporary alive until the
  // loop ends. Going through a function that returns a reference instead would not do so before
  // C++23.
  for (const auto& preset : ExportPresets::fromJsonString(text).presets)
    out += (out.empty() ? "" : " | ") + preset.name + ":" +
           std::string(ExportOptions::nameOf(preset.options.format));
  return out;
}

// Lets one table hold cases for all four files. A new kind needs a branch in both fileOf and
// describe, and one without it would fall through to their empty results.
enum class Kind { kStats, kNotes, kDetails, kPresets };

// Each file is given a getter that has nothing to offer and a setter that drops what it gets. That
// is enough here because the tests use only the name and merge, which takes all its input as
// arguments.
NovelFilesSync::File fileOf(Kind kind) {
  switch (kind) {
    case Kind::kStats: return NovelFilesSync::statsFile([] { return nullptr; }, [](WritingStats) {});
    case Kind::kNotes: return NovelFilesSync::storyNotesFile([] { return nullptr; }, [](StoryNotes) {});
    case Kind::kDetails: return NovelFilesSync::detailsFile([] { return nullptr; }, [](NovelDetails) {});
    case Kind::kPresets: return NovelFilesSync::presetsFile([] { return nullptr; }, [](ExportPresets) {});
  }
  // Only reached by a value outside the enum; the switch has no default so that compilers can warn
  // about a kind left out.
  return {};
}

std::string describe(Kind kind, const std::string& text) {
  switch (kind) {
    case Kind::kStats: return describeStats(text);
    case Kind::kNotes: return describeNotes(text);
    case Kind::kDetails: return describeDetails(text);
    case Kind::kPresets: return describePresets(text);
  }
  return {};
}

// One merge with its inputs and all that is expected of it. The last two members have defaults, so
// a case mentions them only when the other file is to be kept or the user is to be told something.
struct MergeCase {
  std::string what;
  Kind kind;
  std::optional<std::string> base;  // nothing: not known (a conflict copy)
  std::string ours, theirs;
  // Written in the form that describe gives for the case's kind, not as file text.
  std::string expected;
  // The opposite of the merge's sameAsTheirs. It is false when the other side already holds
  // everything, even if this side's text differs from the result.
  bool writesBack;  // the merge holds something the other version has not
  bool otherAside = false;
  // Left empty, it demands that nothing is told at all.
  std::string told = "";  // a part of the line told, when one is
};

}  // namespace

TEST(NovelFilesSync, EachFileKindMergedWithTheOtherComputersVersion) {
  const std::string day14 = "2026-12-14", day15 = "2026-12-15", day16 = "2026-12-16";
  // In the second case the base has 100 words for the 14th, this side 180 and the other 130. The
  // result is 180, neither the later file's count nor the sum of both gains, and it is written
  // back because the other side has less. In the third, 120 here against 150 there gives 150,
  // which the other file already says. For targets the base decides: "c1" is unchanged here and
  // missing there, so it goes, while the novel's target moved from 80000 on both sides and this
  // side's 85000 stays.
  const std::vector<MergeCase> cases = {
      {"history: new days only elsewhere", Kind::kStats, statsText({{day14, 100}}), statsText({{day14, 100}}),
       statsText({{day14, 100}, {day15, 50}}), "2026-12-14=100 2026-12-15=50 | | novel - daily -", false},
      {"history: a day written on both keeps the larger count, every other day kept", Kind::kStats,
       statsText({{day14, 100}}), statsText({{day14, 180}, {day15, 20}}),
       statsText({{day14, 130}, {day16, 40}}),
       "2026-12-14=180 2026-12-15=20 2026-12-16=40 | | novel - daily -", true},
      {"history: the larger count elsewhere needs nothing written back", Kind::kStats,
       statsText({{day14, 100}}), statsText({{day14, 120}}), statsText({{day14, 150}}),
       "2026-12-14=150 | | novel - daily -", false},
      {"history: sprints of both sides, one per start, in time order", Kind::kStats, statsText({}, {"07:00"}),
       statsText({}, {"07:00", "09:30"}), statsText({}, {"07:00", "08:15"}),
       "| 07:00 08:15 09:30 | novel - daily -", true},
      {"history: targets changed on one side each are both taken", Kind::kStats,
       statsText({}, {}, 80000, 1000, {{"c1", 4000}}), statsText({}, {}, 80000, 1500, {{"c1", 4000}}),
       statsText({}, {}, 90000, 1000, {{"c1", 4000}, {"c2", 3000}}),
       "| | novel 90000 daily 1500 c1=4000 c2=3000", true},
      {"history: a target changed on both keeps this side's; one removed elsewhere goes", Kind::kStats,
       statsText({}, {}, 80000, 1000, {{"c1", 4000}}), statsText({}, {}, 85000, 1000, {{"c1", 4000}}),
       statsText({}, {}, 90000, 1000, {}), "| | novel 85000 daily 1000", true},
      {"history: without a base, a conflict copy's days and targets join this side's", Kind::kStats,
       std::nullopt, statsText({{day14, 100}}, {}, std::nullopt, 1000),
       statsText({{day14, 90}, {day15, 30}}, {}, 80000, 500),
       "2026-12-14=100 2026-12-15=30 | | novel 80000 daily 1000", true},

      {"notes: an entry changed only elsewhere", Kind::kNotes,
       notesText({"m:Maren:a sailor", "h:Harbour:grey"}), notesText({"m:Maren:a sailor", "h:Harbour:grey"}),
       notesText({"m:Maren:a sailor's daughter", "h:Harbour:grey"}),
       "Maren: a sailor's daughter | Harbour: grey", false},
      {"notes: entries changed one on each side", Kind::kNotes,
       notesText({"m:Maren:a sailor", "h:Harbour:grey"}), notesText({"m:Maren:a captain", "h:Harbour:grey"}),
       notesText({"m:Maren:a sailor", "h:Harbour:windy"}), "Maren: a captain | Harbour: windy", true},
      {"notes: one entry changed on both keeps both, the other named as from another computer", Kind::kNotes,
       notesText({"m:Maren:a sailor"}), notesText({"m:Maren:a captain"}), notesText({"m:Maren:a fisher"}),
       "Maren: a captain | Maren (from another computer): a fisher", true, false, "\u201cMaren\u201d"},
      {"notes: added on each side, each after the entry it follows there", Kind::kNotes,
       notesText({"m:Maren:", "h:Harbour:"}), notesText({"m:Maren:", "h:Harbour:", "t:Tide:"}),
       notesText({"m:Maren:", "s:Storm:", "h:Harbour:"}), "Maren:  | Storm:  | Harbour:  | Tide: ", true},
      {"notes: deleted elsewhere goes unless changed here", Kind::kNotes,
       notesText({"m:Maren:", "h:Harbour:"}), notesText({"m:Maren:", "h:Harbour:stormy"}), notesText({}),
       "Harbour: stormy", true},
      {"notes: deleted here, changed elsewhere, it comes back as changed", Kind::kNotes,
       notesText({"m:Maren:", "h:Harbour:"}), notesText({"m:Maren:"}),
       notesText({"m:Maren:", "h:Harbour:grey"}), "Maren:  | Harbour: grey", false},
      {"notes: without a base, an entry that differs is kept both ways", Kind::kNotes, std::nullopt,
       notesText({"m:Maren:a captain"}), notesText({"m:Maren:a fisher", "s:Storm:"}),
       "Maren: a captain | Maren (from another computer): a fisher | Storm: ", true, false,
       "\u201cMaren\u201d"},

      {"details: the author changed only elsewhere", Kind::kDetails, detailsText("", ""), detailsText("", ""),
       detailsText("Jane Doe", ""), "Jane Doe / ", false},
      {"details: the author here, the contact lines there", Kind::kDetails, detailsText("Jane", "1 Road"),
       detailsText("Jane Doe", "1 Road"), detailsText("Jane", "2 Harbour Road"), "Jane Doe / 2 Harbour Road",
       true},
      {"details: the author changed on both keeps this one and sets the other file aside", Kind::kDetails,
       detailsText("Jane", ""), detailsText("Jane Doe", ""), detailsText("J. Doe", ""), "Jane Doe / ", true,
       true, "kept in a file beside"},

      {"presets: one saved only elsewhere", Kind::kPresets, presetsText({"Agent:docx"}),
       presetsText({"Agent:docx"}), presetsText({"Agent:docx", "E-book:epub"}), "Agent:docx | E-book:epub",
       false},
      {"presets: one changed on both keeps both", Kind::kPresets, presetsText({"Agent:docx"}),
       presetsText({"Agent:odt"}), presetsText({"Agent:epub"}),
       "Agent:odt | Agent (from another computer):epub", true, false, "\u201cAgent\u201d"},
      {"presets: removed elsewhere and unchanged here goes", Kind::kPresets,
       presetsText({"Agent:docx", "E-book:epub"}), presetsText({"Agent:docx", "E-book:epub", "Print:odt"}),
       presetsText({"Agent:docx"}), "Agent:docx | Print:odt", true},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    // A fresh file for each case, so nothing can carry over from one merge to the next.
    auto file = fileOf(each.kind);
    // The address is that of the string inside the optional, valid as long as the case is. A null
    // base means that the common version is unknown, which is not the same as a base of "": that
    // one is known and says there was no file.
    auto merged = file.merge(each.base ? &*each.base : nullptr, each.ours, each.theirs);
    EXPECT_EQ(describe(each.kind, merged.text), each.expected);
    // Checked apart from the text, because a wrong answer here would either skip a write the other
    // computer needs or cause one that changes nothing.
    EXPECT_EQ(merged.sameAsTheirs, !each.writesBack);
    EXPECT_EQ(merged.keepOtherAside, each.otherAside);
    // The empty case needs a comparison of its own: searching for "" succeeds in any line, so the
    // check below would let an unexpected message pass.
    if (each.told.empty())
      EXPECT_EQ(merged.told, "");
    else
      EXPECT_NE(merged.told.find(each.told), std::string::npos) << merged.told;
  }
}

// Notes and presets are the kinds that keep both versions of a differing entry, so they are the
// ones that could grow with every repeat.
TEST(NovelFilesSync, MergingTheSameConflictCopyAgainAddsNothing) {
  // A copy not yet moved away (its move failed) is merged once more when it is found again.
  for (Kind kind : {Kind::kNotes, Kind::kPresets}) {
    auto file = fileOf(kind);
    const std::string ours =
        kind == Kind::kNotes ? notesText({"m:Maren:a captain"}) : presetsText({"Agent:odt"});
    const std::string theirs =
        kind == Kind::kNotes ? notesText({"m:Maren:a fisher"}) : presetsText({"Agent:epub"});
    // The first merge leaves two entries, "Maren: a captain" and "Maren (from another computer): a
    // fisher". The second sees the same "fisher" version under its old name and has to recognise
    // it in the renamed entry, or a third one would appear.
    auto once = file.merge(nullptr, ours, theirs);
    auto twice = file.merge(nullptr, once.text, theirs);
    EXPECT_EQ(describe(kind, twice.text), describe(kind, once.text));
    // Compared with the first result as this side's text. The other side still lacks the renamed
    // entry, so sameAsTheirs would be the wrong thing to ask.
    EXPECT_TRUE(twice.sameAsOurs);
    EXPECT_EQ(twice.told, "");
  }
}

// An exception is demanded instead of an empty result, since treating an unreadable version as one
// without entries would make it look as if everything had been deleted there.
TEST(NovelFilesSync, AnotherVersionThatCannotBeReadIsRefused) {
  for (Kind kind : {Kind::kStats, Kind::kNotes, Kind::kDetails, Kind::kPresets}) {
    auto file = fileOf(kind);
    const std::string base = "";  // no file when last looked
    // This side's text is empty too, which leaves the cut-off text as the only one with anything
    // broken in it. Any standard exception will do, as the kinds need not throw the same type.
    EXPECT_THROW(file.merge(&base, "", "{\"version\":1,\"days\":"), std::exception) << file.name;
  }
}

TEST(NovelFilesSync, ConflictCopiesAreToldByTheNamesSyncToolsGiveThem) {
  struct Case {
    std::string name, original;
    bool copy;
  };
  // The marker may stand before or after the name, but what remains without it has to be exactly
  // the original. ".plotloom" is the beginning of every other name here, so testing for a common
  // beginning would hand the manifest's copies to the history. The marker's form counts as well:
  // "sync-conflict-" followed by a date, a time and an id is a copy, while
  // "sync-conflict-2026-laptop" is not. Set-aside files and temporaries are not copies either, and
  // merging them would bring back old or half-written text.
  const std::vector<Case> cases = {
      {".sync-conflict-20261215-140211-ABCDEFG.plotloom-stats", ".plotloom-stats", true},
      {".plotloom-stats.sync-conflict-20261215-140211-ABCDEFG", ".plotloom-stats", true},
      {".plotloom-story-notes (conflicted copy 2026-12-15)", ".plotloom-story-notes", true},
      {".plotloom-details (laptop's conflicted copy 2026-12-15)", ".plotloom-details", true},
      {" (conflicted copy 2026-12-15 140211).plotloom-export-presets", ".plotloom-export-presets", true},
      {".plotloom-stats", ".plotloom-stats", false},
      {".plotloom-stats.unreadable", ".plotloom-stats", false},
      {".plotloom-stats.from-another-computer", ".plotloom-stats", false},
      {"..plotloom-stats.1a2b3c4d", ".plotloom-stats", false},
      {".syncthing..plotloom-stats.tmp", ".plotloom-stats", false},
      {".plotloom-stats.sync-conflict-2026-laptop", ".plotloom-stats", false},
      // Another file's copies are not this one's.
      {".sync-conflict-20261215-140211-ABCDEFG.plotloom", ".plotloom-stats", false},
      {".plotloom.sync-conflict-20261215-140211-ABCDEFG", ".plotloom-stats", false},
      {".plotloom (conflicted copy 2026-12-15)", ".plotloom-story-notes", false},
      {".plotloom-stats (conflicted copy 2026-12-15)", ".plotloom-story-notes", false},
  };
  for (const auto& each : cases)
    EXPECT_EQ(NovelFilesSync::isConflictCopyOf(each.name, each.original), each.copy)
        << each.name << " of " << each.original;
}
