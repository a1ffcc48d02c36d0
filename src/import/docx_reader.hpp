// DocxReader: a Word document read for importing.
#pragma once

#include "models/imported_book.hpp"
#include "services/import_service.hpp"

#include <string>

namespace plotloom {

class DocxReader {
 public:
  // Throws ImportRefusedError (a line naming the file by shownName, e.g. "“draft.docx”")
  // for what is not a Word document, damaged or empty of text.
  static ImportedDocument read(const std::string& path, const std::string& shownName, const ImportProgress& progress);
};

}  // namespace plotloom
