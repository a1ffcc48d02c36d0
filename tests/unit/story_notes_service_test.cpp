// The story notes file beside the manifest: its text both ways, the file itself, and every damaged
// form refused with its reason rather than read as something else.
#include "services/story_notes_service.hpp"
#include "core/errors.hpp"
#include "core/gio.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

using namespace plotloom;
using namespace plotloom::test;

namespace {

// Builds entries in memory and takes them through the service's text form and then through a real
// file in a temporary directory. One expected string serves as the output to match, the input to
// parse and the bytes to find on disk, so the three cannot drift apart. Damaged input is first
// given to the parser directly, then one such text is put in the file to see the error come back
// through the asynchronous read.
std::shared_ptr<StoryNote> entry(std::string id, StoryNote::Kind kind, std::string name,
                                 std::vector<std::string> alsoCalled = {}, std::string summary = "") {
  auto note = std::make_shared<StoryNote>();
  note->id = std::move(id);
  note->kind = kind;
  note->name = std::move(name);
  note->alsoCalled = std::move(alsoCalled);
  note->summary = std::move(summary);
  return note;
}

// Entries in the writer's order (a place before a character), one with everything set.
StoryNotes someNotes() {
  // Built anew on each call, so a test may change the entries it got and still compare with a
  // fresh list. The ids run b2, a1, c3, which would show any sorting by id.
  auto maren = entry("a1", StoryNote::Kind::kCharacter, "Maren", {"Mare"}, "the keeper's daughter, afraid of boats");
  maren->notes = "Born the winter the light failed.\n\u00abNever\u00bb learnt to swim.";
  maren->alwaysInclude = true;
  return {entry("b2", StoryNote::Kind::kPlace, "Saint-Malo"), maren, entry("c3", StoryNote::Kind::kNote, "")};
}

bool sameNotes(const StoryNotes& a, const StoryNotes& b) {
  // Entries are shared pointers, so they are dereferenced to compare contents, not addresses;
  // neither list may hold a null. Passing both ends makes lists of different lengths unequal
  // instead of reading past the shorter one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) { return *x == *y; });
}

}  // namespace

TEST(StoryNotesFile, EntriesAreWrittenInTheWritersOrderAndReadBack) {
  const std::string text =
      "{\"version\":1,\"entries\":[{\"id\":\"b2\",\"kind\":\"place\",\"name\":\"Saint-Malo\"},"
      "{\"id\":\"a1\",\"kind\":\"character\",\"name\":\"Maren\",\"alsoCalled\":[\"Mare\"],"
      "\"summary\":\"the keeper's daughter, afraid of boats\","
      "\"notes\":\"Born the winter the light failed.\\n\u00abNever\u00bb learnt to swim.\",\"alwaysInclude\":true},"
      "{\"id\":\"c3\",\"kind\":\"note\",\"name\":\"\"}]}";
  EXPECT_EQ(StoryNotesService::toJsonString(someNotes()), text);
  EXPECT_TRUE(sameNotes(StoryNotesService::fromJsonString(text), someNotes()));
  EXPECT_EQ(StoryNotesService::toJsonString({}), R"({"version":1,"entries":[]})");
  EXPECT_TRUE(StoryNotesService::fromJsonString(R"({"version":1,"entries":[]})").empty());
  // Members this version does not know are passed over, in the file and in an entry.
  auto read = StoryNotesService::fromJsonString(
      R"({"version":1,"order":"kind","entries":[{"id":"a","kind":"thing","name":"Lamp","colour":"red"}]})");
  // ASSERT rather than EXPECT, because the next line indexes the list and must not run when it is
  // empty.
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(*read[0], *entry("a", StoryNote::Kind::kThing, "Lamp"));

  // The file: none until written, then exactly what was written, in one piece.
  TempDir novel;
  // A missing file reads as an empty list, not as an error.
  EXPECT_TRUE(runUntilDone(StoryNotesService::read(novel.path())).empty());
  EXPECT_TRUE(listNames(novel.path()).empty()) << "reading made a file";
  auto notes = someNotes();
  // The write is started but not yet waited for, which leaves room to change an entry before it
  // has finished.
  auto writing = StoryNotesService::write(novel.path(), notes);
  // Copying the list would copy just the pointers, so this change would reach the file unless
  // write() takes the contents at the call. The file must still say "Saint-Malo".
  notes[0]->name = "changed after the call";
  runUntilDone(std::move(writing));
  EXPECT_EQ(listNames(novel.path()), std::vector<std::string>{".plotloom-story-notes"}) << "a temporary was left";
  EXPECT_EQ(readFile(StoryNotesService::pathIn(novel.path())), text) << "the entries as they were at the call";
  // Compared with a fresh list, since the first entry of the local one has been renamed.
  EXPECT_TRUE(sameNotes(runUntilDone(StoryNotesService::read(novel.path())), someNotes()));
}

TEST(StoryNotesFile, DamagedFormsAreRefusedSayingWhatIsWrong) {
  struct Case {
    const char* what;
    const char* text;
    const char* reason;  // a part of the message
  };
  // Entry positions in the messages count from 0: in the list holding an object and then "B", the
  // bad one is "entry 1". The order of the cases matters too, as one is picked by index further
  // down.
  const Case cases[] = {
      {"nothing", "", ""},
      {"cut short", R"({"version":1,"entries":[{"id":"a","kind":"place","na)", ""},
      {"not an object", R"([{"id":"a"}])", ""},
      {"no version", R"({"entries":[]})", "\"version\" is missing"},
      {"a version as text", R"({"version":"1","entries":[]})", "\"version\""},
      {"version 0", R"({"version":0,"entries":[]})", "\"version\""},
      {"a newer version", R"({"version":2,"entries":[]})", "newer version of Plotloom (version 2"},
      {"no entries", R"({"version":1})", "\"entries\""},
      {"entries as an object", R"({"version":1,"entries":{}})", "\"entries\""},
      {"an entry that is no object", R"({"version":1,"entries":[{"id":"a","kind":"place","name":"A"},"B"]})",
       "entry 1 must be an object"},
      {"an entry without id", R"({"version":1,"entries":[{"kind":"place","name":"A"}]})", "entry 0: required member \"id\""},
      {"a name as a number", R"({"version":1,"entries":[{"id":"a","kind":"place","name":7}]})", "\"name\""},
      {"an unknown kind", R"({"version":1,"entries":[{"id":"a","kind":"creature","name":"A"}]})", "\"creature\""},
      {"other names as text", R"({"version":1,"entries":[{"id":"a","kind":"place","name":"A","alsoCalled":"B"}]})",
       "\"alsoCalled\""},
      {"duplicate ids",
       R"({"version":1,"entries":[{"id":"a","kind":"place","name":"A"},{"id":"a","kind":"thing","name":"B"}]})",
       "entry 1 has the id \"a\" of an earlier one"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    try {
      StoryNotesService::fromJsonString(each.text);
      // Reached when the text was accepted. An exception other than FormatError is not caught here
      // and fails the test as well.
      ADD_FAILURE() << "read";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(each.reason), std::string::npos) << e.what();
    }
  }

  // Read from the file (on a worker thread), the failure names it.
  TempDir novel;
  // Index 6 is the "a newer version" case; a case inserted before it would shift the index and put
  // a different text in the file.
  writeFile(StoryNotesService::pathIn(novel.path()), cases[6].text);
  try {
    runUntilDone(StoryNotesService::read(novel.path()));
    ADD_FAILURE() << "a damaged file was read";
  } catch (const FormatError& e) {
    // The error keeps its FormatError type on the way from the worker to the waiting caller, and
    // its message now carries the file's full path.
    EXPECT_NE(std::string(e.what()).find("Cannot read the story notes \"" + StoryNotesService::pathIn(novel.path())),
              std::string::npos)
        << e.what();
  }
}
