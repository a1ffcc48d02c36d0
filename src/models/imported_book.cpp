// ImportedDocument and ImportedBook: words written elsewhere, on their way into a novel.
#include "models/imported_book.hpp"

namespace plotloom {

std::string ImportedParagraph::text() const {
  std::string text;
  for (const auto& run : runs)
    if (const std::string* piece = run.text()) text += *piece;
  return text;
}

}  // namespace plotloom
