// ScrivenerReader: a Scrivener project (a .scriv folder) read for importing.
#pragma once

#include "models/imported_book.hpp"
#include "services/import_service.hpp"

#include <string>

namespace plotloom {

class ScrivenerReader {
 public:
  // Throws ImportRefusedError (a line naming the file by shownName, e.g. "“draft.docx”")
  // for what is not a Scrivener project, damaged or empty of text.
  static ImportedBook read(const std::string& path, const std::string& shownName, const ImportProgress& progress);
};

}  // namespace plotloom
