// Two versions of a novel made one again: every kind of change on one side, on both, and
// structure against content, each from the same base.
#include "novel/novel_merge.hpp"

#include "core/text.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace plotloom;

namespace {

// The base: chapter "A" with pages a1 and a2, chapter "B" with page b1; each page's text is
// "<id> text.".
std::shared_ptr<NovelProject> baseNovel() {
  // Ids double as titles, so the tests name a chapter or page by one short string, and a renamed
  // one is still found by its id. Orders match the positions in the vectors. Only the pages get a
  // word count; the chapters' own counts are left at their default.
  std::vector<std::shared_ptr<Chapter>> chapters;
  int64_t chapterOrder = 0;
  for (const auto& [title, pages] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"A", {"a1", "a2"}}, {"B", {"b1"}}}) {
    auto chapter = std::make_shared<Chapter>();
    chapter->id = title;
    chapter->title = title;
    chapter->fileName = title + ".odt";
    chapter->order = chapterOrder++;
    int64_t order = 0;
    for (const auto& id : pages) {
      auto page = std::make_shared<Page>();
      page->id = id;
      page->title = id;
      page->content = id + " text.\n";
      page->wordCount = countWords(page->content);
      page->order = order++;
      chapter->pages.push_back(page);
    }
    chapters.push_back(chapter);
  }
  return std::make_shared<NovelProject>("novel", "The Novel", "/novel", chapters);
}

// Chapters and pages are held through shared pointers, so a plain copy of the project would leave
// the base and the sides with the same Page records: writing a1 on one side would write it on the
// base too, and there would be no change to find.
std::shared_ptr<NovelProject> copyOf(const NovelProject& project) {
  // Through the manifest's own form: nothing shared with the original.
  auto copy = NovelProject::fromJsonString(project.toJsonString());
  copy->path = project.path;
  return copy;
}

// Searches by id, not by title. The result is the project's own record, so changing it changes the
// project. Null when no chapter has the id; the callers that dereference it do so unchecked and
// must name a chapter that exists at that moment.
std::shared_ptr<Chapter> chapterOf(NovelProject& project, const std::string& id) {
  for (auto& chapter : project.chapters)
    if (chapter->id == id) return chapter;
  return nullptr;
}

std::shared_ptr<Page> pageOf(NovelProject& project, const std::string& id) {
  for (auto& chapter : project.chapters)
    for (auto& page : chapter->pages)
      if (page->id == id) return page;
  return nullptr;
}

void write(NovelProject& project, const std::string& id, const std::string& text) {
  auto page = pageOf(project, id);
  page->content = text;
  page->wordCount = countWords(text);
}

void addPage(NovelProject& project, const std::string& chapterId, const std::string& id) {
  auto chapter = chapterOf(project, chapterId);
  auto page = std::make_shared<Page>();
  page->id = id;
  page->title = id;
  page->content = id + " new.\n";
  // Read before the push, so the page gets the last place: 2 in chapter A, which already holds 0
  // and 1. When both sides add a page to A, both get 2, and the expected result settles the tie by
  // id, n1 before n2.
  page->order = static_cast<int64_t>(chapter->pages.size());
  chapter->pages.push_back(page);
}

// The chapter comes last and empty, with no file name. A page meant for it has to be added or
// moved after this call, since addPage and movePage look the chapter up.
void addChapter(NovelProject& project, const std::string& id) {
  auto chapter = std::make_shared<Chapter>();
  chapter->id = id;
  chapter->title = id;
  chapter->order = static_cast<int64_t>(project.chapters.size());
  project.chapters.push_back(chapter);
}

// Tries each chapter and is silent when the page is nowhere. The pages left behind keep their
// orders, so removing one from the middle leaves a gap that is not closed here.
void deletePage(NovelProject& project, const std::string& id) {
  for (auto& chapter : project.chapters)
    std::erase_if(chapter->pages, [&](const auto& page) { return page->id == id; });
}

void deleteChapter(NovelProject& project, const std::string& id) {
  std::erase_if(project.chapters, [&](const auto& chapter) { return chapter->id == id; });
}

void movePage(NovelProject& project, const std::string& id, const std::string& to) {
  // The pointer is taken first and keeps the record alive once deletePage has dropped it from its
  // old chapter; looked up afterwards, it would not be found. The same id in another chapter is
  // what makes this a move and not a deletion and an addition.
  auto page = pageOf(project, id);
  deletePage(project, id);
  auto chapter = chapterOf(project, to);
  page->order = static_cast<int64_t>(chapter->pages.size());
  chapter->pages.push_back(page);
}

// "A[a1:a1 text.|a2:…] B[…]": the merged novel's chapters in order with their pages' titles
// and first lines.
std::string shape(const NovelProject& project) {
  std::ostringstream out;
  for (const auto& chapter : project.chapters) {
    out << chapter->title << "[";
    for (size_t i = 0; i < chapter->pages.size(); ++i) {
      const auto& page = *chapter->pages[i];
      // Checks besides that the orders run 0, 1, 2 without gaps and agree with the positions, so a
      // merge that sorted the pages but did not renumber them fails here, naming the page.
      EXPECT_EQ(page.order, static_cast<int64_t>(i)) << page.id;
      std::string text = page.content.value();
      if (!text.empty() && text.back() == '\n') text.pop_back();
      out << (i ? "|" : "") << page.title << ":" << text;
    }
    out << "] ";
  }
  std::string text = out.str();
  if (!text.empty()) text.pop_back();
  return text;
}

const std::string kBase = "A[a1:a1 text.|a2:a2 text.] B[b1:b1 text.]";

TEST(NovelMerge, EachKindOfChangeOnOneSideOrBoth) {
  using Change = std::function<void(NovelProject&)>;
  const Change none = [](NovelProject&) {};
  struct Case {
    const char* what;
    Change mine, theirs;
    std::string expected;
    std::vector<std::string> otherTexts;  // "page:their text"
  };
  // Each row gives this side's change, the other side's, the shape after the merge and the other
  // texts told. Those keep their line end, as in "a1:There.\n", while the shape drops it.
  const Case cases[] = {
      {"nothing", none, none, kBase, {}},
      {"a page written there", none, [](auto& p) { write(p, "a1", "There.\n"); },
       "A[a1:There.|a2:a2 text.] B[b1:b1 text.]", {}},
      {"a page written here", [](auto& p) { write(p, "a1", "Here.\n"); }, none,
       "A[a1:Here.|a2:a2 text.] B[b1:b1 text.]", {}},
      {"different pages written on both sides", [](auto& p) { write(p, "a1", "Here.\n"); },
       [](auto& p) { write(p, "b1", "There.\n"); }, "A[a1:Here.|a2:a2 text.] B[b1:There.]", {}},
      {"the same page written the same on both", [](auto& p) { write(p, "a1", "Same.\n"); },
       [](auto& p) { write(p, "a1", "Same.\n"); }, "A[a1:Same.|a2:a2 text.] B[b1:b1 text.]", {}},
      {"the same page written differently on both: this side's stays, the other's is told",
       [](auto& p) { write(p, "a1", "Here.\n"); }, [](auto& p) { write(p, "a1", "There.\n"); },
       "A[a1:Here.|a2:a2 text.] B[b1:b1 text.]", {"a1:There.\n"}},
      {"a title there, the text here", [](auto& p) { write(p, "a1", "Here.\n"); },
       [](auto& p) { pageOf(p, "a1")->title = "Dawn"; }, "A[Dawn:Here.|a2:a2 text.] B[b1:b1 text.]", {}},
      {"a title on both: this side's", [](auto& p) { pageOf(p, "a1")->title = "Mine"; },
       [](auto& p) { pageOf(p, "a1")->title = "Theirs"; }, "A[Mine:a1 text.|a2:a2 text.] B[b1:b1 text.]", {}},
      {"a page added on each side", [](auto& p) { addPage(p, "A", "n1"); }, [](auto& p) { addPage(p, "B", "n2"); },
       "A[a1:a1 text.|a2:a2 text.|n1:n1 new.] B[b1:b1 text.|n2:n2 new.]", {}},
      {"a page added on both sides at the end of one chapter: both, in id order",
       [](auto& p) { addPage(p, "A", "n2"); }, [](auto& p) { addPage(p, "A", "n1"); },
       "A[a1:a1 text.|a2:a2 text.|n1:n1 new.|n2:n2 new.] B[b1:b1 text.]", {}},
      {"a page deleted there", none, [](auto& p) { deletePage(p, "a2"); }, "A[a1:a1 text.] B[b1:b1 text.]", {}},
      {"a page deleted here", [](auto& p) { deletePage(p, "a2"); }, none, "A[a1:a1 text.] B[b1:b1 text.]", {}},
      {"a page deleted there and written here stays", [](auto& p) { write(p, "a2", "Kept.\n"); },
       [](auto& p) { deletePage(p, "a2"); }, "A[a1:a1 text.|a2:Kept.] B[b1:b1 text.]", {}},
      {"a page deleted here and written there comes back", [](auto& p) { deletePage(p, "a2"); },
       [](auto& p) { write(p, "a2", "Kept.\n"); }, "A[a1:a1 text.|a2:Kept.] B[b1:b1 text.]", {}},
      {"pages reordered there", none,
       [](auto& p) {
         // The order fields are swapped but the vector still has a1 first, so the expected shape
         // needs the merge to sort by order.
         pageOf(p, "a1")->order = 1;
         pageOf(p, "a2")->order = 0;
       },
       "A[a2:a2 text.|a1:a1 text.] B[b1:b1 text.]", {}},
      {"chapters reordered here while a chapter is added there",
       [](auto& p) {
         chapterOf(p, "A")->order = 1;
         chapterOf(p, "B")->order = 0;
       },
       [](auto& p) {
         addChapter(p, "C");
         addPage(p, "C", "c1");
       },
       "B[b1:b1 text.] A[a1:a1 text.|a2:a2 text.] C[c1:c1 new.]", {}},
      {"a page moved there and rewritten here: moved, with this side's text",
       [](auto& p) { write(p, "a2", "Rewritten.\n"); }, [](auto& p) { movePage(p, "a2", "B"); },
       "A[a1:a1 text.] B[b1:b1 text.|a2:Rewritten.]", {}},
      {"moved to different chapters on both: this side's move", [](auto& p) { movePage(p, "b1", "A"); },
       [](auto& p) {
         // C has to exist before b1 can go there. b1 ends in A by this side's move, yet C still
         // comes over, empty, and B stays, empty, because neither side deleted it.
         addChapter(p, "C");
         movePage(p, "b1", "C");
       },
       "A[a1:a1 text.|a2:a2 text.|b1:b1 text.] B[] C[]", {}},
      {"a chapter deleted there", none, [](auto& p) { deleteChapter(p, "B"); }, "A[a1:a1 text.|a2:a2 text.]", {}},
      {"a chapter deleted here while its page was written there: it stays",
       [](auto& p) { deleteChapter(p, "B"); }, [](auto& p) { write(p, "b1", "Still here.\n"); },
       "A[a1:a1 text.|a2:a2 text.] B[b1:Still here.]", {}},
      {"a chapter deleted there while a page was added to it here: it stays, with its pages",
       [](auto& p) { addPage(p, "B", "n1"); }, [](auto& p) { deleteChapter(p, "B"); },
       "A[a1:a1 text.|a2:a2 text.] B[b1:b1 text.|n1:n1 new.]", {}},
      {"a chapter deleted there while a page was moved into it here: it stays",
       [](auto& p) { movePage(p, "a2", "B"); }, [](auto& p) { deleteChapter(p, "B"); },
       "A[a1:a1 text.] B[b1:b1 text.|a2:a2 text.]", {}},
      {"a chapter deleted there after its page was moved out here: deleted, the page kept",
       [](auto& p) { movePage(p, "b1", "A"); }, [](auto& p) { deleteChapter(p, "B"); },
       "A[a1:a1 text.|a2:a2 text.|b1:b1 text.]", {}},
      {"a chapter renamed there and deleted here: it stays", [](auto& p) { deleteChapter(p, "B"); },
       [](auto& p) { chapterOf(p, "B")->title = "Bee"; }, "A[a1:a1 text.|a2:a2 text.] Bee[b1:b1 text.]", {}},
      {"a chapter deleted on both sides", [](auto& p) { deleteChapter(p, "B"); },
       [](auto& p) { deleteChapter(p, "B"); }, "A[a1:a1 text.|a2:a2 text.]", {}},
      {"the title and the labels from there", none,
       [](auto& p) {
         // The shape shows neither the title nor the labels, so this row asks that the chapters
         // and pages stay untouched and that a second merge brings nothing. That the title does
         // arrive is checked in the next test.
         p.title = "Renamed";
         p.statusLabels = {StatusLabel{"x", "X", "#ff0000"}};
       },
       kBase, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto base = baseNovel();
    auto mine = copyOf(*base), theirs = copyOf(*base);
    c.mine(*mine);
    c.theirs(*theirs);
    // The merge writes its result into mine and returns what has to be told: whether anything came
    // over, and the texts that gave way to this side's.
    const auto outcome = NovelMerge::merge(*mine, *base, *theirs);
    EXPECT_EQ(shape(*mine), c.expected);
    std::vector<std::string> told;
    for (const auto& other : outcome.otherTexts) told.push_back(other.pageId + ":" + other.content);
    EXPECT_EQ(told, c.otherTexts);
    // What came from there is said; nothing came when the other side changed nothing.
    const bool theirsChanged = !(*theirs == *base);
    // Asked in one direction only: a change there need not bring anything here, as when both sides
    // wrote the same "Same.\n" or deleted the same chapter.
    if (!theirsChanged) {
      EXPECT_FALSE(outcome.changed);
    }
    // Merging again with the result as the base and the same other side changes nothing more.
    auto again = copyOf(*mine);
    // theirs stands for both the base and the other side. Nothing differs between those two, so
    // all that the result has of its own counts as changed here and must stay as it is.
    const auto second = NovelMerge::merge(*again, *theirs, *theirs);
    EXPECT_FALSE(second.changed);
    EXPECT_EQ(shape(*again), shape(*mine));
  }
}

TEST(NovelMerge, KeepsThisSidesRecordsAndTellsWhatCameFromThere) {
  auto base = baseNovel();
  auto mine = copyOf(*base), theirs = copyOf(*base);
  // Taken before the merge, to compare the pointers afterwards: equal ones mean that the merge
  // wrote into the existing records, so whoever holds one sees the new text.
  const auto a1 = pageOf(*mine, "a1");
  const auto chapterA = chapterOf(*mine, "A");
  // Five words. With the two of "a2 text." they make the 7 expected of chapter A, whose count was
  // not set in the base and so has to be worked out anew.
  write(*theirs, "a1", "From there, in three words.\n");
  pageOf(*theirs, "a1")->details.synopsis = "The ferry.";
  addPage(*theirs, "B", "n1");
  theirs->title = "Renamed There";
  const auto outcome = NovelMerge::merge(*mine, *base, *theirs);
  EXPECT_TRUE(outcome.changed);
  EXPECT_EQ(pageOf(*mine, "a1"), a1) << "the same record, changed in place";
  EXPECT_EQ(chapterOf(*mine, "A"), chapterA);
  EXPECT_EQ(a1->details.synopsis, "The ferry.");
  EXPECT_EQ(mine->title, "Renamed There");
  EXPECT_EQ(a1->wordCount, 5);
  EXPECT_EQ(chapterA->wordCount, 5 + 2);
  EXPECT_NE(pageOf(*mine, "n1"), pageOf(*theirs, "n1")) << "a page from there is a copy";
  // a1 was written and n1 added. Chapter A is listed for its page's new text, B for the page it
  // gained.
  EXPECT_EQ(outcome.changedPages, (std::vector<std::string>{"a1", "n1"}));
  EXPECT_EQ(outcome.changedChapters, (std::vector<std::string>{"A", "B"}));
  // The other text of a page both rewrote carries where it was there.
  mine = copyOf(*base);
  theirs = copyOf(*base);
  write(*mine, "b1", "Here.\n");
  write(*theirs, "b1", "There.\n");
  pageOf(*theirs, "b1")->formatting = std::vector<DocumentOperation>{{std::string("There.\n"), {{"bold", true}}}};
  const auto both = NovelMerge::merge(*mine, *base, *theirs);
  ASSERT_EQ(both.otherTexts.size(), 1u);
  EXPECT_EQ(both.otherTexts[0].chapterTitle, "B");
  EXPECT_EQ(both.otherTexts[0].pageTitle, "b1");
  EXPECT_EQ(both.otherTexts[0].formatting.size(), 1u);
  EXPECT_EQ(pageOf(*mine, "b1")->content.value(), "Here.\n");
}

// A comment on a1's text: "a1" (0 to 2) unless told.
PageComment noteOn(const std::string& id, const std::string& text, size_t start = 0, size_t end = 2) {
  PageComment comment;
  comment.id = id;
  comment.text = text;
  // Offsets into the page's text, the end exclusive: 0 to 2 is "a1" in "a1 text.", 3 to 7 is
  // "text".
  comment.start = start;
  comment.end = end;
  comment.createdAt = DateTime::parse("2024-02-01T09:15:00.000");
  return comment;
}

TEST(NovelMerge, APagesCommentsGoWithItsText) {
  using Comments = std::vector<PageComment>;
  auto texts = [](const Comments& comments) {
    std::vector<std::string> told;
    for (const auto& comment : comments)
      told.push_back(comment.id + ":" + comment.text + (comment.resolved ? "+" : ""));
    return told;
  };
  struct Case {
    const char* what;
    Comments base, mine, theirs;
    std::vector<std::string> expected;  // a1's comments after the merge, "id:text", "+" resolved
  };
  const auto k1 = noteOn("k1", "tide?"), k2 = noteOn("k2", "slow", 3, 7);
  // The copies of k1 keep its id, so they stand for the same comment changed, not for new ones.
  auto resolved = k1;
  resolved.resolved = true;
  auto retold = k1;
  retold.text = "which tide?";
  // Where both sides add, k1 from there comes before this side's k2, so the other's comment is not
  // simply appended. A deletion holds against a comment left alone on the other side, but a
  // changed comment holds against a deletion.
  const std::vector<Case> cases = {
      {"added there", {}, {}, {k1}, {"k1:tide?"}},
      {"added on both sides", {}, {k2}, {k1}, {"k1:tide?", "k2:slow"}},
      {"deleted there", {k1, k2}, {k1, k2}, {k2}, {"k2:slow"}},
      {"deleted here, left alone there", {k1}, {}, {k1}, {}},
      {"changed there", {k1}, {k1}, {resolved}, {"k1:tide?+"}},
      {"changed on both: this side's", {k1}, {retold}, {resolved}, {"k1:which tide?"}},
      {"changed here, deleted there: kept", {k1}, {retold}, {}, {"k1:which tide?"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto base = baseNovel();
    pageOf(*base, "a1")->comments = c.base;
    auto mine = copyOf(*base), theirs = copyOf(*base);
    pageOf(*mine, "a1")->comments = c.mine;
    pageOf(*theirs, "a1")->comments = c.theirs;
    const auto outcome = NovelMerge::merge(*mine, *base, *theirs);
    EXPECT_EQ(texts(pageOf(*mine, "a1")->comments), c.expected);
    EXPECT_TRUE(outcome.otherTexts.empty()) << "the words are the same: nothing to keep aside";
    EXPECT_EQ(pageOf(*mine, "a1")->content.value(), "a1 text.\n");
  }

  // Words rewritten on both sides: each side's comments stay on its own words, the other's
  // go with its text to be kept aside.
  auto base = baseNovel();
  auto mine = copyOf(*base), theirs = copyOf(*base);
  write(*mine, "a1", "Here it is.\n");
  // 0 to 4 covers "Here" in this side's text, 0 to 5 "There" in the other's. Put on the wrong
  // text, 0 to 5 would mark "Here ".
  pageOf(*mine, "a1")->comments = {noteOn("mine", "here", 0, 4)};
  write(*theirs, "a1", "There it was.\n");
  pageOf(*theirs, "a1")->comments = {noteOn("theirs", "there", 0, 5)};
  auto outcome = NovelMerge::merge(*mine, *base, *theirs);
  EXPECT_EQ(texts(pageOf(*mine, "a1")->comments), std::vector<std::string>{"mine:here"});
  ASSERT_EQ(outcome.otherTexts.size(), 1u);
  EXPECT_EQ(texts(outcome.otherTexts[0].comments), std::vector<std::string>{"theirs:there"});

  // Words rewritten there, only a comment added here: the words are not taken over under
  // comments made for the others; they are kept aside with theirs.
  mine = copyOf(*base);
  theirs = copyOf(*base);
  // This side's words are unchanged, so by the text alone the other's would be taken. The comment
  // marks 0 to 2, "a1"; over "There it was." the same offsets would mark "Th".
  pageOf(*mine, "a1")->comments = {noteOn("mine", "here")};
  write(*theirs, "a1", "There it was.\n");
  outcome = NovelMerge::merge(*mine, *base, *theirs);
  EXPECT_EQ(pageOf(*mine, "a1")->content.value(), "a1 text.\n");
  EXPECT_EQ(texts(pageOf(*mine, "a1")->comments), std::vector<std::string>{"mine:here"});
  ASSERT_EQ(outcome.otherTexts.size(), 1u);
  EXPECT_EQ(outcome.otherTexts[0].content, "There it was.\n");
}

}  // namespace

TEST(NovelMerge, AVersionCanHaveBeenMadeFromABaseOnlyWhenItKeepsAllOfItNoOlder) {
  const auto at = [](int64_t seconds) { return DateTime::fromMicroseconds(seconds * 1'000'000, true); };
  auto base = baseNovel();
  // The novel, each chapter and each page get 100, so that a case can make one of them older, 50,
  // or newer, 200, and the answer depends on that one alone.
  base->lastModified = at(100);
  for (auto& chapter : base->chapters) {
    chapter->lastModified = at(100);
    for (auto& page : chapter->pages) page->lastModified = at(100);
  }
  struct Case {
    const char* what;
    std::function<void(NovelProject&)> change;
    bool descends;
  };
  const Case cases[] = {
      {"the same", [](NovelProject&) {}, true},
      {"a page rewritten later", [&](NovelProject& n) { pageOf(n, "a1")->lastModified = at(200); }, true},
      {"a page added",
       [&](NovelProject& n) {
         // A copy of a1, so it carries the date 100 and differs by its id. A page the base does
         // not have is no obstacle.
         auto page = std::make_shared<Page>(*pageOf(n, "a1"));
         page->id = "a3";
         chapterOf(n, "A")->pages.push_back(page);
       },
       true},
      {"a page as it was before", [&](NovelProject& n) { pageOf(n, "b1")->lastModified = at(50); }, false},
      {"a page missing", [&](NovelProject& n) { chapterOf(n, "A")->pages.pop_back(); }, false},
      {"a page moved to the other chapter",
       [&](NovelProject& n) {
         // A reference to the chapter's own vector; the pointer is copied to B before pop_back
         // drops it from A. The page counts as kept because it is still somewhere in the novel.
         auto& pages = chapterOf(n, "A")->pages;
         chapterOf(n, "B")->pages.push_back(pages.back());
         pages.pop_back();
       },
       true},
      {"a chapter as it was before", [&](NovelProject& n) { chapterOf(n, "B")->lastModified = at(50); }, false},
      {"a chapter missing", [](NovelProject& n) { n.chapters.pop_back(); }, false},
      {"the novel saved before", [&](NovelProject& n) { n.lastModified = at(50); }, false},
  };
  for (const auto& each : cases) {
    auto later = copyOf(*base);
    each.change(*later);
    EXPECT_EQ(NovelMerge::descendsFrom(*later, *base), each.descends) << each.what;
  }
}
