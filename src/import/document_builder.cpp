/*
 * Gathers a document's paragraphs in reading order, with at most one open at a time. begin() opens
 * it, text() fills it, and push() moves it into the document and leaves an empty one with the same
 * kind and formats, which is how breaks carry on. On the way push() notes the title page by index,
 * and finish() decides whether those paragraphs become the document's title. finish() moves the
 * document out, so it has to be the last call.
 */
#include "import/document_builder.hpp"

#include "import/import_refused_error.hpp"

namespace plotloom {

namespace {

// The search goes byte by byte, and a no-break space is the two bytes C2 A0 in UTF-8. A letter
// such as "à" (C3 A0) still counts as text, since C3 is not in the set.
bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\u00a0") == std::string_view::npos; }

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

void DocumentBuilder::begin(ImportedParagraph::Kind kind, int level, DocumentAttributes paragraph, Role role) {
  if (_isOpen) end();
  _open.kind = kind;
  _open.level = level;
  _open.paragraph = std::move(paragraph);
  _open.runs.clear();
  _isOpen = true;
  _continued = false;
  _role = role;
}

void DocumentBuilder::text(std::string_view text, const DocumentAttributes& formats) {
  if (text.empty() || !_isOpen) return;
  if (!_open.runs.empty() && _open.runs.back().attributes == formats) {
    std::get<std::string>(_open.runs.back().insert).append(text);
    return;
  }
  _open.runs.push_back(DocumentOperation{std::string(text), formats});
}

void DocumentBuilder::push() {
  bool hasText = false;
  for (const auto& run : _open.runs)
    if (const std::string* text = run.text(); text && !blank(*text)) hasText = true;
  const size_t at = _document.paragraphs.size();
  // Page breaks and blank lines take an index too: with the title at 0 and a break at 1, a
  // subtitle at 2 is not 0 + 1 and stays ordinary text.
  if (_role == Role::kTitle && !_anyText && hasText) _title = at;
  if (_role == Role::kSubtitle && hasText && _title && *_title + 1 == at) _subtitle = at;
  _anyText = _anyText || hasText;
  ImportedParagraph next{_open.kind, _open.level, {}, _open.paragraph};
  _document.paragraphs.push_back(std::move(_open));
  _open = std::move(next);
}

void DocumentBuilder::lineBreak() {
  if (!_isOpen) return;
  push();
  _continued = false;
}

void DocumentBuilder::pageBreak() {
  if (_isOpen && !_open.runs.empty()) push();
  // Lets end() drop the rest of the paragraph if nothing follows the break; after lineBreak() an
  // empty rest is kept as a blank line.
  _continued = _isOpen;
  auto& paragraphs = _document.paragraphs;
  if (paragraphs.empty() || paragraphs.back().kind == ImportedParagraph::Kind::kPageBreak) return;
  paragraphs.push_back(ImportedParagraph{ImportedParagraph::Kind::kPageBreak, 0, {}, {}});
}

void DocumentBuilder::end() {
  if (!_isOpen) return;
  if (!_continued || !_open.runs.empty()) push();
  _isOpen = false;
  _continued = false;
}

ImportedDocument DocumentBuilder::finish(std::string metadataTitle, const std::string& shownName) {
  end();
  auto& paragraphs = _document.paragraphs;
  while (!paragraphs.empty() && paragraphs.back().kind == ImportedParagraph::Kind::kPageBreak) paragraphs.pop_back();
  if (!_anyText) throw ImportRefusedError(shownName + " has no text to import.");
  metadataTitle = std::string(trimmed(metadataTitle));
  if (_title) {
    const std::string text(trimmed(paragraphs[*_title].text()));
    // A title paragraph that says something else than the metadata stays a heading of the text.
    if (metadataTitle.empty() || metadataTitle == text) {
      metadataTitle = text;
      const auto first = paragraphs.begin() + static_cast<std::ptrdiff_t>(*_title);
      // The index still holds here, because paragraphs are appended at the end and only trailing
      // page breaks have been removed.
      paragraphs.erase(first, first + (_subtitle ? 2 : 1));
      while (!paragraphs.empty() && paragraphs.front().kind == ImportedParagraph::Kind::kPageBreak)
        paragraphs.erase(paragraphs.begin());
    }
  }
  _document.title = std::move(metadataTitle);
  return std::move(_document);
}

}  // namespace plotloom
