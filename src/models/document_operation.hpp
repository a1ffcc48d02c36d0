// DocumentOperation: one insert of the editor's rich-text document (text or an embedded object).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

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

}  // namespace plotloom
