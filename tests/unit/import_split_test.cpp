// How a document becomes chapters and pages, for each choice of the split.
#include "import_support.hpp"
#include "models/page.hpp"
#include "services/import_service.hpp"

#include <gtest/gtest.h>

namespace plotloom {
namespace {

using test::describe;
using test::documentOf;
using Chapters = ImportSplit::Chapters;
using Pages = ImportSplit::Pages;

// The title matters beyond the book's name: words before the first chapter go into a chapter named
// after it, hence the "Book: Page 1" lines below. The format is fixed, as these tests vary only
// the content and the split.
ImportSource sourceOf(ImportedDocument document, std::string title = "Book") {
  ImportSource source;
  source.format = ImportFormat::kMarkdown;
  source.content = std::move(document);
  source.title = std::move(title);
  return source;
}

// The one document holds every mark that a split can act on: three heading levels, a scene
// separator, a page break and a "PART II" line. Each case shows which marks become borders and
// which stay as text.
TEST(ImportSplit, EachChoiceOverOneDocument) {
  const ImportSource source = sourceOf(documentOf({
      "p The Storm Book",
      "h1 Chapter One",
      "p Rain fell.",
      "p ***",
      "p Wind rose.",
      "h2 Night",
      "p Dark came.",
      "h3 Deep",
      "p Deeper.",
      "break",
      "h1 Chapter Two",
      "p Part of me stayed.",
      "p PART II",
      "p Moon.",
  }));
  // The last chapter is the same for every choice by headings or page breaks, where "PART II" is
  // just a paragraph. Only the split by chapter lines cuts there, so its cases spell the ending
  // out.
  const std::string two = "Chapter Two: Page 1 | Part of me stayed. / PART II / Moon.";
  struct Case {
    Chapters chapters;
    Pages pages;
    std::vector<std::string> book;
  };
  // Heading levels count from the chapter's own: "h3 Deep" is #2 under a heading 1 chapter and #1
  // under a heading 2 chapter. Chapter 1 between page breaks opens with plain words, so nothing is
  // taken off and "h1 Chapter One" stays #1. The "***" line disappears only where scene separators
  // divide pages; otherwise it is kept as text.
  const std::vector<Case> cases = {
      {Chapters::kHeading1, Pages::kSceneSeparators,
       {"Book: Page 1 | The Storm Book", "Chapter One: Page 1 | Rain fell.",
        "Chapter One: Page 2 | Wind rose. / #1 Night / Dark came. / #2 Deep / Deeper.", two}},
      {Chapters::kHeading1, Pages::kNextHeading,
       {"Book: Page 1 | The Storm Book", "Chapter One: Page 1 | Rain fell. / *** / Wind rose.",
        "Chapter One: Night | #1 Night / Dark came. / #2 Deep / Deeper.", two}},
      {Chapters::kHeading1, Pages::kNone,
       {"Book: Page 1 | The Storm Book",
        "Chapter One: Page 1 | Rain fell. / *** / Wind rose. / #1 Night / Dark came. / #2 Deep / Deeper.", two}},
      // A heading above the chapters' makes a chapter of the words under it, if there are any.
      {Chapters::kHeading2, Pages::kSceneSeparators,
       {"Book: Page 1 | The Storm Book", "Chapter One: Page 1 | Rain fell.", "Chapter One: Page 2 | Wind rose.",
        "Night: Page 1 | Dark came. / #1 Deep / Deeper.", two}},
      {Chapters::kHeading2, Pages::kNextHeading,
       {"Book: Page 1 | The Storm Book", "Chapter One: Page 1 | Rain fell. / *** / Wind rose.",
        "Night: Page 1 | Dark came.", "Night: Deep | #1 Deep / Deeper.", two}},
      // Between page breaks a heading that opens the chapter is its title; else "Chapter N".
      {Chapters::kPageBreaks, Pages::kSceneSeparators,
       {"Chapter 1: Page 1 | The Storm Book / #1 Chapter One / Rain fell.",
        "Chapter 1: Page 2 | Wind rose. / #2 Night / Dark came. / #3 Deep / Deeper.", two}},
      {Chapters::kPageBreaks, Pages::kNextHeading,
       {"Chapter 1: Page 1 | The Storm Book",
        "Chapter 1: Chapter One | #1 Chapter One / Rain fell. / *** / Wind rose. / #2 Night / Dark came. / #3 Deep / "
        "Deeper.",
        two}},
      {Chapters::kPageBreaks, Pages::kNone,
       {"Chapter 1: Page 1 | The Storm Book / #1 Chapter One / Rain fell. / *** / Wind rose. / #2 Night / Dark came. "
        "/ #3 Deep / Deeper.",
        two}},
      {Chapters::kChapterLines, Pages::kSceneSeparators,
       {"Book: Page 1 | The Storm Book", "Chapter One: Page 1 | Rain fell.",
        "Chapter One: Page 2 | Wind rose. / #1 Night / Dark came. / #2 Deep / Deeper.",
        "Chapter Two: Page 1 | Part of me stayed.", "PART II: Page 1 | Moon."}},
      {Chapters::kChapterLines, Pages::kNextHeading,
       {"Book: Page 1 | The Storm Book", "Chapter One: Page 1 | Rain fell. / *** / Wind rose.",
        "Chapter One: Night | #1 Night / Dark came. / #2 Deep / Deeper.", "Chapter Two: Page 1 | Part of me stayed.",
        "PART II: Page 1 | Moon."}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(testing::Message() << "chapters " << int(each.chapters) << ", pages " << int(each.pages));
    const ImportedBook book = ImportService::split(source, ImportSplit{each.chapters, each.pages});
    EXPECT_EQ(describe(book), each.book);
    // The first heading comes after a paragraph, so no split takes it for the book's title and the
    // source's own title stands.
    EXPECT_EQ(book.title, "Book");
  }
}

// Cases with {} use the default split, which by their results starts chapters at heading 1 and
// pages at scene separators.
TEST(ImportSplit, TitlesAndEmptyParts) {
  struct Case {
    const char* name;
    std::vector<std::string> paragraphs;
    ImportSplit split;
    std::string title;
    std::vector<std::string> book;
  };
  // A chapter heading with nothing under it still makes a chapter with one empty page ("Two"),
  // while blank front matter, repeated separators and repeated page breaks make nothing. In "deep
  // headings", h5 under an h1 chapter would be level 4 and is held at 3.
  const std::vector<Case> cases = {
      {"the heading above the chapters, first, is the book's title",
       {"h1 My Novel", "h2 One", "p Words.", "h2 Two"},
       {Chapters::kHeading2, Pages::kSceneSeparators},
       "My Novel",
       {"One: Page 1 | Words.", "Two: Page 1 | "}},
      {"a front matter without words is no chapter",
       {"p  ", "h1 One", "p Words."},
       {},
       "Book",
       {"One: Page 1 | Words."}},
      {"no chapter heading: one chapter named as the book",
       {"p Just words.", "p #", "p More."},
       {},
       "Book",
       {"Book: Page 1 | Just words.", "Book: Page 2 | More."}},
      {"separators in a row make no empty page",
       {"h1 One", "p a", "p * * *", "p \u00A7", "p b", "p ***"},
       {},
       "Book",
       {"One: Page 1 | a", "One: Page 2 | b"}},
      {"deep headings are the editor's deepest",
       {"h1 One", "h5 Deep", "p a"},
       {},
       "Book",
       {"One: Page 1 | #3 Deep / a"}},
      {"blank lines at a page's ends go, inside stay",
       {"h1 One", "p ", "p a", "p ", "p b", "p "},
       {},
       "Book",
       {"One: Page 1 | a /  / b"}},
      {"two page breaks in a row make no chapter",
       {"p a", "break", "break", "p b"},
       {Chapters::kPageBreaks, Pages::kNone},
       "Book",
       {"Chapter 1: Page 1 | a", "Chapter 2: Page 1 | b"}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const ImportedBook book = ImportService::split(sourceOf(documentOf(each.paragraphs)), each.split);
    EXPECT_EQ(book.title, each.title);
    EXPECT_EQ(describe(book), each.book);
  }
}

// A chapter line needs a capitalised "Chapter" or "Part" and then a number, as digits, a word or a
// Roman numeral; a title may follow. "Part of me stayed." has no number, and the long sentence
// stays text although it opens with "Chapter 3".
TEST(ImportSplit, ChapterLines) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Chapter 12", true},
      {"CHAPTER TWELVE: The Flood", true},
      {"Chapter Twenty-One", true},
      {"Part II", true},
      {"Part One. The Sea", true},
      {"Chapter xiv", true},
      {"Part of me stayed.", false},
      {"Chapters", false},
      {"chapter 1", false},
      {"Chapter 3 was where it all began, and everything that followed came from it, she thought.", false},
  };
  for (const auto& [line, starts] : cases) {
    SCOPED_TRACE(line);
    // The paragraph before the line always makes a first chapter. A line that starts one therefore
    // gives two chapters, the second titled with the whole line, and any other line leaves one.
    const ImportedBook book =
        ImportService::split(sourceOf(documentOf({"p Before.", "p " + line, "p After."})),
                             ImportSplit{Chapters::kChapterLines, Pages::kNone});
    EXPECT_EQ(book.chapters.size(), starts ? 2u : 1u);
    if (starts) EXPECT_EQ(book.chapters[1].title, line);
  }
}

TEST(ImportSplit, PagesHoldRunsAsAPageHoldsFormatting) {
  ImportedDocument document;
  // Adds to the document declared above; with only runs given, it makes a plain text paragraph.
  auto paragraph = [&](std::vector<DocumentOperation> runs, DocumentAttributes formats = {},
                       ImportedParagraph::Kind kind = ImportedParagraph::Kind::kText, int level = 0) {
    document.paragraphs.push_back(ImportedParagraph{kind, level, std::move(runs), std::move(formats)});
  };
  // The chapter's heading survives only as its title: neither its text nor its centring appears in
  // the page's runs below.
  paragraph({{"One", {}}}, {{"align", std::string("center")}}, ImportedParagraph::Kind::kHeading, 1);
  paragraph({{"It was ", {}}, {"dark", {{"bold", true}}}, {".", {}}});
  paragraph({{"an item", {}}}, {{"list", std::string("bullet")}});
  paragraph({{"A part", {}}}, {{"align", std::string("center")}}, ImportedParagraph::Kind::kHeading, 2);
  const ImportedBook book = ImportService::split(sourceOf(document), ImportSplit());
  ASSERT_EQ(book.chapters.size(), 1u);
  ASSERT_EQ(book.chapters[0].pages.size(), 1u);
  const auto& page = book.chapters[0].pages[0];
  // Neighbouring runs without formats are joined across lines, so "." and its line end and "an
  // item" become one run. A line end with formats stands alone. The heading 2 becomes header 1
  // under its heading 1 chapter and keeps its alignment.
  const std::vector<DocumentOperation> runs = {
      {"It was ", {}},
      {"dark", {{"bold", true}}},
      {".\nan item", {}},
      {"\n", {{"list", std::string("bullet")}}},
      {"A part", {}},
      {"\n", {{"align", std::string("center")}, {"header", int64_t(1)}}},
  };
  EXPECT_EQ(page.runs, runs);
  // Three words, two in the item and two in the heading; the chapter title "One" is not counted.
  EXPECT_EQ(page.words, 7);
  EXPECT_TRUE(Page::isFormattingFor(page.runs, "It was dark.\nan item\nA part\n"));
}

// A source that already holds a book has its own chapters, pages and synopses, so split must
// return it unchanged. The split passed here would rearrange a document, which shows that it is
// ignored.
TEST(ImportSplit, ABookOfItsOwnComesAsItIs) {
  ImportedBook own;
  own.title = "Project";
  own.chapters.push_back({"Draft", {{"Scene", {{"Words.\n", {}}}, "a synopsis", 1}}});
  ImportSource source;
  source.format = ImportFormat::kScrivener;
  // Copied rather than moved, because `own` is compared with the result below.
  source.content = own;
  source.title = "Project";
  EXPECT_EQ(ImportService::split(source, ImportSplit{Chapters::kPageBreaks, Pages::kNone}), own);
}

}  // namespace
}  // namespace plotloom
