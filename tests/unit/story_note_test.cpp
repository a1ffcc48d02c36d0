// A story-note entry: its JSON both ways, its kinds and the names it goes by.
#include "models/story_note.hpp"

#include "core/errors.hpp"

#include <gtest/gtest.h>

using namespace plotloom;

// Checks a story note's JSON as exact text, so member order and which members get left out are
// fixed along with the values, then parses the same text back and compares by value. Bad input is
// judged by the FormatError it raises and a fragment of its message. Kinds are checked by going
// from kind to name and back, and the names of an entry by what is left after trimming.
TEST(StoryNote, WrittenAndReadBack) {
  StoryNote maren;
  // The kind is never set here, yet the text below says "character", so this entry also fixes the
  // default kind.
  maren.id = "6f1c2a7e-9d3b-4c55-8e21-0a4b7c9d2e11";
  maren.name = "Maren";
  maren.alsoCalled = {"Mare", "the keeper\u2019s girl"};
  maren.summary = "the keeper's daughter, afraid of boats";
  maren.notes = "Born the winter the light failed.\n\"Never\" learnt to swim.";
  maren.alwaysInclude = true;
  StoryNote harbour;
  harbour.id = "b2";
  // Aliases, summary, notes and alwaysInclude stay unset, and the expected text holds just id,
  // kind and name: unset members are not written.
  harbour.kind = StoryNote::Kind::kPlace;
  harbour.name = "Saint-Malo";

  struct Case {
    const StoryNote& note;
    const char* text;
  };
  const Case cases[] = {
      {maren,
       "{\"id\":\"6f1c2a7e-9d3b-4c55-8e21-0a4b7c9d2e11\",\"kind\":\"character\",\"name\":\"Maren\","
       "\"alsoCalled\":[\"Mare\",\"the keeper\u2019s girl\"],\"summary\":\"the keeper's daughter, afraid of "
       "boats\",\"notes\":\"Born the winter the light failed.\\n\\\"Never\\\" learnt to "
       "swim.\",\"alwaysInclude\":true}"},
      {harbour, R"({"id":"b2","kind":"place","name":"Saint-Malo"})"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.text);
    EXPECT_EQ(each.note.toJsonString(), each.text);
    EXPECT_EQ(*StoryNote::fromJsonString(each.text), each.note);
  }
  // A later version's members are passed over; null stands for a member not given.
  EXPECT_EQ(
      *StoryNote::fromJsonString(
          R"({"id":"b2","kind":"place","name":"Saint-Malo","colour":"red","summary":null,"alsoCalled":null})"),
      harbour);
}

TEST(StoryNote, DamagedEntriesAreRefusedSayingWhatIsWrong) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // Each reason is the member or value the message has to name. Positions count from 0, so the 2
  // in ["y",2] is "name 1".
  for (const Case& each :
       {Case{R"({"kind":"place","name":"x"})", "\"id\""}, Case{R"({"id":"a","name":"x"})", "\"kind\""},
        Case{R"({"id":"a","kind":"person","name":"x"})", "\"person\""},
        Case{R"({"id":"a","kind":"place"})", "\"name\""},
        Case{R"({"id":"a","kind":"place","name":3})", "\"name\""},
        Case{R"({"id":"a","kind":"place","name":"x","alsoCalled":"y"})", "\"alsoCalled\""},
        Case{R"({"id":"a","kind":"place","name":"x","alsoCalled":["y",2]})", "name 1"},
        Case{R"({"id":"a","kind":"place","name":"x","alwaysInclude":1})", "\"alwaysInclude\""}}) {
    SCOPED_TRACE(each.text);
    try {
      StoryNote::fromJsonString(each.text);
      ADD_FAILURE() << "read";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(each.reason), std::string::npos) << e.what();
    }
  }
}

TEST(StoryNote, KindsAndNames) {
  for (auto kind : {StoryNote::Kind::kCharacter, StoryNote::Kind::kPlace, StoryNote::Kind::kThing,
                    StoryNote::Kind::kNote}) {
    EXPECT_EQ(StoryNote::kindNamed(StoryNote::nameOf(kind)), kind);
    std::string label(StoryNote::labelOf(kind));
    // Labels differ from names just in the first letter's case: 'C' - 'A' + 'a' is 'c', which
    // turns "Character" into "character".
    label[0] = static_cast<char>(label[0] - 'A' + 'a');
    EXPECT_EQ(label, StoryNote::nameOf(kind));
  }
  EXPECT_EQ(StoryNote::labelOf(StoryNote::Kind::kThing), "Thing");
  // Lookup is case-sensitive, so a label is not accepted as a name.
  EXPECT_FALSE(StoryNote::kindNamed("Character"));

  StoryNote note;
  note.name = " Maren\n";
  // The name leads, the others follow in the order given, each trimmed at both ends; one made of
  // spaces alone drops out.
  note.alsoCalled = {"Mare", "  ", "", "\tthe keeper\u2019s girl "};
  EXPECT_EQ(note.names(), (std::vector<std::string>{"Maren", "Mare", "the keeper\u2019s girl"}));
}
