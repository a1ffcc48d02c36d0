// NovelDetails: who wrote a novel and how to reach them, kept beside its manifest.
#include "models/novel_details.hpp"

#include "core/errors.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/text.hpp"

#include <simdjson.h>

namespace plotloom {

std::string NovelDetails::authorName() const {
  return std::string(trimWhiteSpace(author));
}

std::vector<std::string> NovelDetails::contactLines() const {
  return nonBlankLines(contact);
}

std::string NovelDetails::toJsonString() const {
  JsonWriter out(32 + author.size() + contact.size());
  out.beginObject();
  out.key("version").integer(kVersion);
  if (!author.empty()) out.key("author").string(author);
  if (!contact.empty()) out.key("contact").string(contact);
  out.endObject();
  return out.take();
}

NovelDetails NovelDetails::fromJsonString(std::string_view text) {
  simdjson::dom::parser parser;
  JsonObjectReader in(JsonObjectReader::parseObject(parser, text));
  in.requiredVersion();  // a later one's members are passed over
  return NovelDetails(in.optionalString("author", ""), in.optionalString("contact", ""));
}

}  // namespace plotloom
