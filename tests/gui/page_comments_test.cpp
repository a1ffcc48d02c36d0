// Comments in the page document: their words kept in step with every edit, undo and redo
// included, and their highlight a mark that never becomes a format.
#include "editing/editor_tags.hpp"
#include "editing/page_document.hpp"
#include "editing/undo_manager.hpp"
#include "gui_support.hpp"

using namespace plotloom;
using namespace plotloom::test;

namespace {

// "The tide came in fast.", the comment on "came in" (9 to 16).
constexpr const char* kText = "The tide came in fast.\n";

// One step of a test, as plain data for the case tables. Offsets count characters of the buffer at
// the moment the step runs, so later steps must allow for what earlier ones added or removed. Undo
// and redo use none of the other fields.
struct Edit {
  enum Kind { kInsert, kErase, kBackspace, kDelete, kUndo, kRedo } kind;
  int at = 0;
  int to = 0;  // kErase: the end
  const char* text = "";
};

Edit insert(int at, const char* text) {
  return {Edit::kInsert, at, 0, text};
}
// The end is exclusive: `erase(9, 16)` removes the seven characters of "came in".
Edit erase(int from, int to) {
  return {Edit::kErase, from, to};
}
// A key press each: Backspace before `at`, Delete after it.
Edit backspace(int at) {
  return {Edit::kBackspace, at};
}
Edit del(int at) {
  return {Edit::kDelete, at};
}
const Edit kUndo{Edit::kUndo};
const Edit kRedo{Edit::kRedo};

// `start` and `end` are bytes of `content`, not characters. The tests find the comment again by
// its id, "k1".
std::shared_ptr<Page> pageWithComment(const std::string& content, size_t start, size_t end) {
  auto page = std::make_shared<Page>();
  page->id = "page";
  page->content = content;
  PageComment comment;
  comment.id = "k1";
  comment.text = "too slow?";
  comment.createdAt = DateTime::parse("2024-02-01T09:15:00.000");
  comment.start = start;
  comment.end = end;
  page->comments = {comment};
  return page;
}

// As the view makes them: each edit one user action.
void apply(PageDocument& document, const Edit& edit) {
  // Makes a new iterator for each use, because a change to a GTK text buffer invalidates the ones
  // made before it.
  auto at = [&](int offset) { return document.get_iter_at_offset(offset); };
  switch (edit.kind) {
    case Edit::kInsert:
      document.begin_user_action();
      document.insert(at(edit.at), edit.text);
      document.end_user_action();
      break;
    case Edit::kErase:
      document.begin_user_action();
      document.erase(at(edit.at), at(edit.to));
      document.end_user_action();
      break;
    case Edit::kBackspace:
      document.place_cursor(at(edit.at));
      // An interactive backspace opens its own user action inside GTK, so unlike the other edits
      // it isn't wrapped in one here.
      document.backspace(document.get_insert()->get_iter(), true, true);
      break;
    case Edit::kDelete:
      document.place_cursor(at(edit.at));
      document.begin_user_action();
      // Removes the character after the cursor, so `at` has to lie before the end of the text.
      document.erase(at(edit.at), at(edit.at + 1));
      document.end_user_action();
      break;
    case Edit::kUndo: document.undo(); break;
    case Edit::kRedo: document.redo(); break;
  }
}

// The highlighted stretches of the text, as [from, to) buffer offsets.
std::vector<std::pair<int, int>> highlighted(PageDocument& document) {
  std::vector<std::pair<int, int>> runs;
  auto tag = document.get_tag_table()->lookup(EditorTags::kComment);
  if (!tag) return runs;
  for (auto at = document.begin(); !at.is_end(); at.forward_char()) {
    if (!at.has_tag(tag)) continue;
    // The end is exclusive, so a run that ends at this offset touches this character and is
    // lengthened; a gap begins a new run.
    if (!runs.empty() && runs.back().second == at.get_offset())
      ++runs.back().second;
    else
      runs.emplace_back(at.get_offset(), at.get_offset() + 1);
  }
  return runs;
}

class PageCommentsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
  }
};

}  // namespace

TEST_F(PageCommentsTest, TheWordsFollowEveryEditUndoAndRedoIncluded) {
  struct Case {
    const char* what;
    std::vector<Edit> edits;
    size_t start, end;  // bytes of the text once saved
  };
  // Text typed at either edge stays out of the comment, and only typing strictly inside widens it.
  // Deleting 5 to 11 moves the start to 5 and the end from 16 to 10. Once collapsed, a comment
  // takes in no new text, but undo has to give it back its old range. In the last case two undos
  // bring back seven Backspaces, so one step of the history can cover several key presses.
  const Case cases[] = {
      {"typed before", {insert(4, "high ")}, 14, 21},
      {"typed at the start: stays outside", {insert(9, "X")}, 10, 17},
      {"typed inside: joins", {insert(12, "XY")}, 9, 18},
      {"typed at the end: stays outside", {insert(16, "X")}, 9, 16},
      {"typed after", {insert(20, "X")}, 9, 16},
      {"deleted across the start", {erase(5, 11)}, 5, 10},
      {"deleted across the end", {erase(14, 19)}, 9, 14},
      {"the words deleted: stays where they were", {erase(9, 16)}, 9, 9},
      {"deleted with more around", {erase(4, 20)}, 4, 4},
      {"typed where its words were: stays collapsed", {erase(9, 16), insert(9, "new")}, 9, 9},
      {"deleted, undone", {erase(4, 20), kUndo}, 9, 16},
      {"deleted, undone, redone", {erase(9, 16), kUndo, kRedo}, 9, 9},
      {"deleted, undone, redone, undone", {erase(4, 20), kUndo, kRedo, kUndo}, 9, 16},
      {"typed inside, undone, redone", {insert(12, "XY"), kUndo, kRedo}, 9, 18},
      {"typed at the start, undone", {insert(9, "abc"), kUndo}, 9, 16},
      {"Backspace over the end", {backspace(17), backspace(16), backspace(15), backspace(14)}, 9, 13},
      {"Backspace over the end, undone",
       {backspace(17), backspace(16), backspace(15), backspace(14), kUndo, kUndo, kUndo},
       9, 16},
      {"Delete over the start, undone", {del(8), del(8), del(8), kUndo, kUndo}, 9, 16},
      {"Backspace over all its words, undone",
       {backspace(16), backspace(15), backspace(14), backspace(13), backspace(12), backspace(11), backspace(10),
        kUndo, kUndo},
       9, 16},
  };
  for (const auto& c : cases) {
    // Every case gets a new document, so no text, range or undo history carries over.
    auto document = PageDocument::create(pageWithComment(kText, 9, 16));
    for (const auto& edit : c.edits) apply(*document.get(), edit);
    auto comments = document->comments();
    ASSERT_EQ(comments.size(), 1u) << c.what;
    EXPECT_EQ(comments[0].start, c.start) << c.what << ": " << document->plainText();
    EXPECT_EQ(comments[0].end, c.end) << c.what << ": " << document->plainText();
    EXPECT_TRUE(comments[0].fitsIn(document->plainText())) << c.what;
    // The highlight lies over the words, and only there.
    std::vector<std::pair<int, int>> words;
    // A collapsed comment has no words and so expects no highlight. The byte range can be compared
    // with buffer offsets directly because the text is plain ASCII.
    if (c.start < c.end) words.emplace_back(int(c.start), int(c.end));
    EXPECT_EQ(highlighted(*document.get()), words) << c.what;
  }
}

TEST_F(PageCommentsTest, RangesAreBytesOfTheTextWhateverItsCharacters) {
  // "Été " is 6 bytes and 4 characters: the comment on "came".
  auto document = PageDocument::create(pageWithComment("\u00c9t\u00e9 came in\n", 6, 10));
  Gtk::TextIter start, end;
  ASSERT_TRUE(document->commentBounds("k1", start, end));
  EXPECT_EQ(start.get_offset(), 4);
  EXPECT_EQ(end.get_offset(), 8);
  // The new letter is one character but two bytes, so the saved range moves from 6 to 8, not to 7.
  document->insert(document->begin(), "\u00fc");
  const auto comments = document->comments();
  EXPECT_EQ(comments[0].start, 8u);
  EXPECT_EQ(comments[0].end, 12u);
  EXPECT_EQ(document->plainText().substr(8, 4), "came");
}

TEST_F(PageCommentsTest, AddingChangingAndRemovingIsAChangeToSaveButNeverAFormatNorAStep) {
  auto page = std::make_shared<Page>();
  page->id = "page";
  page->content = "Check the tide tables.\n";
  auto document = PageDocument::create(page);
  int edits = 0, textEdits = 0, formatEdits = 0;
  // Three separate counters show which kind of change the document reports: a change to a comment
  // must raise the first and leave the other two alone.
  document->signalCommentsEdited().connect([&] { ++edits; });
  document->signalTextEdited().connect([&] { ++textEdits; });
  document->signalFormatEdited().connect([&] { ++formatEdits; });

  // Characters 10 to 14 are the word "tide".
  const auto id = document->addComment(document->get_iter_at_offset(10), document->get_iter_at_offset(14), "tides?");
  EXPECT_FALSE(id.empty());
  EXPECT_TRUE(document->isDirty());
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(textEdits + formatEdits, 0);
  EXPECT_FALSE(document->undoManager().canUndo()) << "no step of the history";
  EXPECT_EQ(highlighted(*document.get()), (std::vector<std::pair<int, int>>{{10, 14}}));
  // The highlight is no format: not in the operations, not taken by what is typed in the words.
  EXPECT_FALSE(Page::hasFormatting(document->operations()));
  EXPECT_TRUE(PageDocument::formatNamesAt(document->get_iter_at_offset(11)).empty());
  document->place_cursor(document->get_iter_at_offset(12));
  EXPECT_TRUE(document->activeFormats().empty());
  document->begin_user_action();
  document->insert_at_cursor("d");
  document->end_user_action();
  EXPECT_FALSE(Page::hasFormatting(document->operations()));
  document->undo();
  // The letter was typed inside the words and so took on the highlight. A single undo has to empty
  // the history, which it would not if the highlighting had been recorded as a step of its own.
  EXPECT_FALSE(document->undoManager().canUndo()) << "the highlight of the typed letter was no step";
  // Its words copied elsewhere are not its words.
  document->insert(document->end(), document->get_iter_at_offset(10), document->get_iter_at_offset(14));
  EXPECT_EQ(highlighted(*document.get()), (std::vector<std::pair<int, int>>{{10, 14}}));
  document->undo();
  // Replacing across it keeps formats only.
  document->replaceRanges({TextMatch{10, 4}}, "moon");
  EXPECT_FALSE(Page::hasFormatting(document->operations()));

  // Clears the unsaved state left by the edits above, so that `isDirty` below can only come from
  // the two changes to the comment.
  document->markSaved();
  EXPECT_TRUE(document->setCommentText(id, "check tides"));
  EXPECT_TRUE(document->setCommentResolved(id, true));
  EXPECT_TRUE(document->isDirty());
  // One for adding, one for the text and one for resolving: the typing, undoing, copying and
  // replacing in between did not count as changes to a comment.
  EXPECT_EQ(edits, 3);
  EXPECT_TRUE(highlighted(*document.get()).empty()) << "a resolved comment is shown fainter";
  const auto saved = document->comments();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].text, "check tides");
  EXPECT_TRUE(saved[0].resolved);
  EXPECT_EQ(saved[0].start, 10u);
  EXPECT_EQ(saved[0].end, 14u);

  // Made again from the page it was saved to, it is where it was.
  page->comments = saved;
  page->content = document->plainText();
  auto reopened = PageDocument::create(page);
  EXPECT_EQ(reopened->comments(), saved);
  EXPECT_FALSE(reopened->isDirty());

  EXPECT_TRUE(document->removeComment(id));
  // Removing it a second time returns false and is not signalled, which is why the count at the
  // end is 4 and not 5.
  EXPECT_FALSE(document->removeComment(id));
  EXPECT_TRUE(document->comments().empty());
  auto resolvedTag = document->get_tag_table()->lookup(EditorTags::kResolvedComment);
  // The comment was resolved when it was removed, so it is the resolved tag that has to be gone;
  // offset 11 lies inside its former words.
  EXPECT_FALSE(document->get_iter_at_offset(11).has_tag(resolvedTag));
  EXPECT_EQ(edits, 4);
}
