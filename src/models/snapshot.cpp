// Snapshot: a page's text and formatting as they were at one moment, kept beside the manifest.
#include "models/snapshot.hpp"

#include "core/errors.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "models/page.hpp"

#include <simdjson.h>

#include <utility>

namespace plotloom {

namespace {

// Writes a snapshot as JSON and reads it back, with the page part left to Page in both directions.
// toJson fills a temporary Page from the flat page fields and lets it write itself, while fromJson
// reads the snapshot's own members, then has Page::fromJson parse "page" and moves the results
// back into those fields. The string forms wrap these two with a writer or a parser. This table
// serves both directions, so a stored name that is changed here is refused when an older file is
// read.
constexpr std::pair<Snapshot::Reason, std::string_view> kReasonNames[] = {
    {Snapshot::Reason::kManual, "manual"},
    {Snapshot::Reason::kBeforeReplaceAll, "before-replace-all"},
    {Snapshot::Reason::kBeforeRestore, "before-restore"},
    {Snapshot::Reason::kPageDeleted, "page-deleted"},
    {Snapshot::Reason::kChapterDeleted, "chapter-deleted"},
};

}  // namespace

std::string_view Snapshot::nameOf(Reason reason) {
  for (const auto& [known, name] : kReasonNames)
    if (known == reason) return name;
  // Reached for a value with no row in the table. It would be written as "manual" and read back as
  // kManual, so a new reason needs its row.
  return "manual";
}

// The match is exact: "page-deleted" is found, "Page-Deleted" gives nothing, which fromJson turns
// into a FormatError.
std::optional<Snapshot::Reason> Snapshot::reasonNamed(std::string_view name) {
  for (const auto& [reason, known] : kReasonNames)
    if (known == name) return reason;
  return std::nullopt;
}

void Snapshot::toJson(JsonWriter& out) const {
  // The page part goes through the page's own writer, so it is written exactly like a page.
  Page page;
  // A field left out of this copy would be written with Page's default value. The list mirrors the
  // moves at the end of fromJson, so the two change together.
  page.id = pageId;
  page.title = pageTitle;
  page.content = content;
  page.wordCount = wordCount;
  page.lastModified = pageLastModified;
  page.order = pageOrder;
  page.formatting = formatting;
  page.details = details;
  page.comments = comments;

  out.beginObject();
  out.key("id").string(id);
  out.key("takenAt").dateTime(takenAt);
  out.key("reason").string(nameOf(reason));
  out.key("name").string(name);
  out.key("chapterId").string(chapterId);
  out.key("chapterTitle").string(chapterTitle);
  out.key("chapterOrder").integer(chapterOrder);
  out.key("page");
  page.toJson(out);
  out.endObject();
}

std::string Snapshot::toJsonString() const {
  // A size estimate: the text, a sixteenth more for escapes and 256 for the other members. 16000
  // bytes of content give 17256.
  JsonWriter out(256 + content.size() + content.size() / 16);
  toJson(out);
  return out.take();
}

std::shared_ptr<Snapshot> Snapshot::fromJson(const simdjson::dom::object& object) {
  JsonObjectReader in(object);
  auto snapshot = std::make_shared<Snapshot>();
  snapshot->id = in.requiredString("id");
  snapshot->takenAt = in.requiredDateTime("takenAt");
  const std::string reason = in.requiredString("reason");
  auto known = reasonNamed(reason);
  if (!known) throw FormatError("member \"reason\" must name a known reason, not \"" + reason + "\"");
  snapshot->reason = *known;
  // These four may be absent and then read as empty or 0, unlike the id, time and reason above.
  snapshot->name = in.optionalString("name", "");
  snapshot->chapterId = in.optionalString("chapterId", "");
  snapshot->chapterTitle = in.optionalString("chapterTitle", "");
  snapshot->chapterOrder = in.optionalInteger("chapterOrder", 0);

  auto member = in.member("page");
  if (!member) throw FormatError("required member \"page\" is missing");
  // Tested before the conversion below, which would otherwise fail with simdjson's own error
  // instead of a FormatError.
  if (!member->is_object())
    throw FormatError("member \"page\" must be an object, not " + JsonObjectReader::describe(*member));
  auto page =
      withFormatContext("member \"page\"", [&] { return Page::fromJson(simdjson::dom::object(*member)); });
  snapshot->pageId = std::move(page->id);
  snapshot->pageTitle = std::move(page->title);
  snapshot->content = std::move(page->content);
  snapshot->formatting = std::move(page->formatting);
  snapshot->details = std::move(page->details);
  snapshot->comments = std::move(page->comments);
  snapshot->wordCount = page->wordCount;
  snapshot->pageLastModified = page->lastModified;
  snapshot->pageOrder = page->order;
  return snapshot;
}

std::shared_ptr<Snapshot> Snapshot::fromJsonString(std::string_view text) {
  simdjson::dom::parser parser;
  // The parser owns the memory that the object points into, so it has to live until fromJson has
  // copied what it needs.
  auto object = JsonObjectReader::parseObject(parser, text);
  return fromJson(object);
}

}  // namespace plotloom
