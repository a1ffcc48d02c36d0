// DocumentBuilder: the paragraphs of an ImportedDocument gathered as a reader walks its file.
#pragma once

#include "models/imported_book.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace plotloom {

// What the word-processor readers share: runs of equal formats merged as they come, a soft line
// break made the end of one paragraph and the start of another with the same formats, page breaks
// never first, last or twice in a row, and a leading title paragraph taken as the title.
class DocumentBuilder {
 public:
  // Starts a paragraph. `titleStyle`: the paragraph is in the document's "Title" style; the first
  // one, ahead of any other text, is the document's title rather than a paragraph of it.
  void begin(ImportedParagraph::Kind kind, int level, DocumentAttributes paragraph, bool titleStyle = false);
  // Text of the open paragraph with its character formats.
  void text(std::string_view text, const DocumentAttributes& formats);
  // A line break inside the paragraph: it ends there and another with the same formats begins.
  void lineBreak();
  // A hard page break: ends the open paragraph (when it has text) and goes on after the break.
  void pageBreak();
  // Ends the open paragraph; an empty one is a blank line, unless a break already ended it.
  void end();
  void leaveOut(const char* kind) { ++_document.leftOut.counts[kind]; }

  // The document, titled `metadataTitle` (or by its leading title paragraph, when the metadata has
  // none). An ImportRefusedError naming `shownName` when no paragraph has any text.
  ImportedDocument finish(std::string metadataTitle, const std::string& shownName);

 private:
  void push();

  ImportedDocument _document;
  ImportedParagraph _open;
  bool _isOpen = false;
  bool _continued = false;  // the open paragraph is what follows a break
  bool _titleStyle = false;
  bool _anyText = false;    // a paragraph before this one had text
  std::optional<size_t> _title;
};

}  // namespace plotloom
