// ImportedDocument and ImportedBook: words written elsewhere, on their way into a new novel or the
// open one. A reader turns a file into an ImportedDocument (its paragraphs in order, each with
// its character formats, and the breaks and headings the split looks at); the split turns that
// into an ImportedBook (chapters of titled pages, each page's runs in the editor's formatting).
// A format whose structure is explicit (a project of another tool) is read straight into an
// ImportedBook.
#pragma once

#include "models/document_operation.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace plotloom {

// One paragraph of a document read from another program's file.
struct ImportedParagraph {
  enum class Kind {
    kText,       // a paragraph of prose (a scene separator such as "***" is one too: the split tells)
    kHeading,    // a heading of `level`
    kPageBreak,  // a hard page break (or the start of another part of a package, such as an
                 // EPUB's next file), with no text
  };
  Kind kind = Kind::kText;
  int level = 0;  // kHeading: 1 to 6
  // The paragraph's text with its character formats ("bold", "italic", "underline", "strike",
  // as the editor names them), no line end: the split adds it. The editor knows only line ends,
  // so a reader makes a soft line break inside a paragraph the end of one with the same formats.
  std::vector<DocumentOperation> runs;
  // The paragraph's own formats, as the editor's line ends carry them: "align" ("center",
  // "right", "justify"), "list" ("bullet", "ordered"), "blockquote" (true). A heading's level is
  // `level`, not an attribute here: the split decides which headings stay headings ("header").
  DocumentAttributes paragraph;

  // The runs' texts one after the other.
  std::string text() const;
  bool operator==(const ImportedParagraph&) const = default;
};

// What a reader could not bring along, counted by kind: "images", "footnotes", "tables",
// "comments" (and "texts" for a project's missing texts, named in `missing`).
struct ImportLeftOut {
  std::map<std::string, int64_t> counts;
  std::vector<std::string> missing;  // names of parts that were not there (a project's texts)
  bool operator==(const ImportLeftOut&) const = default;
};

struct ImportedDocument {
  std::string title;  // the document's own title (its metadata), or "" to take the file's name
  std::vector<ImportedParagraph> paragraphs;
  ImportLeftOut leftOut;
  bool operator==(const ImportedDocument&) const = default;
};

// A story note found beside the book (a project's research texts).
struct ImportedNote {
  std::string name;
  std::string text;  // plain, paragraphs separated by "\n"
  bool operator==(const ImportedNote&) const = default;
};

struct ImportedBook {
  struct Page {
    std::string title;
    // The page's text with its formatting, as a page's `formatting` holds it: runs whose texts
    // together are the page's content, every line (the last included) ended by "\n", paragraph
    // formats on the line ends.
    std::vector<DocumentOperation> runs;
    std::string synopsis;  // "" for none
    int64_t words = 0;
    bool operator==(const Page&) const = default;
  };
  struct Chapter {
    std::string title;
    std::vector<Page> pages;
    bool operator==(const Chapter&) const = default;
  };
  std::string title;
  std::vector<Chapter> chapters;
  std::vector<ImportedNote> notes;
  ImportLeftOut leftOut;
  bool operator==(const ImportedBook&) const = default;
};

// How a document is split into chapters and pages, chosen in the preview (and on the command
// line) before anything is made.
struct ImportSplit {
  enum class Chapters {
    kHeading1,      // at level-1 headings (the default)
    kHeading2,      // at level-2 headings
    kPageBreaks,    // at page breaks
    kChapterLines,  // at lines that read "Chapter …", "CHAPTER …" or "Part …"
  };
  enum class Pages {
    kSceneSeparators,  // at a line of "***", "* * *", "#" or "§" (the default)
    kNextHeading,      // at headings one level below the chapters' (level 2 under level 1, …)
    kNone,             // a chapter is one page
  };
  Chapters chapters = Chapters::kHeading1;
  Pages pages = Pages::kSceneSeparators;
  bool operator==(const ImportSplit&) const = default;
};

}  // namespace plotloom
