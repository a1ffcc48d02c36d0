// MarkdownReader: a Markdown manuscript read for importing, through cmark.
#pragma once

#include "import/import_progress.hpp"
#include "import/import_refused_error.hpp"
#include "models/imported_book.hpp"

#include <string>
#include <string_view>

namespace plotloom {

// CommonMark as cmark reads it: headings, emphasis and strong emphasis (italic, bold), lists,
// block quotes; "~~text~~" struck through as the usual extension has it; a thematic break
// ("***", "---") and an empty heading ("#") are scene separators; a hard line break ends the
// paragraph; task items ("- [ ]", "- [x]") are the editor's checklist; images are left out and
// counted; HTML comes along as its text, but for the inline tags of the formats the editor has
// (<u>, <s>, <b>, <i> and their kin). A title in a YAML front matter block is the document's
// title.
class MarkdownReader {
 public:
  // Throws ImportRefusedError (a line naming the file by shownName, e.g. "“draft.md”") for what
  // is not text, or empty of it.
  static ImportedDocument read(const std::string& path, const std::string& shownName, const ImportProgress& progress);
  // The same from the text itself (UTF-8; bytes that are not are read as U+FFFD).
  static ImportedDocument parse(std::string_view text, const ImportProgress& progress);
};

}  // namespace plotloom
