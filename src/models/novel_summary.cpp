// NovelSummary: what the list of novels shows of one, read from its manifest without its pages.
#include "models/novel_summary.hpp"

#include "core/errors.hpp"
#include "core/json_reader.hpp"

namespace plotloom {

std::shared_ptr<NovelSummary> NovelSummary::fromJsonString(std::string_view text) {
  // A parser of its own, which gives its buffers back at once: the list reads many manifests on
  // many threads, and a parser kept per thread would keep the largest manifest's size on each.
  simdjson::dom::parser parser;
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
