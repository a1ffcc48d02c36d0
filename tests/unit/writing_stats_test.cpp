// Words written and word targets: the counting rule, the stats file and when it is written.
#include "core/errors.hpp"
#include "core/files.hpp"
#include "core/gio.hpp"
#include "models/writing_stats.hpp"
#include "services/writing_stats_service.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sigc++/connection.h>

#include <ctime>

using namespace plotloom;
using test::TempDir;
using namespace std::chrono_literals;

namespace {

// Runs in a zone whose midnight is not UTC's, so that "today" is seen to be the local date.
class WritingStatsTest : public testing::Test {
 protected:
  // The zone is set before each test body runs, and tzset makes the C library reread TZ. Berlin is
  // one hour ahead of UTC in December, so 23:00:01Z on the 14th already falls on the 15th.
  void SetUp() override {
    g_setenv("TZ", "Europe/Berlin", TRUE);
    tzset();
  }
  void TearDown() override {
    // Recorders that went with words unwritten write them as they go: let that end in the folder.
    while (Files::isWriting(statsPath())) g_main_context_iteration(nullptr, TRUE);
    // The zone goes only after the pending writes have ended. Without the second tzset the C
    // library could go on using Berlin time in the tests that follow.
    g_unsetenv("TZ");
    tzset();
  }

  // A recorder on `dir` whose clock reads `now`.
  std::unique_ptr<WritingStatsRecorder> recorder(WritingStats stats = {}, std::chrono::milliseconds writeEvery =
                                                                              WritingStatsRecorder::kWriteEvery) {
    // The clock is a lambda that reads `now` afresh at every call, so a test moves time by
    // assigning to `now`. It holds the fixture's `this`, so a recorder must not outlive the
    // fixture.
    return std::make_unique<WritingStatsRecorder>(dir.path(), std::move(stats), std::nullopt,
                                                  WritingStatsRecorder::Options([this] { return now; }, writeEvery));
  }
  std::string statsPath() const { return WritingStatsService::pathIn(dir.path()); }
  // Parses the file anew at each call and asks no recorder, so a check through it proves what
  // reached the disk. A half-written or malformed file would throw FormatError here.
  WritingStats onDisk() const { return WritingStats::fromJsonString(test::readFile(statsPath())); }

  // GoogleTest builds a new fixture for each test, so no test sees another's stats file.
  TempDir dir;
  DateTime now = DateTime::parse("2026-12-14T10:00:00");
};

// The day totals that are not zero.
std::map<std::string, int64_t> nonZeroDays(const WritingStats& stats) {
  // A day stored with 0 and a day with no entry mean the same to the rule cases, but the maps
  // would compare unequal. Dropping zeros lets the expected maps leave such days out.
  std::map<std::string, int64_t> days;
  for (const auto& [day, words] : stats.days)
    if (words != 0) days[day] = words;
  return days;
}

// Runs the main loop until the recorder has written the file once more.
void waitForWrite(WritingStatsRecorder& recorder) {
  // Call this only when a write is due, as after a counted edit. With nothing to write the signal
  // never comes and the loop below blocks for good.
  bool wrote = false;
  sigc::connection connection = recorder.signalWritten().connect([&] { wrote = true; });
  while (!wrote) g_main_context_iteration(nullptr, TRUE);
  // The handler refers to the local `wrote`, so it has to be disconnected before returning. A
  // later write would otherwise store into a dead stack variable.
  connection.disconnect();
}

// One change of a text's word count. What counts is the difference, after minus before, not the
// size of the text.
struct Edit {
  const char* at;  // local time, or UTC with "Z"
  int64_t before;
  int64_t after;
};

// The edits of a case run in order on one recorder that starts from `stored`. `days` includes the
// stored words, while `session` covers the edits alone.
struct RuleCase {
  const char* name;
  std::map<std::string, int64_t> stored;  // days already in the file
  std::vector<Edit> edits;
  std::map<std::string, int64_t> days;  // expected, zeros left out
  int64_t session;
};

}  // namespace

// The rule under test: a change of at most 25 words either way is added to the local day and to
// the session, a larger one is ignored whole, and neither count drops below zero.
TEST_F(WritingStatsTest, WordsWrittenFollowTheRule) {
  std::vector<Edit> typing;
  // Twelve edits, 100 to 101 up to 111 to 112, each adding one word. The 100 words already there
  // must not count, so the day ends at 12.
  for (int64_t words = 0; words < 12; ++words) typing.push_back({"2026-12-14T10:00:00", 100 + words, 101 + words});
  // The floor applies at each edit, not at the end: in ADayNeverFallsBelowZero 40 to 30 leaves the
  // day at 0, not -10, so the next 3 words give 3. In TheDayEndsAtLocalMidnight the first edit
  // gives the 14th 3 words, and +4 and -1 give the 15th 3, while the session runs on across
  // midnight to 6.
  const RuleCase cases[] = {
      {"TypingWordByWord", {}, typing, {{"2026-12-14", 12}}, 12},
      {"DeletingCountsDown",
       {},
       {{"2026-12-14T10:00:00", 10, 20}, {"2026-12-14T10:01:00", 20, 19}, {"2026-12-14T10:02:00", 19, 17}},
       {{"2026-12-14", 7}},
       7},
      {"APasteOf200WordsIsLeftOut", {}, {{"2026-12-14T10:00:00", 50, 55}, {"2026-12-14T10:00:05", 55, 255}},
       {{"2026-12-14", 5}}, 5},
      {"CuttingABlockIsLeftOut", {}, {{"2026-12-14T10:00:00", 500, 510}, {"2026-12-14T10:00:05", 510, 470}},
       {{"2026-12-14", 10}}, 10},
      {"TwentyFiveWordsAtOnceCount",
       {},
       {{"2026-12-14T10:00:00", 0, 25}, {"2026-12-14T10:00:01", 25, 50}, {"2026-12-14T10:00:02", 50, 25}},
       {{"2026-12-14", 25}},
       25},
      {"TwentySixAddedDoNot", {{"2026-12-14", 100}}, {{"2026-12-14T10:00:00", 100, 126}}, {{"2026-12-14", 100}}, 0},
      {"TwentySixRemovedDoNot", {{"2026-12-14", 100}}, {{"2026-12-14T10:00:00", 126, 100}}, {{"2026-12-14", 100}}, 0},
      {"UpAndDownWithinADay",
       {},
       {{"2026-12-14T09:00:00", 0, 5}, {"2026-12-14T11:00:00", 5, 2}, {"2026-12-14T18:00:00", 2, 6}},
       {{"2026-12-14", 6}},
       6},
      // 22:59:59Z is 23:59:59 in Berlin, 23:00:01Z already the next day there (not yet in UTC).
      {"TheDayEndsAtLocalMidnight",
       {},
       {{"2026-12-14T22:59:59Z", 0, 3}, {"2026-12-14T23:00:01Z", 3, 7}, {"2026-12-14T23:30:00Z", 7, 6}},
       {{"2026-12-14", 3}, {"2026-12-15", 3}},
       6},
      {"ADayNeverFallsBelowZero",
       {},
       {{"2026-12-14T10:00:00", 40, 30}, {"2026-12-14T10:01:00", 30, 33}},
       {{"2026-12-14", 3}},
       3},
      {"RemovingAfterMidnightLeavesYesterdayAlone",
       {{"2026-12-13", 100}},
       {{"2026-12-14T00:10:00", 300, 290}, {"2026-12-14T00:20:00", 290, 294}},
       {{"2026-12-13", 100}, {"2026-12-14", 4}},
       4},
      {"AnUnchangedCountIsNothing", {{"2026-12-13", 9}}, {{"2026-12-14T10:00:00", 8, 8}}, {{"2026-12-13", 9}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WritingStats stored;
    stored.days = c.stored;
    auto tracker = recorder(stored);
    for (const auto& edit : c.edits) {
      // The clock moves before the edit is recorded, because the recorder takes the day from it.
      now = DateTime::parse(edit.at);
      tracker->recordEdit(edit.before, edit.after);
    }
    EXPECT_EQ(nonZeroDays(tracker->stats()), c.days);
    EXPECT_EQ(tracker->wordsThisSession(), c.session);
    // Today is the day of the last edit, since the clock still stands there. A case may expect no
    // entry for it: AnUnchangedCountIsNothing only has the 13th, so today must read 0.
    const std::string lastDay = dayKey(tracker->today());
    EXPECT_EQ(tracker->wordsToday(), c.days.count(lastDay) ? c.days.at(lastDay) : 0);
  }
}

TEST_F(WritingStatsTest, TodayAndTheSessionAreSeparateCounts) {
  WritingStats stored;
  stored.days["2026-12-14"] = 500;  // written in an earlier session
  auto tracker = recorder(stored);
  tracker->recordEdit(10, 30);
  EXPECT_EQ(tracker->wordsToday(), 520);
  EXPECT_EQ(tracker->wordsThisSession(), 20);
  // Minus 25 is just within the limit, so it counts. The day goes from 520 to 495, while the
  // session would reach 20 - 25 = -5 and stops at 0.
  tracker->recordEdit(30, 5);  // deleting this session's words and some older ones
  EXPECT_EQ(tracker->wordsToday(), 495);
  EXPECT_EQ(tracker->wordsThisSession(), 0);
  // No edit follows, so the count has to be looked up by the clock's date at the time of asking.
  now = DateTime::parse("2026-12-15T08:00:00");
  EXPECT_EQ(tracker->wordsToday(), 0) << "a new day starts at nothing";
}

TEST_F(WritingStatsTest, TheFileReadsBackWhatWasWritten) {
  WritingStats stats;
  stats.targets.novel = 80000;
  stats.targets.daily = 1000;
  stats.targets.chapters["c1"] = 4000;
  // Quotes, a non-ASCII letter and a line break in a chapter id test the escaping of member names
  // in both directions.
  stats.targets.chapters["\"odd\" id \xC3\xA9\n"] = 1;
  stats.days["2026-12-14"] = 1234;
  stats.days["2025-02-28"] = 0;
  stats.days["2024-02-29"] = WritingStats::kMostWords;
  stats.sprints.push_back({DateTime::parse("2026-12-14T08:00:00Z"), 25, 25, 500, 430});
  // A sprint ended after 4 of its 10 minutes, without a goal and without words. The missing goal
  // has to read back as missing, not as 0.
  stats.sprints.push_back({DateTime::parse("2026-12-14T09:00:00Z"), 10, 4, std::nullopt, 0});
  EXPECT_EQ(WritingStats::fromJsonString(stats.toJsonString()), stats);
  EXPECT_NE(stats.toJsonString().find(R"("sprints":[{"start":"2026-12-14T08:00:00.000Z","minutes":25,"ran":25,"goal":500,"words":430},)"),
            std::string::npos)
      << stats.toJsonString();
  // Empty stats still write `targets` and `days`, but no `sprints` member. The exact text also
  // fixes the order of the members.
  EXPECT_EQ(WritingStats().toJsonString(), "{\"version\":1,\"targets\":{},\"days\":{}}");

  WritingStats small;
  small.targets.novel = 80000;
  small.targets.chapters["c1"] = 4000;
  small.days["2026-12-14"] = 1234;
  EXPECT_EQ(small.toJsonString(),
            "{\"version\":1,\"targets\":{\"novel\":80000,\"chapters\":{\"c1\":4000}},\"days\":{\"2026-12-14\":1234}}");

  // Through the recorder and the service, as a window and the next one see it.
  auto tracker = recorder(stats);
  // Setting a target writes the whole state, so the days and sprints given to the recorder must
  // reach the file along with the new chapter target.
  runUntilDone(tracker->setChapterTarget("c2", 2500));
  auto expected = stats;
  expected.targets.chapters["c2"] = 2500;
  EXPECT_EQ(runUntilDone(WritingStatsService::read(dir.path())), expected);
}

TEST_F(WritingStatsTest, ReadingKeepsToTheRulesAndNamesTheMember) {
  struct Case {
    const char* text;
    const char* named;  // in the error; nullptr: accepted
  };
  // The accepted cases show what is tolerated: unknown members, a null or absent section, and
  // another version number. Refused are a missing or non-numeric version, targets below 1 or too
  // large, fractions, exponent forms such as 1e3, and days that are not plain calendar dates.
  const Case cases[] = {
      {R"({"version":1,"mood":"calm","targets":{"novel":5,"weekly":3},"days":{},"later":[1]})", nullptr},
      {R"({"version":2,"targets":null,"days":null})", nullptr},
      {R"({"version":1})", nullptr},
      {R"({"targets":{}})", "\"version\""},
      {R"({"version":"1"})", "\"version\""},
      {R"({"version":1,"targets":{"novel":0}})", "\"novel\""},
      {R"({"version":1,"targets":{"daily":-5}})", "\"daily\""},
      {R"({"version":1,"targets":{"novel":1.5}})", "\"novel\""},
      {R"({"version":1,"targets":{"novel":1000000001}})", "\"novel\""},
      {R"({"version":1,"targets":{"chapters":{"c1":"many"}}})", "\"c1\""},
      {R"({"version":1,"targets":{"chapters":[4000]}})", "\"chapters\""},
      {R"({"version":1,"targets":[]})", "\"targets\""},
      {R"({"version":1,"days":{"2026-02-30":5}})", "\"2026-02-30\""},
      {R"({"version":1,"days":{"yesterday":5}})", "\"yesterday\""},
      {R"({"version":1,"days":{"2026-12-14T10:00":5}})", "\"2026-12-14T10:00\""},
      {R"({"version":1,"days":{"2026-12-14":-1}})", "\"2026-12-14\""},
      {R"({"version":1,"days":{"2026-12-14":"12"}})", "\"2026-12-14\""},
      {R"({"version":1,"days":{"2026-12-14":1e3}})", "\"2026-12-14\""},
      {R"({"version":1,"days":[1,2]})", "\"days\""},
      {R"({"version":1,"sprints":{}})", "\"sprints\""},
      {R"({"version":1,"sprints":[{"start":"2026-12-14T08:00:00Z","words":3}]})", "\"minutes\""},
      {R"({"version":1,"sprints":[{"start":"now","minutes":5,"words":3}]})", "\"start\""},
      {R"({"version":1,"sprints":[{"start":"2026-12-14T08:00:00Z","minutes":5,"words":-3}]})", "\"words\""},
      {R"({"version":1,"sprints":[{"start":"2026-12-14T08:00:00Z","minutes":5,"words":3,"goal":0}]})", "\"goal\""},
      {R"([1])", "top-level"},
      {R"({"version":1,"days":{"2026-)", "not valid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (!c.named) {
      EXPECT_NO_THROW(WritingStats::fromJsonString(c.text));
      continue;
    }
    // ADD_FAILURE does not throw, so an accepted text is reported and the loop goes on. Only
    // FormatError is caught; any other exception fails the test.
    try {
      WritingStats::fromJsonString(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
  auto read = WritingStats::fromJsonString(R"({"version":1,"targets":{"novel":5,"weekly":3},"days":{"2026-01-31":7}})");
  EXPECT_EQ(read.targets.novel, 5);
  EXPECT_FALSE(read.targets.daily);
  EXPECT_EQ(read.days, (std::map<std::string, int64_t>{{"2026-01-31", 7}}));
}

TEST_F(WritingStatsTest, ANovelWithoutTheFileOpensEmptyAndStaysWithoutOne) {
  EXPECT_TRUE(runUntilDone(WritingStatsService::read(dir.path())).isEmpty());
  auto tracker = runUntilDone(WritingStatsRecorder::open(dir.path()));
  EXPECT_TRUE(tracker->stats().isEmpty());
  // Moving text is not writing, and an unchanged target is no change.
  tracker->recordEdit(0, 300);
  // Both changes are 300 words, over the limit of 25, so neither leaves anything to write.
  tracker->recordEdit(300, 0);
  // A daily target of 0 stands for no target, which is what the recorder already has.
  runUntilDone(tracker->setTargets(std::nullopt, 0));
  runUntilDone(tracker->setChapterTarget("c1", std::nullopt));
  EXPECT_FALSE(tracker->hasUnwrittenChanges());
  runUntilDone(tracker->flush());
  tracker.reset();
  // Runs whatever is ready without blocking, so that a write wrongly started by the recorder's end
  // would show up in the listing.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(test::listNames(dir.path()), std::vector<std::string>{});
}

TEST_F(WritingStatsTest, AnUnreadableFileIsMovedAsideBeforeTheFirstWriteNeverOverAnother) {
  const std::string broken = R"({"version":1,"days":{"2026-12-14":)";
  test::writeFile(statsPath(), broken);
  // The first set-aside name is already taken, so the broken file has to go to `.unreadable-2`.
  test::writeFile(statsPath() + ".unreadable", "an older one");
  testing::internal::CaptureStderr();
  auto tracker = runUntilDone(WritingStatsRecorder::open(dir.path(), WritingStatsRecorder::Options([this] { return now; })));
  EXPECT_TRUE(tracker->stats().isEmpty());
  runUntilDone(tracker->flush());
  EXPECT_EQ(test::readFile(statsPath()), broken) << "nothing recorded yet, nothing touched";

  tracker->recordEdit(10, 14);
  // The target is written at once and takes the 4 words recorded just before with it. This first
  // write is also what moves the broken file aside.
  runUntilDone(tracker->setTargets(50000, std::nullopt));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(test::readFile(statsPath() + ".unreadable"), "an older one");
  EXPECT_EQ(test::readFile(statsPath() + ".unreadable-2"), broken);
  EXPECT_EQ(onDisk().targets.novel, 50000);
  EXPECT_EQ(onDisk().days.at("2026-12-14"), 4);
  EXPECT_NE(said.find(statsPath() + ".unreadable-2"), std::string::npos) << said;

  // Set aside once: the next write replaces the new file only.
  tracker->recordEdit(14, 15);
  runUntilDone(tracker->flush());
  EXPECT_EQ(onDisk().days.at("2026-12-14"), 5);
  EXPECT_EQ(test::listNames(dir.path()),
            (std::vector<std::string>{".plotloom-stats", ".plotloom-stats.unreadable", ".plotloom-stats.unreadable-2"}));
}

TEST_F(WritingStatsTest, WordsAreWrittenAtMostOnceEachIntervalAndTargetsAtOnce) {
  // The default interval: edits start no write, however many.
  auto slow = recorder();
  for (int64_t words = 0; words < 50; ++words) slow->recordEdit(words, words + 1);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(Files::isWriting(statsPath()));
  EXPECT_FALSE(test::fs::exists(statsPath()));
  EXPECT_TRUE(slow->hasUnwrittenChanges());
  // A target is written at once, with the words so far.
  auto setting = slow->setTargets(std::nullopt, 500);
  // Checked before the main loop runs again: the call itself has to start the write, not a timer.
  EXPECT_TRUE(Files::isWriting(statsPath()));
  runUntilDone(std::move(setting));
  EXPECT_EQ(onDisk().targets.daily, 500);
  EXPECT_EQ(onDisk().days.at("2026-12-14"), 50);
  EXPECT_FALSE(slow->hasUnwrittenChanges());
  slow.reset();

  // A short interval: the edits of one interval go to disk in one write.
  auto quick = recorder(onDisk(), 20ms);
  int writes = 0;
  quick->signalWritten().connect([&] { ++writes; });
  quick->recordEdit(0, 3);
  quick->recordEdit(3, 8);
  EXPECT_FALSE(Files::isWriting(statsPath()));
  waitForWrite(*quick);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(onDisk().days.at("2026-12-14"), 58);
  EXPECT_FALSE(quick->hasUnwrittenChanges());

  // Nothing new, nothing written; new words arm the next write.
  quick->recordEdit(8, 8);
  EXPECT_FALSE(quick->hasUnwrittenChanges());
  quick->recordEdit(8, 10);
  waitForWrite(*quick);
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(onDisk().days.at("2026-12-14"), 60);
}

TEST_F(WritingStatsTest, FlushAndClosingWriteTheLatestState) {
  auto tracker = recorder();
  tracker->recordEdit(0, 10);
  // Not waited for, so that the next edit arrives during the write. The second flush must still
  // bring its 2 words to disk, giving 12 rather than 10.
  auto first = tracker->flush();
  tracker->recordEdit(10, 12);  // while the first write is under way
  auto second = tracker->flush();
  runUntilDone(std::move(first));
  runUntilDone(std::move(second));
  EXPECT_EQ(onDisk().days.at("2026-12-14"), 12);

  // A recorder that goes with words unwritten still writes them.
  tracker->recordEdit(12, 20);
  // The recorder's end has to start the write by itself, since the loop below stops at once if
  // none is under way.
  tracker.reset();
  while (Files::isWriting(statsPath())) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(onDisk().days.at("2026-12-14"), 20);
}

TEST(WritingStatsDays, KeysCalendarAndNumbers) {
  EXPECT_EQ(dayKey({2026, 3, 7}), "2026-03-07");
  EXPECT_EQ(dayKey(addDays({2026, 3, 1}, -1)), "2026-02-28");
  EXPECT_EQ(dayKey(addDays({2024, 2, 28}, 1)), "2024-02-29");
  EXPECT_EQ(dayKey(addDays({2026, 12, 31}, 1)), "2027-01-01");
  EXPECT_EQ(dayKey(addDays({2026, 12, 14}, -364)), "2025-12-15");
  // Both the shape and the calendar are checked: a month without its leading zero, month 00 or 13,
  // the 29th of February outside a leap year, the 31st of April, and year 0000.
  for (const char* bad : {"2026-2-01", "2026-00-10", "2026-13-01", "2025-02-29", "2026-04-31", "0000-01-01", "2026-12-1a", ""})
    EXPECT_FALSE(parseDayKey(bad)) << bad;
  EXPECT_TRUE(parseDayKey("2024-02-29"));

  WritingStats stats;
  stats.targets.daily = 100;
  stats.days = {{"2026-12-14", 150}, {"2026-12-13", 99}, {"2026-12-08", 100}, {"2026-12-07", 1000}};
  // The span includes its last day, so 7 days back from the 14th reach the 8th: 150 + 99 + 100 =
  // 349.
  EXPECT_EQ(stats.wordsOver({2026, 12, 14}, 7), 349) << "the 7th of December is the eighth day back";
  // Reaching the target exactly is enough: 150 and 100 meet 100, 99 does not. An eighth day adds
  // the 7th with its 1000 words.
  EXPECT_EQ(stats.daysTargetMet({2026, 12, 14}, 7), 2);
  EXPECT_EQ(stats.daysTargetMet({2026, 12, 14}, 8), 3);

  // The minus sign is not a digit of the first group, so -4321 becomes -4,321.
  for (auto [number, text] : {std::pair<int64_t, const char*>{0, "0"}, {999, "999"}, {1000, "1,000"},
                              {80000, "80,000"}, {1234567, "1,234,567"}, {-4321, "-4,321"}})
    EXPECT_EQ(groupDigits(number), text);
}
