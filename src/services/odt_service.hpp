// OdtService: writes a chapter as an OpenDocument Text package.
#pragma once

#include "core/task.hpp"
#include "models/document_operation.hpp"
#include "models/export_options.hpp"
#include "models/page_comment.hpp"

#include <string>
#include <utility>
#include <vector>

namespace plotloom {

class OdtService {
 public:
  // A chapter of a manuscript: its title and its pages' runs in order, and each page's comments
  // (by the page's place; none for a page beyond the list).
  struct OdtChapter {
    std::string title;
    std::vector<std::vector<DocumentOperation>> pages;
    std::vector<std::vector<PageComment>> comments = {};
  };

  // Writes the package for `operations` to `path`, creating or replacing the file atomically.
  static Task<void> saveToFile(std::string path, std::vector<DocumentOperation> operations);

  // The package's bytes: "mimetype" stored first, then the manifest, metadata and content.
  static std::string _encodePackage(const std::vector<DocumentOperation>& operations);

  // The complete "content.xml": one paragraph per line of text, character formatting as spans.
  static std::string _deltaToOdtContent(const std::vector<DocumentOperation>& operations);

  // A chapter's file: its pages in order, each starting on a new page, with their formatting.
  // The encoding runs on a worker thread; the file is replaced atomically.
  static Task<void> saveChapter(std::string path, std::vector<std::vector<DocumentOperation>> pages);

  // The "content.xml" of a chapter: each page's lines as paragraphs (headings as headings, lists
  // as lists) whose formats are automatic styles of the document, so that any word processor
  // shows them; every page after the first starts on a new page.
  static std::string _chapterContent(const std::vector<std::vector<DocumentOperation>>& pages);
  // What the first page of a manuscript names: the book, and when they are set the author and
  // the lines that say how to reach them; a standard manuscript's also its rough length. A
  // constructor rather than braces: see the note on aggregates in core/task.hpp.
  struct TitlePage {
    explicit TitlePage(std::string title, std::string author = "", std::vector<std::string> contact = {},
                       std::string wordCount = "")
        : title(std::move(title)),
          author(std::move(author)),
          contact(std::move(contact)),
          wordCount(std::move(wordCount)) {}
    std::string title;
    std::string author;
    std::vector<std::string> contact;
    std::string wordCount;  // "about 87,000 words"
  };
  // The whole book as one document: the title page (unless options.titlePage is off), each
  // chapter a heading on a new page, its pages in order with their formatting (their headings
  // one level below the chapter's), run on, each on a new page or with the separator centred
  // between them, as options.pages says. As a book, the title and headings take the styles
  // document's named styles ("Title", "Heading 1" for chapters, "Heading 2" to "Heading 4" for
  // the pages' headings), so that word processors see them as headings. A standard manuscript
  // (options.standardManuscript) sets everything in the one size; its title page has the author
  // and the contact lines at the top left, the word count at the top right, the title about
  // halfway down with "by" the author below; pages that run on are scenes, a "#" centred
  // between them. A page's comments are annotations over their words (their text and the time
  // they were made), which word processors show in the margin.
  static std::string _manuscriptContent(const TitlePage& front, const std::vector<OdtChapter>& chapters,
                                        const ExportOptions& options);
  // The styles document of a manuscript: the defaults of every paragraph and the page, and for a
  // book the named styles of the title page and the headings, each level its own size (24, 20,
  // 18, 16 and 14 pt), Heading 1 on a new page; a standard manuscript (12 pt, double-spaced,
  // first-line indents, a header with the author, the title and the page number) when
  // `standard`.
  static std::string _manuscriptStyles(const TitlePage& front, bool standard);
  // A ZIP file of these entries, in this order (stored, or compressed with deflate).
  struct PackageEntry {
    std::string name;
    std::string_view data;
    bool compress;
  };
  static std::string _zipEntries(const std::vector<PackageEntry>& entries);
  // The package around a "content.xml" (and a "styles.xml" when one is given).
  static std::string _packageOf(const std::string& content, const std::string& styles = "");
};

}  // namespace plotloom
