// DocumentOperation: one insert of the editor's rich-text document (text or an embedded object).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plotloom {

// An embedded object, such as an image: its kind and its data (for an image, its source).
struct DocumentEmbed {
  std::string type;
  std::string data;
  bool operator==(const DocumentEmbed&) const = default;
};

using AttributeValue = std::variant<bool, int64_t, double, std::string>;

// The document is a list of these: a text run (or an embed) with its formatting attributes,
// such as "bold" → true or "color" → "#ff0000". An absent attribute means unformatted.
struct DocumentOperation {
  std::variant<std::string, DocumentEmbed> insert;
  std::map<std::string, AttributeValue> attributes;

  const std::string* text() const { return std::get_if<std::string>(&insert); }
  bool operator==(const DocumentOperation&) const = default;
};

using DocumentAttributes = std::map<std::string, AttributeValue>;

// One line of a document: its runs of text with their character formats, and the paragraph
// formats its line end carries. The attributes point into the operations the lines came from.
struct DocumentLine {
  std::vector<std::pair<std::string, const DocumentAttributes*>> runs;
  const DocumentAttributes* paragraph = nullptr;  // never null in a result of linesOf
};

// The lines of a document. The line end that ends every page closes its last line: nothing
// follows it. Embeds are skipped.
std::vector<DocumentLine> linesOf(const std::vector<DocumentOperation>& operations);

// Readers of attributes: the value when it is there with that type (and, for numbers, in range).
const std::string* stringAttribute(const DocumentAttributes& attributes, const char* key);
bool flagAttribute(const DocumentAttributes& attributes, const char* key);
int64_t levelAttribute(const DocumentAttributes& attributes, const char* key, int64_t low, int64_t high);
// A colour as the editor writes it ("#rrggbb"), or nothing.
std::optional<std::string> colourAttribute(const DocumentAttributes& attributes, const char* key);

}  // namespace plotloom
