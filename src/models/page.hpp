// Page: the unit of writing; its plain text lives in the record itself.
#pragma once

#include "core/date_time.hpp"
#include "models/document_operation.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace simdjson::dom {
class object;
}

namespace plotloom {

class JsonWriter;

class Page {
 public:
  std::string id;
  std::string title;
  std::string content;  // plain text, lines separated by "\n"
  int64_t wordCount = 0;
  DateTime lastModified;
  int64_t order = 0;  // position among the chapter's pages
  // The text with its formatting, as runs whose texts together are `content`; empty for a page
  // without any formatting. Written after "order" as "formatting" only when there is some.
  std::vector<DocumentOperation> formatting;

  // Whether any run carries an attribute.
  static bool hasFormatting(const std::vector<DocumentOperation>& runs);
  // The runs' texts one after the other (embeds add nothing).
  static std::string textOf(const std::vector<DocumentOperation>& runs);

  // Writes the page object, members in their fixed order.
  void toJson(JsonWriter& out) const;
  // Reads a page object; throws FormatError naming the member that breaks the rules.
  static std::shared_ptr<Page> fromJson(const simdjson::dom::object& object);

  bool operator==(const Page&) const = default;
};

}  // namespace plotloom
