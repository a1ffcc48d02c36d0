// TextReader: a plain-text manuscript read for importing.
#pragma once

#include "import/import_progress.hpp"
#include "import/import_refused_error.hpp"
#include "models/imported_book.hpp"

#include <string>

namespace plotloom {

// Each line is a paragraph (a manuscript written in a text editor has one per line); blank lines
// only space them and are left out; a form feed is a page break. "Chapter 1" lines stay text:
// the split decides whether they begin chapters.
class TextReader {
 public:
  // Throws ImportRefusedError (a line naming the file by shownName, e.g. "“draft.txt”")
  // for what is not text, or empty of it.
  static ImportedDocument read(const std::string& path, const std::string& shownName, const ImportProgress& progress);

  // The file's bytes as UTF-8 text: a byte order mark dropped, text that is not UTF-8 read as
  // Windows-1252 (what older editors on other systems save). Refuses bytes that are not text
  // (a NUL byte, or neither encoding), naming the file as `what` (e.g. "“draft.txt” is not a
  // text file.").
  static std::string decode(std::string bytes, const std::string& refusal);
  // Whether the bytes can be text at all, as decode would take them.
  static bool looksLikeText(std::string_view bytes);
  // The whole file, refusing one that cannot be read or is larger than the import's cap.
  static std::string readBytes(const std::string& path, const std::string& shownName);
};

}  // namespace plotloom
