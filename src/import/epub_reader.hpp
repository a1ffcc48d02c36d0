// EpubReader: an e-book's text, file by file in its reading order.
#pragma once

#include "models/imported_book.hpp"

#include <cstdint>
#include <string>

namespace plotloom {

class ImportProgress;

// Blocking: called on a worker thread. The package's spine, in order, each XHTML file read as
// HtmlReader reads a page, a page break between files; the title from the metadata. A file that
// only repeats the book's title and authors (a title page) and the table of contents kept out of
// the reading order are passed over.
class EpubReader {
 public:
  // Refuses (ImportRefusedError naming the file by `shownName`) what is no EPUB (a zip without
  // the EPUB mimetype), a damaged package, a package naming a part outside itself, XML that
  // declares entities, one that inflates beyond kMaxImportedBytes, a book with no
  // text.
  static ImportedDocument read(const std::string& path, const std::string& shownName,
                               const ImportProgress& progress);
  // The same with a cap of `maxInflated` bytes.
  static ImportedDocument read(const std::string& path, const std::string& shownName,
                               const ImportProgress& progress, uint64_t maxInflated);
};

}  // namespace plotloom
