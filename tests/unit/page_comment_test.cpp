// A page's comments in the manifest and in snapshots, and their ranges through a replacement.
#include "core/json_reader.hpp"
#include "log_capture.hpp"
#include "models/project.hpp"
#include "models/snapshot.hpp"
#include "services/novel_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace plotloom;

namespace {

// A novel of one chapter with two pages; `page1` is put in after the first page's "order".
std::string novelText(const std::string& page1 = "", const std::string& content = "Some words") {
  // The result is compared byte for byte with toJsonString, so the member order and the absence of
  // spaces here must match the writer's. Both arguments go in raw: `page1` has to begin with its
  // own comma, and `content` must already be valid inside a JSON string. wordCount stays 2
  // whatever the content.
  return R"({"id":"n1","title":"T","path":"/p","chapters":[{"id":"c1","title":"C","fileName":"C.odt","pages":[)"
         R"({"id":"p1","title":"One","content":")" +
         content + R"(","wordCount":2,"lastModified":"2024-01-15T10:30:00.000","order":0)" + page1 +
         R"(},{"id":"p2","title":"Two","content":"","wordCount":0,"lastModified":"2024-01-15T10:30:00.000",)"
         R"("order":1}],"wordCount":2,"lastModified":"2024-01-15T10:30:00.000","order":0}],)"
         R"("lastModified":"2024-01-15T10:30:00.000","createdAt":"2024-01-15T10:30:00.000"})";
}

// Goes through the DOM parser and fromJson, so a test can hold this result against that of the
// other readers. The parser ends with this call and simdjson's elements with it, so the project
// must own whatever it took from the text.
std::shared_ptr<NovelProject> readByFullRules(const std::string& text) {
  simdjson::dom::parser parser;
  return NovelProject::fromJson(JsonObjectReader::parseObject(parser, text));
}

// The creation time is fixed to the one in kWritten, so that a comment made here can equal one
// read from that text.
PageComment comment(std::string id, size_t start, size_t end, std::string text, bool resolved = false) {
  PageComment made;
  made.id = std::move(id);
  made.start = start;
  made.end = end;
  made.text = std::move(text);
  made.resolved = resolved;
  made.createdAt = DateTime::parse("2024-02-01T09:15:00.000");
  return made;
}

// The exact text expected for comment("k1", 5, 10, ...) with the tide text. In "Some words" the
// range 5 to 10 covers "words".
const char* kWritten = R"({"id":"k1","start":5,"end":10,"text":"Check the \"tide\" tables","resolved":false,)"
                       R"("createdAt":"2024-02-01T09:15:00.000"})";

}  // namespace

TEST(PageCommentsInTheManifest, AreWrittenAfterTheDetailsAndReadBackByBothReadersInReadingOrder) {
  auto project = NovelProject::fromJsonString(novelText());
  auto page = project->chapters[0]->pages[0];
  page->details.synopsis = "S";
  // The second range is empty and sits at 10, the length of "Some words": an end equal to the
  // length is still in range, and an empty range is written and read like another.
  page->comments = {comment("k1", 5, 10, "Check the \"tide\" tables"), comment("k2", 10, 10, "gone?", true)};
  const std::string text = project->toJsonString();
  EXPECT_EQ(text, novelText(std::string(R"(,"details":{"synopsis":"S"},"comments":[)") + kWritten +
                            R"(,{"id":"k2","start":10,"end":10,"text":"gone?","resolved":true,)"
                            R"("createdAt":"2024-02-01T09:15:00.000"}])"));
  // This reader's result can be null, so it is asserted before it is dereferenced.
  auto plain = NovelProject::fromPlainJsonString(text);
  ASSERT_TRUE(plain) << "read straight from the text";
  EXPECT_EQ(*plain, *project);
  EXPECT_EQ(*readByFullRules(text), *project);

  // Written out of order (by hand, another version), they are read in reading order by both.
  const std::string shuffled = novelText(R"(,"comments":[{"id":"b","start":3,"end":4,"text":"","resolved":false,)"
                                         R"("createdAt":"2024-02-01T09:15:00.000"},)" +
                                         std::string(kWritten).replace(std::string(kWritten).find("5"), 1, "0") + "]");
  // The first "5" in kWritten is its start, so k1 now runs from 0 to 10. It stands second in the
  // text but must come before b, which starts at 3.
  for (const auto& read : {NovelProject::fromPlainJsonString(shuffled), readByFullRules(shuffled)}) {
    ASSERT_TRUE(read);
    const auto& comments = read->chapters[0]->pages[0]->comments;
    ASSERT_EQ(comments.size(), 2u);
    EXPECT_EQ(comments[0].id, "k1");
    EXPECT_EQ(comments[1].id, "b");
  }

  // A change of a comment in place is written: the kept text compares them.
  page->comments[1].text = "still here";
  // toJsonString already ran on this project above, so a text kept from then and returned
  // unchanged would still say "gone?" here.
  EXPECT_NE(project->toJsonString().find(R"("text":"still here")"), std::string::npos);
}

TEST(PageCommentsInTheManifest, APageWithoutThemIsWrittenByteForByteAsBefore) {
  const std::string before = novelText();
  auto project = NovelProject::fromJsonString(before);
  // Everything after this rests on the plain novel surviving a round trip unchanged, hence the
  // assert.
  ASSERT_EQ(project->toJsonString(), before);
  auto page = project->chapters[0]->pages[0];
  page->comments = {comment("k1", 0, 4, "x")};
  EXPECT_NE(project->toJsonString(), before);
  page->comments.clear();
  // Clearing the list has to bring back the very same bytes, so no empty "comments" member may
  // remain.
  EXPECT_EQ(project->toJsonString(), before);
  // An empty list is no comments.
  EXPECT_EQ(NovelProject::fromJsonString(novelText(R"(,"comments":[])"))->toJsonString(), before);
}

TEST(PageCommentsInTheManifest, WhatIsMalformedIsLeftAsideNotedAndTheRestKept) {
  // `content` comes last with a default, so only a case that needs another page text has to give
  // one.
  struct Case {
    const char* name;
    std::string comments;  // the member's value, beside the well-formed kWritten
    const char* noted;     // part of the log line; nullptr: nothing noted and nothing left aside
    std::string content = "Some words";
  };
  const std::string good = kWritten;
  const std::string created = R"("createdAt":"2024-02-01T09:15:00.000")";
  // The ranges count bytes. "Some words" has 10, so an end of 11 is one past the text. In the
  // other content the accented letter takes bytes 1 and 2 in UTF-8, so a start of 2 falls in its
  // middle.
  const Case cases[] = {
      {"not a list", R"({"id":"k1"})", R"(member "comments" must be an array, not an object)"},
      {"null", "null", nullptr},
      {"an element not an object", "[3," + good + "]", "element 0: must be an object, not the integer 3"},
      {"without an id", R"([{"start":0,"end":1,)" + created + "}," + good + "]", R"(required member "id")"},
      {"without a start", R"([{"id":"a","end":1,)" + created + "}," + good + "]", R"(required member "start")"},
      {"without a time", R"([{"id":"a","start":0,"end":1},)" + good + "]", R"("createdAt")"},
      {"a text of another type", R"([{"id":"a","start":0,"end":1,"text":7,)" + created + "}," + good + "]",
       R"(member "text" must be a string)"},
      {"a range backwards", R"([{"id":"a","start":4,"end":1,)" + created + "}," + good + "]",
       "must run forward from 0, not 4 to 1"},
      {"a range past the text", R"([{"id":"a","start":4,"end":11,)" + created + "}," + good + "]",
       "must lie in the page's text, on whole characters, not 4 to 11"},
      {"a range inside a character", R"([{"id":"a","start":2,"end":4,)" + created + "}," + good + "]",
       "not 2 to 4", "S\u00e9e words"},
      {"an id twice", "[" + good + "," + good + "]", "its id is another comment's"},
      {"a member of a newer version",
       R"([{"id":"k1","start":5,"end":10,"text":"Check the \"tide\" tables","author":"M",)" + created + "}]",
       nullptr},
  };
  for (const auto& c : cases) {
    // The log is shared by all the cases; a line left from an earlier one could satisfy or break
    // the checks below.
    test::capturedLog().clear();
    const std::string text = novelText(R"(,"comments":)" + c.comments, c.content);
    std::shared_ptr<NovelProject> project;
    // The assignment sits inside the macro so that the project outlives it. A bad comment must
    // cost neither the page nor the novel.
    ASSERT_NO_THROW(project = NovelProject::fromJsonString(text)) << c.name;
    const auto& page = *project->chapters[0]->pages[0];
    EXPECT_EQ(page.content, c.content) << c.name;
    EXPECT_EQ(*readByFullRules(text), *project) << c.name;
    // Looked at after both readers have run, so a line from either counts, and a case with nothing
    // to note needs silence from both.
    const auto& log = test::capturedLog();
    const auto noted = [&](const std::string& part) {
      return std::any_of(log.begin(), log.end(), [&](const auto& line) {
        return line.find("[Manifest] Left aside in the page \"p1\"") == 0 && line.find(part) != std::string::npos;
      });
    };
    if (!c.noted) {
      // The message is built only on failure, when at least one line exists, so front() has
      // something to return.
      EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const auto& line) { return line.find("[Manifest]") == 0; }))
          << c.name << ": " << log.front();
      EXPECT_LE(page.comments.size(), 1u) << c.name;
      continue;
    }
    EXPECT_TRUE(noted(c.noted)) << c.name << ": " << (log.empty() ? "(nothing logged)" : log.front());
    // The well-formed one stays (where the case has it), and the novel is written without the rest.
    if (c.comments.find(good) != std::string::npos && c.comments != "[" + good + "," + good + "]") {
      // The case with the same id twice does not come here.
      ASSERT_EQ(page.comments.size(), 1u) << c.name;
      EXPECT_EQ(page.comments[0].id, "k1") << c.name;
    }
    // Comments left aside are not in the project, so writing it and reading it again must give an
    // equal one.
    EXPECT_EQ(*NovelProject::fromJsonString(project->toJsonString()), *project) << c.name;
  }
}

TEST(PageComments, ASnapshotKeepsThemAndTheirRangesFollowAReplacement) {
  Snapshot snapshot;
  snapshot.id = "s1";
  snapshot.pageId = "p1";
  snapshot.takenAt = DateTime::parse("2024-02-01T09:15:00.000Z");
  snapshot.pageLastModified = snapshot.takenAt;
  snapshot.content = "Some words\n";
  snapshot.comments = {comment("k1", 0, 4, "Check")};
  EXPECT_EQ(Snapshot::fromJsonString(snapshot.toJsonString())->comments, snapshot.comments);

  // "the cat sat on the mat", "the" (at 0 and 15) replaced by "a".
  const std::vector<TextMatch> matches = {{0, 3}, {15, 3}};
  struct Case {
    size_t start, end;
    size_t newStart, newEnd;
    const char* what;
  };
  // Each "the" turned into "a" shortens the text by 2. So 4 to 22 becomes 2 to 18: its start has
  // one match before it, its end two. In 8 to 17 the end lies inside the second match, whose
  // replacement runs from 13 to 14, and moves to 14.
  const Case cases[] = {
      {4, 7, 2, 5, "between the matches: moved by the first"},
      {0, 3, 0, 1, "exactly a match: its replacement"},
      {1, 2, 0, 1, "inside a match: the replacement"},
      {4, 22, 2, 18, "across the second match"},
      {8, 17, 6, 14, "one edge inside a match: to the replacement's edge on its side"},
      {19, 22, 15, 18, "after both"},
      {3, 3, 1, 1, "collapsed at a match's end"},
  };
  for (const auto& c : cases) {
    std::vector<PageComment> comments = {comment("k", c.start, c.end, "")};
    // The ranges are changed in place, so each case starts from a fresh list. The last argument is
    // the length of the replacement "a".
    NovelSearch::replaceMatches(comments, matches, 1);
    EXPECT_EQ(comments[0].start, c.newStart) << c.what;
    EXPECT_EQ(comments[0].end, c.newEnd) << c.what;
  }
}
