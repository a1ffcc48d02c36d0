// Page: the unit of writing; its plain text lives in the record itself.
#include "models/page.hpp"

#include "core/json_reader.hpp"
#include "core/json_writer.hpp"

namespace plotloom {

void Page::toJson(JsonWriter& out) const {
  out.beginObject();
  out.key("id").string(id);
  out.key("title").string(title);
  out.key("content").string(content);
  out.key("wordCount").integer(wordCount);
  out.key("lastModified").dateTime(lastModified);
  out.key("order").integer(order);
  out.endObject();
}

std::shared_ptr<Page> Page::fromJson(const simdjson::dom::object& object) {
  JsonObjectReader in(object);
  auto page = std::make_shared<Page>();
  page->id = in.requiredString("id");
  page->title = in.requiredString("title");
  page->content = in.optionalString("content", "");
  page->wordCount = in.optionalInteger("wordCount", 0);
  page->lastModified = in.requiredDateTime("lastModified");
  page->order = in.optionalInteger("order", 0);
  return page;
}

}  // namespace plotloom
