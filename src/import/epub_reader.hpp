// EpubReader: an EPUB book read for importing.
#pragma once

#include "models/imported_book.hpp"
#include "services/import_service.hpp"

#include <string>

namespace plotloom {

class EpubReader {
 public:
  // Throws ImportRefusedError (a line naming the file by shownName, e.g. "“draft.docx”")
  // for what is not an EPUB book, damaged or empty of text.
  static ImportedDocument read(const std::string& path, const std::string& shownName, const ImportProgress& progress);
};

}  // namespace plotloom
