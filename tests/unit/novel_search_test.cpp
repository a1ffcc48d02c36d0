// Finding a text in a page and in the whole novel: the options, line ends, overlaps, other
// alphabets, and the words shown around each match.
#include "services/novel_search.hpp"

#include <gtest/gtest.h>

using namespace plotloom;

namespace {

TEST(NovelSearch, MatchesFollowTheOptions) {
  struct Case {
    const char* text;
    const char* needle;
    SearchOptions options;
    std::vector<TextMatch> expected;
  };
  // The flags are match case, whole words and, third, search in comments. With nothing given all
  // three are off.
  const SearchOptions anyCase, exactCase(true, false), wholeWords(false, true);
  // A match is a start and a length in bytes. In "Ann, Anna and ann." the hit at 5 is dropped for
  // whole words, since another letter follows it. In "abababa" the search goes on at 3 after the
  // match at 0, so the next "aba" is the one at 4, not the one at 2. "É" takes two bytes: "Émile"
  // is 6 long, and with " et " after it the second one starts at 10.
  const Case cases[] = {
      {"Anna met ANNA and anna.", "anna", anyCase, {{0, 4}, {9, 4}, {18, 4}}},
      {"Anna met ANNA and anna.", "Anna", exactCase, {{0, 4}}},
      {"Ann, Anna and ann.", "ann", anyCase, {{0, 3}, {5, 3}, {14, 3}}},
      {"Ann, Anna and ann.", "ann", wholeWords, {{0, 3}, {14, 3}}},
      {"Mr. Smith and Mrs. Smith", "Mr.", wholeWords, {{0, 3}}},
      // Never across a line end, and a needle holding one finds nothing.
      {"the end\nstart again", "end start", anyCase, {}},
      {"the end\nstart again", "end\nstart", anyCase, {}},
      // Left to right, without overlapping.
      {"aaaa", "aa", anyCase, {{0, 2}, {2, 2}}},
      {"abababa", "aba", exactCase, {{0, 3}, {4, 3}}},
      // Other alphabets: lower case character by character, offsets in bytes.
      {"\u00c9mile et \u00e9mile", "\u00e9mile", anyCase, {{0, 6}, {10, 6}}},
      {"\u00c9mile et \u00e9mile", "\u00e9mile", exactCase, {{10, 6}}},
      {"\u041c\u0430\u0448\u0430 \u043c\u0430\u0448\u0430", "\u043c\u0430\u0448\u0430", wholeWords, {{0, 8}, {9, 8}}},
      {"nothing here", "", anyCase, {}},
      // Bytes that are not UTF-8 are text like any other.
      {"a\xff" "b a\xff" "b", "a\xff" "b", anyCase, {{0, 3}, {4, 3}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NovelSearch::findInText(c.text, c.needle, c.options), c.expected)
        << '"' << c.needle << "\" in \"" << c.text << "\" case=" << c.options.matchCase
        << " whole=" << c.options.wholeWords;
}

std::shared_ptr<Page> page(const std::string& id, const std::string& title, int64_t order, const std::string& content) {
  auto made = std::make_shared<Page>();
  made->id = id;
  made->title = title;
  made->order = order;
  made->content = content;
  return made;
}

TEST(NovelSearch, TheNovelIsSearchedInReadingOrderWithTheWordsAroundEachMatch) {
  auto first = std::make_shared<Chapter>();
  first->id = "c1";
  first->title = "Arrival";
  first->order = 0;
  // Given out of order: p2, with order 1, stands before p1, and the novel below takes the second
  // chapter first. Expecting Harbor, then Night, then the page of Letters shows that the order
  // fields decide, not the positions.
  first->pages = {page("p2", "Night", 1, "Maren slept.\n"),
                  page("p1", "Harbor", 0,
                       "The boats came in before dusk, and the men carried their catch up the slipway while "
                       "Maren watched from the window of the lighthouse kitchen, waiting for the evening tide.\n")};
  auto second = std::make_shared<Chapter>();
  second->id = "c2";
  second->title = "Letters";
  second->order = 1;
  second->pages = {page("p3", "Page 1", 0, "A letter for maren.\nNone for Marenka.\n")};
  NovelProject novel("n", "Novel", "/nowhere", {second, first});

  // Case is ignored but words must be whole: "maren" in p3 is found, "Marenka" in its next line is
  // not, which leaves three.
  auto found = NovelSearch::findInNovel(novel, "Maren", SearchOptions(false, true));
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].pageTitle, "Harbor");
  EXPECT_EQ(found[0].chapterTitle, "Arrival");
  EXPECT_EQ(found[1].pageId, "p2");
  EXPECT_EQ(found[2].chapterId, "c2");
  // The match is spelled as the page has it, not as it was searched. The words around it end with
  // the line: "None for Marenka." does not follow the full stop.
  EXPECT_EQ(found[2].match, "maren");
  EXPECT_EQ(found[2].before, "A letter for ");
  EXPECT_EQ(found[2].after, ".");
  // A long line: a few whole words either side, marked as cut.
  EXPECT_EQ(found[0].before, "\u2026their catch up the slipway while ");
  EXPECT_EQ(found[0].after, " watched from the window of the\u2026");
  EXPECT_EQ(found[1].before, "");
}

TEST(NovelSearch, CommentsAreSearchedOnlyWhenAskedForAfterTheirPagesText) {
  auto chapter = std::make_shared<Chapter>();
  chapter->id = "c1";
  chapter->title = "Arrival";
  auto harbor = page("p1", "Harbor", 0, "The tide came in.\n");
  PageComment note;
  note.id = "k1";
  note.text = "Check the tide tables";
  // Bytes 4 to 8 of the page's text are the word "tide" in "The tide came in."
  note.start = 4;
  note.end = 8;
  harbor->comments = {note};
  chapter->pages = {harbor, page("p2", "Night", 1, "No tide tonight.\n")};
  NovelProject novel("n", "Novel", "/nowhere", {chapter});

  // One string per match, with the comment's id after a slash when it was found in one.
  auto describe = [](const NovelSearchResults& results) {
    std::vector<std::string> found;
    for (const auto& match : results.matches)
      found.push_back(match.pageId + (match.commentId.empty() ? "" : "/" + match.commentId) + ":" +
                      match.before + "[" + match.match + "]" + match.after);
    return found;
  };
  const auto pages = NovelSearch::pagesOf(novel);
  const auto without = NovelSearch::findInPages(pages, "tide", SearchOptions());
  EXPECT_EQ(describe(without), (std::vector<std::string>{"p1:The [tide] came in.", "p2:No [tide] tonight."}));
  EXPECT_EQ(without.total, 2u);
  // "tables" stands in the comment alone, so without the option nothing may be found.
  EXPECT_TRUE(NovelSearch::findInPages(pages, "tables", SearchOptions()).matches.empty());

  const auto with = NovelSearch::findInPages(pages, "tide", SearchOptions(false, false, true));
  // The comment's match comes after its own page's and before p2's. The words around it are the
  // comment's, not the page's.
  EXPECT_EQ(describe(with),
            (std::vector<std::string>{"p1:The [tide] came in.", "p1/k1:Check the [tide] tables",
                                      "p2:No [tide] tonight."}));
  EXPECT_EQ(with.total, 3u);
  EXPECT_EQ(with.pages, 2u) << "a page is counted once, its comments with it";
}

}  // namespace

namespace plotloom {
namespace {

DocumentOperation run(std::string text, DocumentAttributes attributes = {}) {
  return DocumentOperation{std::move(text), std::move(attributes)};
}

// The replacement takes the formatting of the run where its match began; runs keep what lies
// outside the matches; the text and the runs' texts stay equal.
TEST(NovelSearch, ReplacingMatchesKeepsTheTextAndItsRunsInStep) {
  const DocumentAttributes bold{{"bold", true}};
  const DocumentAttributes italic{{"italic", true}};
  const DocumentAttributes heading{{"header", int64_t{1}}};
  struct Case {
    std::string name;
    std::vector<DocumentOperation> runs;
    std::string needle;
    std::string replacement;
    std::vector<DocumentOperation> expected;
  };
  // In "An" and "na left.\n" the match from 0 to 4 spans both runs: the italic one becomes "Marta"
  // and the plain one keeps " left.\n". With "A", "n" and "na and Anna\n" nothing is left of the
  // bold run, so it disappears instead of staying empty. Heading levels sit on the "\n" runs,
  // which no match touches.
  const std::vector<Case> cases = {
      {"inside one run", {run("Anna went home.\n")}, "Anna", "Marta", {run("Marta went home.\n")}},
      {"in a formatted run",
       {run("Then "), run("Anna", bold), run(" left.\n")},
       "Anna",
       "Marta",
       {run("Then "), run("Marta", bold), run(" left.\n")}},
      {"across two runs: the first one's format",
       {run("An", italic), run("na left.\n")},
       "Anna",
       "Marta",
       {run("Marta", italic), run(" left.\n")}},
      {"across three runs, the middle one dropped",
       {run("A", italic), run("n", bold), run("na and Anna\n")},
       "anna",
       "Eve",
       {run("Eve", italic), run(" and Eve\n")}},
      {"several in a run, replaced by nothing",
       {run("a-a-a"), run("\n", heading)},
       "a",
       "",
       {run("--"), run("\n", heading)}},
      {"a paragraph's line end untouched",
       {run("Title"), run("\n", heading), run("Title again\n")},
       "title",
       "Name",
       {run("Name"), run("\n", heading), run("Name again\n")}},
      {"an embed keeps its place",
       {run("x "), DocumentOperation{DocumentEmbed{"image", "a.png"}, {}}, run(" x\n")},
       "x",
       "yy",
       {run("yy "), DocumentOperation{DocumentEmbed{"image", "a.png"}, {}}, run(" yy\n")}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // The text is made from the runs, so that offsets found in it fit them.
    std::string content = Page::textOf(each.runs);
    auto runs = each.runs;
    // The matches are offsets in the old text, found before anything is replaced, so
    // replaceMatches has to allow for earlier changes in length: once "Anna" is "Marta", the rest
    // lies one byte further on.
    auto matches = NovelSearch::findInText(content, each.needle, SearchOptions());
    NovelSearch::replaceMatches(content, runs, matches, each.replacement);
    EXPECT_EQ(runs, each.expected);
    EXPECT_EQ(content, Page::textOf(each.expected));
  }
  // A page without formatting changes only its text.
  std::string plain = "Anna and anna\n";
  std::vector<DocumentOperation> none;
  // Case matters here: "Anna" at 0 stays and "anna" at 9 is replaced. The empty list of runs
  // stands for an unformatted page and must stay empty, not gain a run holding the text.
  NovelSearch::replaceMatches(plain, none, NovelSearch::findInText(plain, "anna", SearchOptions(true)), "Eve");
  EXPECT_EQ(plain, "Anna and Eve\n");
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace plotloom
