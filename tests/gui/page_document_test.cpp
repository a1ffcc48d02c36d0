// The page document on its own: loading from text and from operations, what makes it dirty, and
// what it tells its listeners.
#include "editing/page_document.hpp"
#include "editing/undo_manager.hpp"
#include "gui_support.hpp"

using namespace plotloom;
using namespace plotloom::test;

namespace {

using Attributes = std::map<std::string, AttributeValue>;

DocumentOperation run(std::string text, Attributes attributes = {}) {
  return DocumentOperation{std::move(text), std::move(attributes)};
}

class PageDocumentTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
    auto page = std::make_shared<Page>();
    page->id = "page";
    page->content = "Plain words here\nand a second line\n";
    _document = PageDocument::create(page);
    _document->signalTextEdited().connect([this] { ++_textEdits; });
    _document->signalFormatEdited().connect([this] { ++_formatEdits; });
  }

  void select(int from, int to) {
    _document->select_range(_document->get_iter_at_offset(from), _document->get_iter_at_offset(to));
  }

  Glib::RefPtr<PageDocument> _document;
  int _textEdits = 0;
  int _formatEdits = 0;
};

TEST_F(PageDocumentTest, OperationsComeBackAsTheyWentInWithTheirFormatting) {
  const std::vector<DocumentOperation> formatted = {
      run("A title"),
      run("\n", {{"header", int64_t(1)}}),
      run("Some "),
      run("bold", {{"bold", true}, {"color", std::string("#ff0000")}}),
      run(" and "),
      run("small", {{"size", std::string("9")}, {"script", std::string("super")}}),
      run("\n", {{"align", std::string("center")}}),
      run("first\nsecond"),
      run("\n\n", {{"list", std::string("bullet")}}),
      run("quoted", {{"italic", true}}),
      run("\n", {{"blockquote", true}, {"indent", int64_t(2)}}),
  };
  _document->loadOperations(formatted);
  EXPECT_EQ(_document->operations(), formatted);
  EXPECT_EQ(_document->plainText(), "A title\nSome bold and small\nfirst\nsecond\n\nquoted\n");
  EXPECT_EQ(_document->wordCount(), 9);
  EXPECT_FALSE(_document->isDirty()) << "loading is no change";
  EXPECT_FALSE(_document->undoManager().canUndo()) << "nor undoable";
  EXPECT_EQ(_textEdits + _formatEdits, 0);

  // What the editor has no format for is left out; the text stays.
  _document->loadOperations({run("odd", {{"bold", std::string("yes")}, {"header", int64_t(9)}, {"size", std::string("huge")},
                                         {"color", std::string("not a colour")}, {"wobble", true}}),
                             DocumentOperation{DocumentEmbed{"image", "x.png"}, {}}, run("\n")});
  EXPECT_EQ(_document->operations(), std::vector<DocumentOperation>{run("odd\n")});
  // A text the buffer cannot hold is shown readable.
  _document->loadOperations({run(std::string("a\0b", 3), {{"bold", true}}), run("\n")});
  EXPECT_EQ(_document->plainText(), "a\u2400b\n");
}

TEST_F(PageDocumentTest, OnlyRealChangesOfTextOrFormatsMakeItDirty) {
  EXPECT_FALSE(_document->isDirty());
  // Looking: caret moves, selections, formats chosen for what is typed next.
  _document->place_cursor(_document->get_iter_at_offset(5));
  select(0, 5);
  _document->place_cursor(_document->get_iter_at_offset(3));
  _document->toggleCharacterFormat("bold");
  EXPECT_FALSE(_document->isDirty());
  EXPECT_EQ(_document->activeFormats(), std::set<std::string>{"bold"});
  EXPECT_EQ(_textEdits + _formatEdits, 0);

  // A format of the text is a change, told once.
  select(0, 5);
  _document->toggleCharacterFormat("italic");
  EXPECT_TRUE(_document->isDirty());
  EXPECT_EQ(_formatEdits, 1);
  EXPECT_EQ(_textEdits, 0);
  _document->markSaved();
  EXPECT_FALSE(_document->isDirty());

  // Typed text takes the chosen formats as part of the typing: one text edit, no format edit.
  _document->place_cursor(_document->get_iter_at_offset(16));
  _document->toggleCharacterFormat("underline");
  _document->begin_user_action();
  _document->insert_at_cursor("!");
  _document->end_user_action();
  EXPECT_EQ(_textEdits, 1);
  EXPECT_EQ(_formatEdits, 1);
  EXPECT_TRUE(_document->isDirty());
  EXPECT_EQ(_document->operations()[2], run("!", {{"underline", true}}));

  // Several edits as one: one notification, one undo step.
  _document->markSaved();
  _document->beginEdit();
  _document->insert_at_cursor(" more");
  _document->insert_at_cursor(" words");
  _document->endEdit();
  EXPECT_EQ(_textEdits, 2);
  _document->undo();
  EXPECT_EQ(_document->plainText(), "Plain words here!\nand a second line\n");
  EXPECT_GT(_textEdits, 2) << "an undo is a change too";
}

}  // namespace
