// RtfReader: the paragraphs of an RTF text, with the character and paragraph formats the editor
// has.
#pragma once

#include "models/imported_book.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plotloom {

// Reads RTF at the level of its tokens: groups, control words and text. Destinations that hold no
// body text (font and colour tables, style sheets, document information, pictures, footnotes,
// annotations, field instructions) are skipped; pictures, footnotes, annotations and tables are
// counted in `leftOut` ("images", "footnotes", "comments", "tables"). A field gives its result
// text. Bold, italic, underline and strikethrough come along as the editor's character formats,
// alignment and lists (told by their list text: a bullet or a number) as paragraph formats; a line
// break ends the paragraph as \par does, and a page break is a kPageBreak paragraph.
class RtfReader {
 public:
  // Deeper than this, nesting serves no text: it is an attack on the reader's stack.
  static constexpr int kMaxDepth = 1000;
  // A chapter's text is a few megabytes; pictures written as hex make a text larger, never this.
  static constexpr size_t kMaxBytes = size_t{256} << 20;

  // Throws ImportRefusedError, naming the text by `shownName` ("“The Storm”"), for bytes that are
  // not RTF, that nest deeper than kMaxDepth or that are larger than kMaxBytes.
  static std::vector<ImportedParagraph> read(std::string_view rtf, const std::string& shownName,
                                             ImportLeftOut& leftOut);
};

}  // namespace plotloom
