// A page's details: story times, and the details and status labels in the manifest.
#include "core/json_reader.hpp"
#include "log_capture.hpp"
#include "models/page_details.hpp"
#include "models/project.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

using namespace plotloom;

// Checks the planning details of a page from three sides: the text form and order of story times,
// the rules for a list of status labels, and how both travel through a novel's manifest. The
// manifest tests start from the small text that novelText builds, change the records or the text,
// and compare what is written with exact bytes, or what is read with expected records. They read
// the same text through more than one entry point, and the results must agree. Some of them call
// toJsonString before a change, because the novel keeps the text it wrote and has to notice when
// that is out of date.
TEST(StoryTime, ReadsWhatAWriterTypesAndWritesItBackInOneForm) {
  struct Case {
    const char* typed;
    const char* stored;  // nullptr: not a story time
  };
  // The stored texts also fix the padding: "2026-03-14   6:05 " loses its outer and repeated
  // spaces and gets a two-digit hour, and "Day 007" becomes "Day 7". Many refusals are near misses
  // of something that reads: 2000-02-29 is a date but 2100-02-29 is not, since a century year is a
  // leap year only when 400 divides it, and a day number may have nine digits but not ten.
  const Case cases[] = {
      {"2026-03-14", "2026-03-14"},
      {"  2026-03-14\t", "2026-03-14"},
      {"2026-03-14 06:00", "2026-03-14 06:00"},
      {"2026-03-14   6:05 ", "2026-03-14 06:05"},
      {"2026-03-14 23:59", "2026-03-14 23:59"},
      {"2026-03-14 00:00", "2026-03-14 00:00"},
      {"0001-01-01", "0001-01-01"},
      {"2024-02-29", "2024-02-29"},
      {"2000-02-29", "2000-02-29"},
      {"Day 12", "Day 12"},
      {"Day 0", "Day 0"},
      {"Day 007", "Day 7"},
      {"Day 12, 06:00", "Day 12, 06:00"},
      {"Day 12,06:00", "Day 12, 06:00"},
      {" Day  12 ,  6:30 ", "Day 12, 06:30"},
      {"Day 999999999", "Day 999999999"},
      // Not a story time.
      {"", nullptr},
      {"   ", nullptr},
      {"2026-02-30", nullptr},
      {"2025-02-29", nullptr},
      {"2100-02-29", nullptr},
      {"2026-04-31", nullptr},
      {"2026-13-01", nullptr},
      {"2026-00-10", nullptr},
      {"2026-01-00", nullptr},
      {"2026-3-14", nullptr},
      {"26-03-14", nullptr},
      {"2026/03/14", nullptr},
      {"2026-03-14T06:00", nullptr},
      {"2026-03-14 25:00", nullptr},
      {"2026-03-14 24:00", nullptr},
      {"2026-03-14 06:60", nullptr},
      {"2026-03-14 06:0", nullptr},
      {"2026-03-14 06:00:00", nullptr},
      {"2026-03-14 noon", nullptr},
      {"2026-03-14 -1:00", nullptr},
      {"Day x", nullptr},
      {"Day", nullptr},
      {"Day12", nullptr},
      {"day 12", nullptr},
      {"Day -3", nullptr},
      {"Day +3", nullptr},
      {"Day 1.5", nullptr},
      {"Day 12 06:00", nullptr},
      {"Day 12,", nullptr},
      {"Day 12, 25:00", nullptr},
      {"Day 12, 06:00, 07:00", nullptr},
      {"Day 1234567890", nullptr},
      {"12", nullptr},
      {"06:00", nullptr},
  };
  for (const auto& c : cases) {
    auto time = StoryTime::parse(c.typed);
    if (!c.stored) {
      // GoogleTest evaluates the streamed message only when the expectation fails, which is just
      // when `time` holds a value, so the dereference does not meet an empty optional.
      EXPECT_FALSE(time) << '"' << c.typed << "\" read as " << time->toString();
      continue;
    }
    // This has to be an ASSERT, because the next lines dereference the optional. A failure ends
    // the test, so the later pairs are then not tried.
    ASSERT_TRUE(time) << '"' << c.typed << '"';
    EXPECT_EQ(time->toString(), c.stored) << '"' << c.typed << '"';
    // The stored form must parse to an equal value, so that saving and opening again changes
    // nothing. Both sides are optionals, and an empty result would count as unequal.
    EXPECT_EQ(StoryTime::parse(time->toString()), time) << "read back: " << c.stored;
  }
}

// The place in the list gives the expected answer for each pair, so the test covers both
// directions and a value compared with itself. That finds an operator< that is not strict, which
// std::sort may not be given, and an operator== that disagrees with it. A day without a time is
// not the same as midnight: "2026-03-14" comes before "2026-03-14 00:00".
TEST(StoryTime, OrdersByDayThenTimeDatesAndDayNumbersEachOnTheirOwn) {
  // In story order: a day without a time first, then its times; every date before every day
  // number (two axes, kept apart so that the order is total).
  const char* const ordered[] = {"0999-12-31",       "2026-03-13 23:59", "2026-03-14",       "2026-03-14 00:00",
                                 "2026-03-14 06:00", "2026-03-14 18:30", "2026-03-15",       "2027-01-01",
                                 "Day 0",            "Day 1",            "Day 2, 00:00",     "Day 2, 06:00",
                                 "Day 12",           "Day 12, 05:59",    "Day 100"};
  std::vector<StoryTime> times;
  // Each text has to parse, as the optional is dereferenced at once. A new entry must go in at its
  // place in story order, because its index is its expected rank.
  for (const char* text : ordered) times.push_back(*StoryTime::parse(text));
  for (size_t i = 0; i < times.size(); ++i)
    for (size_t j = 0; j < times.size(); ++j) {
      EXPECT_EQ(times[i] < times[j], i < j) << ordered[i] << " / " << ordered[j];
      EXPECT_EQ(times[i] == times[j], i == j) << ordered[i] << " / " << ordered[j];
    }
  // An hour typed with one digit or with two gives the same value, so equality rests on the parsed
  // time and not on the typed text.
  EXPECT_EQ(*StoryTime::parse("Day 3, 6:00"), *StoryTime::parse("Day 3, 06:00"));
  // The indexes pick Day 12, 2026-03-14 00:00, Day 1, 0999-12-31, Day 100 and 2026-03-15, and they
  // shift if the list above grows in the middle. Day 100 must end up after Day 12; comparing the
  // texts would turn these two round, because "0" sorts before "2".
  std::vector<StoryTime> shuffled = {times[12], times[3], times[9], times[0], times[14], times[6]};
  std::sort(shuffled.begin(), shuffled.end());
  EXPECT_TRUE(std::is_sorted(shuffled.begin(), shuffled.end()));
  EXPECT_EQ(shuffled.front().toString(), "0999-12-31");
  EXPECT_EQ(shuffled.back().toString(), "Day 100");
}

TEST(StatusLabels, TheDefaultsAreWellFormedAndABrokenListIsNot) {
  EXPECT_TRUE(StatusLabel::wellFormed(StatusLabel::defaults()));
  // The colour mixes capital and small hex digits, so both have to be accepted. The lists refused
  // below differ from a good one in a single respect, which makes that respect the reason for the
  // refusal.
  const StatusLabel plot{"plot", "Plot Hole", "#AA00ff"};
  EXPECT_TRUE(StatusLabel::wellFormed({plot}));
  EXPECT_FALSE(StatusLabel::wellFormed({})) << "a novel always has a label";
  EXPECT_FALSE(StatusLabel::wellFormed({plot, plot})) << "ids are the label's own";
  EXPECT_FALSE(StatusLabel::wellFormed({{"", "Name", "#000000"}}));
  EXPECT_FALSE(StatusLabel::wellFormed({{"id", "", "#000000"}}));
  // Ways to miss the form of "#" and six hex digits: nothing, a colour name, three digits, a
  // letter past f, the sign at the wrong end, and seven digits.
  for (const char* colour : {"", "red", "#fff", "#12345g", "123456#", "#1234567"})
    EXPECT_FALSE(StatusLabel::wellFormed({{"id", "Name", colour}})) << colour;
}

namespace {

// A novel of one chapter with two pages, as a manifest text; `page1` and `project` are put in
// after the first page's "order" and the project's "createdAt".
std::string novelText(const std::string& page1 = "", const std::string& project = "") {
  // The inserts go in as they are, so each must begin with a comma and hold whole members. With
  // both empty the text is exactly what the writer gives for a novel without details or labels,
  // and other tests compare against it byte for byte.
  return R"({"id":"n1","title":"T","path":"/p","chapters":[{"id":"c1","title":"C","fileName":"C.odt","pages":[)"
         R"({"id":"p1","title":"One","content":"Some words","wordCount":2,"lastModified":"2024-01-15T10:30:00.000",)"
         R"("order":0)" +
         page1 +
         R"(},{"id":"p2","title":"Two","content":"","wordCount":0,"lastModified":"2024-01-15T10:30:00.000",)"
         R"("order":1}],"wordCount":2,"lastModified":"2024-01-15T10:30:00.000","order":0}],)"
         R"("lastModified":"2024-01-15T10:30:00.000","createdAt":"2024-01-15T10:30:00.000")" +
         project + "}";
}

std::shared_ptr<NovelProject> readByFullRules(const std::string& text) {
  simdjson::dom::parser parser;
  // The parser owns the document it has parsed, so the records have to be complete before this
  // function returns and the parser goes.
  return NovelProject::fromJson(JsonObjectReader::parseObject(parser, text));
}

// The synopsis has quotation marks and a line break so that escaping is tried as well. The status
// must name one of the novel's labels when the text is read, or the reader leaves it aside.
PageDetails plannedDetails() {
  PageDetails details;
  details.synopsis = "Maren finds the \"letter\".\nShe burns it.";
  details.statusId = "first-draft";
  details.pointOfViewId = "note-maren";
  details.storyTime = StoryTime::parse("Day 12, 06:00");
  return details;
}

}  // namespace

TEST(PageDetailsInTheManifest, AreWrittenAfterTheFormattingAndReadBackByBothReaders) {
  auto project = NovelProject::fromJsonString(novelText());
  auto page = project->chapters[0]->pages[0];
  // The run's text equals the page's content, a condition for the reader to keep formatting at
  // all; with any other text the records read back would not equal these.
  page->formatting = {DocumentOperation{std::string("Some words"), {{"bold", true}}}};
  page->details = plannedDetails();
  // The list needs "first-draft", the status just set, and "idea", which is used further down. A
  // status outside the list would be dropped in reading.
  project->statusLabels = {{"idea", "Idea", "#123456"}, {"first-draft", "Draft", "#abcdef"}};
  const std::string text = project->toJsonString();
  // The literal fixes the order of the members and their names in the file, where statusId is
  // written as "status" and pointOfViewId as "pointOfView".
  EXPECT_EQ(text, novelText(R"(,"formatting":[{"insert":"Some words","attributes":{"bold":true}}],)"
                            R"("details":{"synopsis":"Maren finds the \"letter\".\nShe burns it.",)"
                            R"("status":"first-draft","pointOfView":"note-maren","storyTime":"Day 12, 06:00"})",
                            R"(,"statusLabels":[{"id":"idea","name":"Idea","colour":"#123456"},)"
                            R"({"id":"first-draft","name":"Draft","colour":"#abcdef"}])"));
  auto plain = NovelProject::fromPlainJsonString(text);
  // A null result says that the plain reader declined the text, not that the text is bad, so
  // reading through fromJsonString alone would not show it.
  ASSERT_TRUE(plain) << "read straight from the text";
  EXPECT_EQ(*plain, *project);
  EXPECT_EQ(*readByFullRules(text), *project);

  // Each part alone, a date with a time among them.
  for (auto part : {&PageDetails::synopsis, &PageDetails::statusId, &PageDetails::pointOfViewId}) {
    PageDetails one;
    one.*part = "x";
    // A status of "x" would name no label and be left aside in reading, so this round takes an id
    // from the list set above. The other two members are not looked up anywhere and can stay "x".
    if (part == &PageDetails::statusId) one.statusId = "idea";
    page->details = one;
    auto read = NovelProject::fromPlainJsonString(project->toJsonString());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->chapters[0]->pages[0]->details, one) << project->toJsonString();
  }
  page->details = PageDetails();
  page->details.storyTime = StoryTime::parse("2026-03-14 06:00");
  // The two closing braces fix the place: the first ends the details, which hold storyTime and no
  // empty members, and the second ends the page, of which the details are the last member.
  EXPECT_NE(project->toJsonString().find(R"("details":{"storyTime":"2026-03-14 06:00"}})"), std::string::npos);
  EXPECT_EQ(NovelProject::fromJsonString(project->toJsonString())->chapters[0]->pages[0]->details, page->details);
}

TEST(PageDetailsInTheManifest, APageAndANovelWithoutThemAreWrittenByteForByteAsBefore) {
  // As every earlier version wrote it.
  const std::string before = novelText();
  auto project = NovelProject::fromJsonString(before);
  EXPECT_EQ(project->toJsonString(), before);
  // Details set and the text kept, then taken away again: the kept text follows both ways.
  auto page = project->chapters[0]->pages[0];
  // The field is changed in place after a write, when a kept text exists. Clearing it must bring
  // back the earlier bytes exactly, without an empty "details" object.
  page->details.synopsis = "For a while";
  EXPECT_NE(project->toJsonString(), before);
  page->details.synopsis.clear();
  EXPECT_EQ(project->toJsonString(), before);
  // The default labels, even written out by hand, stand for none and are not written.
  std::string defaults = R"(,"statusLabels":[)";
  for (const auto& label : StatusLabel::defaults())
    defaults += R"({"id":")" + label.id + R"(","name":")" + label.name + R"(","colour":")" + label.colour + R"("},)";
  // Turns the comma after the last label into the closing bracket. This needs at least one default
  // label, which the wellFormed check on the defaults demands, as it refuses an empty list.
  defaults.back() = ']';
  auto spelledOut = NovelProject::fromJsonString(novelText("", defaults));
  // An empty vector means that the defaults are in force. Folding a spelled-out copy of them into
  // it gives one form in memory, so equality and the written bytes do not depend on how the file
  // put it.
  EXPECT_TRUE(spelledOut->statusLabels.empty());
  EXPECT_EQ(spelledOut->toJsonString(), before);
  // An empty details object is no details.
  EXPECT_EQ(NovelProject::fromJsonString(novelText(R"(,"details":{})"))->toJsonString(), before);
}

TEST(PageDetailsInTheManifest, KeptTextIsWrittenAgainWhenTheDetailsChangeInPlace) {
  auto project = NovelProject::fromJsonString(novelText());
  auto page = project->chapters[0]->pages[1];
  page->details = plannedDetails();
  // Only the effect of this call is wanted: it leaves a kept text behind. Without it the next
  // change would not show whether an outdated text is noticed.
  project->toJsonString();
  page->details.statusId = "final";
  EXPECT_NE(project->toJsonString().find(R"("status":"final")"), std::string::npos);
  page->details.storyTime = StoryTime::parse("Day 13");
  EXPECT_NE(project->toJsonString().find(R"("storyTime":"Day 13"})"), std::string::npos);
  page->details.pointOfViewId.clear();
  // An empty member loses its name in the text as well. The whole manifest can be searched, since
  // the other page has no point of view.
  EXPECT_EQ(project->toJsonString().find("pointOfView"), std::string::npos);
}

TEST(PageDetailsInTheManifest, WhatIsMalformedIsLeftAsideNotedAndTheNovelOpens) {
  struct Case {
    const char* name;
    std::string page1;    // after the first page's "order"
    std::string project;  // after "createdAt"
    PageDetails expected;
    std::vector<StatusLabel> labels;  // empty: the defaults
    const char* noted;                // part of the log line; nullptr: nothing noted
  };
  // Expected results where one member is bad and another good: from {"synopsis":5,"storyTime":"Day
  // 2"} the number goes and Day 2 stays, so each member is judged by itself.
  PageDetails synopsisOnly;
  synopsisOnly.synopsis = "kept";
  PageDetails dayOnly;
  dayOnly.storyTime = StoryTime::parse("Day 2");
  PageDetails idea;
  idea.statusId = "idea";
  const std::vector<StatusLabel> ideas = {{"idea", "Idea", "#123456"}};
  // Null counts as absent and an unknown member is passed over, both without a note. Labels are
  // taken or refused as a whole list: one label without a colour brings back the defaults. A
  // status is looked up in the labels in force, so "final" is left aside when the list holds only
  // "idea".
  const Case cases[] = {
      {"details a string", R"(,"details":"soon")", "", {}, {}, R"(member "details" must be an object, not the string "soon")"},
      {"details an array", R"(,"details":[1])", "", {}, {}, "must be an object, not an array"},
      {"details null", R"(,"details":null)", "", {}, {}, nullptr},
      {"synopsis a number", R"(,"details":{"synopsis":5,"storyTime":"Day 2"})", "", dayOnly, {},
       R"(member "synopsis" must be a string, not the integer 5)"},
      {"status an object", R"(,"details":{"status":{},"synopsis":"kept"})", "", synopsisOnly, {},
       R"(member "status" must be a string)"},
      {"a 30 February", R"(,"details":{"synopsis":"kept","storyTime":"2026-02-30"})", "", synopsisOnly, {},
       R"(not "2026-02-30")"},
      {"25 o'clock", R"(,"details":{"synopsis":"kept","storyTime":"Day 3, 25:00"})", "", synopsisOnly, {},
       R"(not "Day 3, 25:00")"},
      {"story time a number", R"(,"details":{"synopsis":"kept","storyTime":12})", "", synopsisOnly, {},
       R"(member "storyTime" must be a string)"},
      {"a member of a newer version", R"(,"details":{"synopsis":"kept","mood":"grim"})", "", synopsisOnly, {},
       nullptr},
      {"a status of no label", R"(,"details":{"status":"lost","synopsis":"kept"})", "", synopsisOnly, {},
       R"(the status "lost" of the page "p1", which names no label)"},
      {"a status of a removed default", R"(,"details":{"status":"final"})", R"(,"statusLabels":[{"id":"idea","name":"Idea","colour":"#123456"}])",
       {}, ideas, R"(the status "final")"},
      {"a status of the novel's own label", R"(,"details":{"status":"idea"})",
       R"(,"statusLabels":[{"id":"idea","name":"Idea","colour":"#123456"}])", idea, ideas, nullptr},
      {"labels not a list", "", R"(,"statusLabels":{"id":"idea"})", {}, {}, R"(member "statusLabels" must be an array)"},
      {"labels empty", "", R"(,"statusLabels":[])", {}, {}, "the default labels are in force"},
      {"a label without a colour", "", R"(,"statusLabels":[{"id":"idea","name":"Idea"}])", {}, {},
       "the default labels are in force"},
      {"a label of another colour form", "", R"(,"statusLabels":[{"id":"idea","name":"Idea","colour":"red"}])", {}, {},
       "the default labels are in force"},
      {"two labels of one id", "",
       R"(,"statusLabels":[{"id":"a","name":"A","colour":"#000000"},{"id":"a","name":"B","colour":"#000000"}])", {}, {},
       "the default labels are in force"},
      {"labels null", "", R"(,"statusLabels":null)", {}, {}, nullptr},
  };
  for (const auto& c : cases) {
    // The captured lines pile up from case to case, and an old line could satisfy or spoil the
    // checks below.
    test::capturedLog().clear();
    const std::string text = novelText(c.page1, c.project);
    std::shared_ptr<NovelProject> project;
    // A throw here would mean that a bad detail keeps the whole novel from opening. The test stops
    // then, because the lines below need the records.
    ASSERT_NO_THROW(project = NovelProject::fromJsonString(text)) << c.name;
    const auto& page = project->chapters[0]->pages[0];
    EXPECT_EQ(page->content, "Some words") << c.name;
    EXPECT_EQ(page->details, c.expected) << c.name;
    EXPECT_EQ(project->statusLabels, c.labels) << c.name;
    EXPECT_EQ(*readByFullRules(text), *project) << c.name;
    const auto& log = test::capturedLog();
    if (!c.noted) {
      // Only lines that begin with "[Manifest]" count, so other logging is allowed. By now both
      // readings have taken place, and neither may have noted anything.
      EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const auto& line) { return line.find("[Manifest]") == 0; }))
          << c.name << ": " << (log.empty() ? "" : log.front());
      continue;
    }
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [&](const auto& line) {
                              // One and the same line must begin as a note and hold the case's
                              // fragment, so a note about some other member is not enough.
                              return line.find("[Manifest] Left aside") == 0 && line.find(c.noted) != std::string::npos;
                            }))
        << c.name << ": " << (log.empty() ? "(nothing logged)" : log.front());
    // Written again without what was left aside.
    EXPECT_EQ(*NovelProject::fromJsonString(project->toJsonString()), *project) << c.name;
  }
}
