// DocumentBuilder: the paragraphs of an ImportedDocument gathered as a reader walks its file.
#pragma once

#include "import/import_progress.hpp"
#include "import/import_refused_error.hpp"
#include "models/imported_book.hpp"

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>

namespace plotloom {

// Character formats as one level of a style hierarchy sets them (or explicitly unsets them), laid
// over each other from the document's defaults to the run.
struct CharacterToggles {
  std::optional<bool> bold, italic, underline, strike;

  void over(const CharacterToggles& other) {
    if (other.bold) bold = other.bold;
    if (other.italic) italic = other.italic;
    if (other.underline) underline = other.underline;
    if (other.strike) strike = other.strike;
  }
  // As the editor names them.
  DocumentAttributes attributes() const {
    DocumentAttributes out;
    if (bold.value_or(false)) out.emplace("bold", true);
    if (italic.value_or(false)) out.emplace("italic", true);
    if (underline.value_or(false)) out.emplace("underline", true);
    if (strike.value_or(false)) out.emplace("strike", true);
    return out;
  }
};

// What the word-processor readers share: runs of equal formats merged as they come, a soft line
// break made the end of one paragraph and the start of another with the same formats, page breaks
// never first, last or twice in a row, and a leading title paragraph taken as the title.
class DocumentBuilder {
 public:
  // What a paragraph's style says of it: the first paragraph in the "Title" style, ahead of any other
  // text, is the document's title rather than a paragraph of it, and one in "Subtitle" right after
  // it (the author's line) belongs to that title page too.
  enum class Role { kText, kTitle, kSubtitle };

  // Starts a paragraph.
  void begin(ImportedParagraph::Kind kind, int level, DocumentAttributes paragraph, Role role = Role::kText);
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
  Role _role = Role::kText;
  bool _anyText = false;    // a paragraph before this one had text
  std::optional<size_t> _title;
  std::optional<size_t> _subtitle;
};

// Hands each child of `parent` to `walker.block`, telling `progress` how far it is (from 30 %, the
// parts read, to 100 %) every so many blocks.
template <typename Walker>
void walkBlocks(const xmlNode* parent, Walker& walker, const ImportProgress& progress) {
  if (!parent) return;
  size_t count = 0;
  for (const xmlNode* c = parent->children; c; c = c->next) ++count;
  size_t done = 0;
  for (const xmlNode* c = parent->children; c; c = c->next) {
    walker.block(c);
    if (++done % 512 == 0) progress.step(0.3 + 0.7 * static_cast<double>(done) / static_cast<double>(count));
  }
}

}  // namespace plotloom
