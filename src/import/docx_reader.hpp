// DocxReader: a Word document (Office Open XML) read into an ImportedDocument.
#pragma once

#include "import/import_limits.hpp"
#include "import/import_progress.hpp"
#include "import/import_refused_error.hpp"
#include "models/imported_book.hpp"

#include <cstdint>
#include <string>

namespace plotloom {

// Reads word/document.xml once, in order, with what word/styles.xml and word/numbering.xml say of
// its styles and lists: headings (by outline level or by the names "Heading N" and "Title"),
// bullet and numbered lists, alignment, block quotes, bold, italic, underline and strikethrough,
// tabs, line and page breaks. Tables, pictures, notes and comments are counted as left out.
// Blocking work for a worker thread.
class DocxReader {
 public:
  // Throws ImportRefusedError, naming the file by `shownName`, for a file that is not a Word
  // document, a damaged one, one that unpacks to more than `maxInflated` bytes, or one without
  // text.
  static ImportedDocument read(const std::string& path, const std::string& shownName, const ImportProgress& progress,
                               uint64_t maxInflated = kMaxImportedBytes);
};

}  // namespace plotloom
