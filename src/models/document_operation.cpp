// DocumentOperation: one insert of the editor's rich-text document (text or an embedded object).
#include "models/document_operation.hpp"

#include <cctype>

namespace plotloom {

// Cuts a document's runs into lines and reads typed values out of attribute maps. linesOf walks
// the operations in order, so one text may span several lines and one line may gather several
// runs. Its lines point into the operations passed in, which must outlive them unchanged. The
// attribute readers treat a value of another type as if it were absent.
std::vector<DocumentLine> linesOf(const std::vector<DocumentOperation>& operations) {
  static const DocumentAttributes kNone;
  std::vector<DocumentLine> lines(1);
  for (const auto& operation : operations) {
    const std::string* text = operation.text();
    if (!text) continue;
    std::string_view rest = *text;
    for (;;) {
      auto lineEnd = rest.find('\n');
      std::string_view piece = rest.substr(0, lineEnd);
      if (!piece.empty()) lines.back().runs.emplace_back(std::string(piece), &operation.attributes);
      if (lineEnd == std::string_view::npos) break;
      // The operation that holds the "\n" gives the line its paragraph formats: after a plain
      // "ab", a "\n" with attributes formats the whole line "ab".
      lines.back().paragraph = &operation.attributes;
      lines.emplace_back();
      rest.remove_prefix(lineEnd + 1);
    }
  }
  // "ab\n" leaves an empty second line, dropped here; "ab\n\n" keeps one blank line. An empty
  // document keeps its single line.
  if (lines.size() > 1 && lines.back().runs.empty()) lines.pop_back();
  for (auto& line : lines)
    if (!line.paragraph) line.paragraph = &kNone;
  return lines;
}

const std::string* stringAttribute(const DocumentAttributes& attributes, const char* key) {
  auto found = attributes.find(key);
  return found == attributes.end() ? nullptr : std::get_if<std::string>(&found->second);
}

bool flagAttribute(const DocumentAttributes& attributes, const char* key) {
  auto found = attributes.find(key);
  if (found == attributes.end()) return false;
  const bool* flag = std::get_if<bool>(&found->second);
  return flag && *flag;
}

int64_t levelAttribute(const DocumentAttributes& attributes, const char* key, int64_t low, int64_t high) {
  auto found = attributes.find(key);
  if (found == attributes.end()) return 0;
  // No conversion: a level held as the double 2.0 gives 0, the same answer as an absent one.
  const int64_t* level = std::get_if<int64_t>(&found->second);
  return level && *level >= low && *level <= high ? *level : 0;
}

std::optional<std::string> colourAttribute(const DocumentAttributes& attributes, const char* key) {
  const std::string* value = stringAttribute(attributes, key);
  if (!value || value->size() != 7 || (*value)[0] != '#') return std::nullopt;
  for (char c : value->substr(1))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return *value;
}

}  // namespace plotloom
