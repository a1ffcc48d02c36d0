// ScrivenerReader: a Scrivener 3 project (a ".scriv" folder) read straight into a book.
#pragma once

#include "models/imported_book.hpp"

#include <cstddef>
#include <string>

namespace plotloom {

class ImportProgress;

// The folder holds the binder (a ".scrivx" XML file) and, per text, Files/Data/<UUID>/content.rtf
// with its synopsis beside it in synopsis.txt. The Draft folder makes the chapters: each folder
// (or text with texts below it) directly in the Draft is a chapter of the pages below it, in
// binder order, deeper folders flattened into it; its own text, when it has words, is its first
// page. A text directly in the Draft with nothing below it is a chapter of its own, of that one
// page. Titles are the binder's, synopses the pages' synopses. The texts of every other folder at
// the top (the Research folder, and those a writer adds beside it) become story notes; the Trash
// is left out. A text whose file is not there is named in leftOut.missing ("Part One / The
// Storm") and counted as "texts"; the others come along.
class ScrivenerReader {
 public:
  // The binder of a long novel is a few megabytes.
  static constexpr size_t kMaxProjectFileBytes = size_t{64} << 20;
  static constexpr size_t kMaxSynopsisBytes = size_t{1} << 20;

  // `path` is the ".scriv" folder; `shownName` names it in refusals ("“Novel.scriv”"). Throws
  // ImportRefusedError for a folder without a binder or a Draft folder, a damaged binder (or one
  // that declares entities), a text that is not RTF or nests too deep, and a Draft without words;
  // GlibError for a file that is there but cannot be read, and once `progress` is cancelled.
  static ImportedBook read(const std::string& path, const std::string& shownName,
                           const ImportProgress& progress);
};

}  // namespace plotloom
