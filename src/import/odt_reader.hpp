// OdtReader: an OpenDocument text read into an ImportedDocument.
#pragma once

#include "import/import_limits.hpp"
#include "import/import_progress.hpp"
#include "import/import_refused_error.hpp"
#include "models/imported_book.hpp"

#include <cstdint>
#include <string>

namespace plotloom {

// Reads content.xml once, in order, with the named styles of styles.xml and the automatic ones of
// content.xml: headings by their outline level, bullet and numbered lists by their list styles,
// alignment, block quotes (the "Quotations" style, or a paragraph indented on both sides), bold,
// italic, underline and strikethrough, spaces, tabs, line and page breaks. Frames, tables, notes
// and comments are counted as left out. Blocking work for a worker thread.
class OdtReader {
 public:
  // Throws ImportRefusedError, naming the file by `shownName`, for a file that is not an
  // OpenDocument text, a damaged one, one that unpacks to more than `maxInflated` bytes, or one
  // without text.
  static ImportedDocument read(const std::string& path, const std::string& shownName, const ImportProgress& progress,
                               uint64_t maxInflated = kMaxImportedBytes);
};

}  // namespace plotloom
