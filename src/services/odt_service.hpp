// OdtService: writes a chapter as an OpenDocument Text package.
#pragma once

#include "core/task.hpp"
#include "models/document_operation.hpp"

#include <string>
#include <vector>

namespace plotloom {

class OdtService {
 public:
  // A chapter of a manuscript: its title and its pages' runs in order.
  struct OdtChapter {
    std::string title;
    std::vector<std::vector<DocumentOperation>> pages;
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
  // The whole book as one document: the title, each chapter a heading on a new page, its pages
  // in order with their formatting (their headings one level below the chapter's).
  static std::string _manuscriptContent(const std::string& title, const std::vector<OdtChapter>& chapters);
  // The styles document of a manuscript: the defaults of every paragraph and the page; a
  // standard manuscript (12 pt, double-spaced, first-line indents, a header with the title and
  // the page number) when `standard`.
  static std::string _manuscriptStyles(const std::string& title, bool standard);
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
