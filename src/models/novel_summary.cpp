// NovelSummary: what the list of novels shows of one, read from its manifest without its pages.
#include "models/novel_summary.hpp"

#include "core/errors.hpp"
#include "core/json_reader.hpp"

namespace plotloom {

std::shared_ptr<NovelSummary> NovelSummary::fromJsonString(std::string_view text) {
  // One parser per thread keeps its buffers from one manifest to the next.
  thread_local simdjson::dom::parser parser;
  auto object = JsonObjectReader::parseObject(parser, text);
  return withFormatContext("project", [&] {
    JsonObjectReader in(object);
    auto summary = std::make_shared<NovelSummary>();
    summary->id = in.requiredString("id");
    summary->title = in.requiredString("title");
    summary->path = in.requiredString("path");
    summary->chapterCount = in.requiredArray("chapters").size();
    summary->lastModified = in.requiredDateTime("lastModified");
    summary->createdAt = in.requiredDateTime("createdAt");
    return summary;
  });
}

}  // namespace plotloom
