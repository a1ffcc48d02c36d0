// HtmlReader: a web page or an e-book's XHTML file as paragraphs, read as a browser shows it.
#pragma once

#include "models/imported_book.hpp"

#include <libxml/tree.h>

#include <cstdint>
#include <string>

namespace plotloom {

class ImportProgress;

// Blocking: called on a worker thread. Headings h1–h6 become headings of their level; paragraphs,
// list items, block quotes and preformatted text become paragraphs with their formats; a line
// break ends a paragraph; a rule is a scene separator ("***"); a page break asked for in a
// style attribute is one. Text is collapsed as a browser collapses it (all of it kept inside
// <pre>). Images, tables (their text comes along) and notes are counted as left out.
class HtmlReader {
 public:
  // Refuses (ImportRefusedError naming the file by `shownName`) a page that holds no text.
  static ImportedDocument read(const std::string& path, const std::string& shownName,
                               const ImportProgress& progress);

  // Notes are counted once for the whole document, however many bodies it has: as their
  // references where there are any (the notes themselves may sit in another file), else as the
  // notes found.
  struct Notes {
    int64_t references = 0;
    int64_t bodies = 0;
  };
  // Appends the paragraphs of an HTML or XHTML `body` (or any element holding blocks) to `into`,
  // counting what cannot come along in its leftOut and the notes in `notes`.
  static void readBody(const xmlNode* body, ImportedDocument& into, Notes& notes);
  // Once after the document's last body: counts `notes` into its leftOut and drops a page break
  // that would end it.
  static void finish(const Notes& notes, ImportedDocument& into);
  // Ends the document's current part with a page break, unless nothing comes before it or a
  // break already does.
  static void pageBreak(ImportedDocument& into);
  // Whether any paragraph has text other than white space.
  static bool hasText(const ImportedDocument& document);
  // The text with every run of white space one space and none at either end, as a title shows.
  static std::string collapsed(const std::string& text);
};

}  // namespace plotloom
