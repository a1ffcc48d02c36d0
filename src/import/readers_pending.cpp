// The readers of the formats still to come: each refuses, so that the rest of the import is whole.
#include "import/epub_reader.hpp"
#include "import/html_reader.hpp"
#include "import/scrivener_reader.hpp"

namespace plotloom {

namespace {

[[noreturn]] void notYet(const std::string& shownName, const char* kind) {
  throw ImportRefusedError(shownName + " cannot be imported: reading " + kind + " is not yet built.");
}

}  // namespace

ImportedDocument HtmlReader::read(const std::string&, const std::string& shownName, const ImportProgress&) {
  notYet(shownName, "HTML");
}

ImportedDocument EpubReader::read(const std::string&, const std::string& shownName, const ImportProgress&) {
  notYet(shownName, "EPUB books");
}

ImportedBook ScrivenerReader::read(const std::string&, const std::string& shownName, const ImportProgress&) {
  notYet(shownName, "Scrivener projects");
}

}  // namespace plotloom
