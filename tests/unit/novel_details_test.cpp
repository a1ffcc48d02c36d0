// The novel's details (author, contact lines): the file's text, and the file beside the manifest.
#include "models/novel_details.hpp"
#include "core/errors.hpp"
#include "core/gio.hpp"
#include "services/novel_details_service.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

using namespace plotloom;
using namespace plotloom::test;

// Both directions are checked against the same literal, so the order of the members and the
// absence of spaces are part of what is fixed here.
TEST(NovelDetails, WhatIsSetIsWrittenAndReadBack) {
  struct Case {
    NovelDetails details;
    const char* text;
  };
  // An empty author or contact is left out of the text instead of being written as "", and a
  // missing member reads back as empty. That is why the first case is nothing but the version.
  const Case cases[] = {
      {NovelDetails(), R"({"version":1})"},
      {NovelDetails("Jane Doe", ""), R"({"version":1,"author":"Jane Doe"})"},
      {NovelDetails("", "1 Harbour Road\n\"The Moorings\""),
       R"({"version":1,"contact":"1 Harbour Road\n\"The Moorings\""})"},
      {NovelDetails("Zoë \u201cZ\u201d", "a\tb\nc"),
       "{\"version\":1,\"author\":\"Zo\u00eb \u201cZ\u201d\",\"contact\":\"a\\tb\\nc\"}"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.text);
    EXPECT_EQ(each.details.toJsonString(), each.text);
    EXPECT_EQ(NovelDetails::fromJsonString(each.text), each.details);
  }
  // A later version's members are passed over.
  EXPECT_EQ(NovelDetails::fromJsonString(R"({"version":2,"author":"Jane","pen-names":["J."]})"),
            NovelDetails("Jane", ""));
}

TEST(NovelDetails, DamagedTextIsRefusedSayingWhatIsWrong) {
  struct Case {
    const char* text;
    // Empty where no particular wording is asked for: searching a message for "" succeeds at
    // position 0, so only the type of the error is checked then.
    const char* reason;
  };
  // A missing version, one given as a string and 0 are all refused, while the test above accepts
  // 2. Members of the wrong type are refused too, not read as empty.
  for (const Case& each :
       {Case{"", ""}, Case{"{\"version\":1", ""}, Case{"[]", ""}, Case{"{}", "\"version\""},
        Case{R"({"version":"1"})", "\"version\""}, Case{R"({"version":0})", "\"version\""},
        Case{R"({"version":1,"author":7})", "\"author\""},
        Case{R"({"version":1,"contact":["a","b"]})", "\"contact\""}}) {
    SCOPED_TRACE(each.text);
    try {
      NovelDetails::fromJsonString(each.text);
      // Reached only when nothing was thrown. An error of another type is not caught below and
      // fails the test as well.
      ADD_FAILURE() << "read";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(each.reason), std::string::npos) << e.what();
    }
  }
}

TEST(NovelDetails, TheTitlePageTakesTheNameAndTheLinesThatSaySomething) {
  // The contact text splits at its line breaks into seven pieces. Each is trimmed, and the three
  // that are then empty are dropped, which leaves three lines. The "Jane Doe" among them comes
  // from the contact text, not from the author.
  const NovelDetails details("  Jane Doe \n", "\n  Jane Doe\n\n 1 Harbour Road \t\n   \njane@example.com");
  EXPECT_EQ(details.authorName(), "Jane Doe");
  EXPECT_EQ(details.contactLines(),
            (std::vector<std::string>{"Jane Doe", "1 Harbour Road", "jane@example.com"}));
  EXPECT_TRUE(NovelDetails(" ", " \n ").contactLines().empty());
  EXPECT_EQ(NovelDetails(" ", "").authorName(), "");
}

// The steps build on one folder: it is empty at first, then holds a written file, then the same
// file damaged.
TEST(NovelDetailsFile, AbsentReadsAsNoneWrittenReadsBackAndADamagedOneIsNamed) {
  TempDir novel;
  EXPECT_EQ(runUntilDone(NovelDetailsService::read(novel.path())), NovelDetails());
  // Reading must have no side effect, or merely opening a novel would put a new file beside its
  // manifest.
  EXPECT_TRUE(listNames(novel.path()).empty()) << "reading made a file";

  runUntilDone(NovelDetailsService::write(novel.path(), NovelDetails("Jane Doe", "jane@example.com")));
  EXPECT_EQ(listNames(novel.path()), std::vector<std::string>{".plotloom-details"}) << "a temporary was left";
  EXPECT_EQ(runUntilDone(NovelDetailsService::read(novel.path())),
            NovelDetails("Jane Doe", "jane@example.com"));

  // The text breaks off after the author's colon, as a half-written file might. The error has to
  // carry the path, which parsing the text alone could not supply.
  writeFile(NovelDetailsService::pathIn(novel.path()), "{\"version\":1,\"author\":");
  try {
    runUntilDone(NovelDetailsService::read(novel.path()));
    ADD_FAILURE() << "a damaged file was read";
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find(NovelDetailsService::pathIn(novel.path())), std::string::npos)
        << e.what();
  }
}

TEST(NovelDetailsFile, SettingAsideNeverReplacesAnything) {
  TempDir novel;
  const std::string path = NovelDetailsService::pathIn(novel.path());
  // With no details file, the answer is nothing rather than an error or a made-up path.
  EXPECT_EQ(runUntilDone(NovelDetailsService::setAside(novel.path())), std::nullopt)
      << "nothing to set aside";
  // The first choice of name is taken beforehand, so the service has to go on to the next one,
  // ending in "-2".
  writeFile(path + ".unreadable", "kept earlier");
  writeFile(path, "broken");
  EXPECT_EQ(runUntilDone(NovelDetailsService::setAside(novel.path())), path + ".unreadable-2");
  EXPECT_EQ(readFile(path + ".unreadable"), "kept earlier");
  EXPECT_EQ(readFile(path + ".unreadable-2"), "broken");
  // The exact list also shows that the file was moved and not copied: the plain
  // ".plotloom-details" is gone, and a new file can be written there.
  EXPECT_EQ(listNames(novel.path()),
            (std::vector<std::string>{".plotloom-details.unreadable", ".plotloom-details.unreadable-2"}));
}
