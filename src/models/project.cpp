// NovelProject and Chapter: a novel's records and the manifest's JSON form.
#include "models/project.hpp"

#include "core/errors.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"

namespace plotloom {

namespace {

template <typename T>
bool equalRecords(const std::vector<std::shared_ptr<T>>& a, const std::vector<std::shared_ptr<T>>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return x == y || (x && y && *x == *y); });
}

// "chapter 2 (id "…")": which record of a list broke the rules.
std::string describeElement(std::string_view what, size_t index, const simdjson::dom::object& object) {
  std::string where = std::string(what) + " " + std::to_string(index);
  std::string_view id;
  if (object.at_key("id").get(id) == simdjson::SUCCESS) {
    where += " (id ";
    JsonWriter::appendString(where, id);
    where += ')';
  }
  return where;
}

}  // namespace

void Chapter::toJson(JsonWriter& out) const {
  out.beginObject();
  out.key("id").string(id);
  out.key("title").string(title);
  out.key("fileName").string(fileName);
  out.key("pages").beginArray();
  for (const auto& page : pages) page->toJson(out);
  out.endArray();
  out.key("wordCount").integer(wordCount);
  out.key("lastModified").dateTime(lastModified);
  out.key("order").integer(order);
  out.endObject();
}

std::shared_ptr<Chapter> Chapter::fromJson(const simdjson::dom::object& object) {
  JsonObjectReader in(object);
  auto chapter = std::make_shared<Chapter>();
  chapter->id = in.requiredString("id");
  chapter->title = in.requiredString("title");
  chapter->fileName = in.requiredString("fileName");
  if (auto pages = in.optionalArray("pages")) {
    size_t index = 0;
    for (auto element : *pages) {
      auto pageObject = requireObjectElement(element, "page", index);
      chapter->pages.push_back(withFormatContext(describeElement("page", index, pageObject),
                                                 [&] { return Page::fromJson(pageObject); }));
      ++index;
    }
  }
  chapter->wordCount = in.optionalInteger("wordCount", 0);
  chapter->lastModified = in.requiredDateTime("lastModified");
  chapter->order = in.optionalInteger("order", 0);
  return chapter;
}

bool Chapter::operator==(const Chapter& other) const {
  return id == other.id && title == other.title && fileName == other.fileName &&
         equalRecords(pages, other.pages) && wordCount == other.wordCount &&
         lastModified == other.lastModified && order == other.order;
}

NovelProject::NovelProject(std::string id, std::string title, std::string path,
                           std::vector<std::shared_ptr<Chapter>> chapters,
                           std::optional<DateTime> lastModified, std::optional<DateTime> createdAt)
    : id(std::move(id)),
      title(std::move(title)),
      path(std::move(path)),
      chapters(std::move(chapters)),
      lastModified(lastModified ? *lastModified : DateTime::now()),
      createdAt(createdAt ? *createdAt : DateTime::now()) {}

void NovelProject::toJson(JsonWriter& out) const {
  out.beginObject();
  out.key("id").string(id);
  out.key("title").string(title);
  out.key("path").string(path);
  out.key("chapters").beginArray();
  for (const auto& chapter : chapters) chapter->toJson(out);
  out.endArray();
  out.key("lastModified").dateTime(lastModified);
  out.key("createdAt").dateTime(createdAt);
  out.endObject();
}

namespace {

std::shared_ptr<NovelProject> readProject(const simdjson::dom::object& object) {
  JsonObjectReader in(object);
  auto id = in.requiredString("id");
  auto title = in.requiredString("title");
  auto path = in.requiredString("path");
  std::vector<std::shared_ptr<Chapter>> chapters;
  size_t index = 0;
  for (auto element : in.requiredArray("chapters")) {
    auto chapterObject = requireObjectElement(element, "chapter", index);
    chapters.push_back(withFormatContext(describeElement("chapter", index, chapterObject),
                                         [&] { return Chapter::fromJson(chapterObject); }));
    ++index;
  }
  auto lastModified = in.requiredDateTime("lastModified");
  auto createdAt = in.requiredDateTime("createdAt");
  return std::make_shared<NovelProject>(std::move(id), std::move(title), std::move(path), std::move(chapters),
                                        lastModified, createdAt);
}

}  // namespace

std::shared_ptr<NovelProject> NovelProject::fromJson(const simdjson::dom::object& object) {
  return withFormatContext("project", [&] { return readProject(object); });
}

std::string NovelProject::toJsonString() const {
  // Reserving the text's likely size up front keeps the writer to a single allocation.
  size_t expected = 256 + path.size() + title.size();
  for (const auto& chapter : chapters) {
    expected += 256 + chapter->title.size() + chapter->fileName.size();
    for (const auto& page : chapter->pages)
      expected += 192 + page->title.size() + page->content.size() + page->content.size() / 16;
  }
  JsonWriter out(expected);
  toJson(out);
  return out.take();
}

std::shared_ptr<NovelProject> NovelProject::fromJsonString(std::string_view text) {
  simdjson::dom::parser parser;
  auto object = JsonObjectReader::parseObject(parser, text);
  return fromJson(object);
}

bool NovelProject::operator==(const NovelProject& other) const {
  return id == other.id && title == other.title && path == other.path &&
         equalRecords(chapters, other.chapters) && lastModified == other.lastModified &&
         createdAt == other.createdAt;
}

}  // namespace plotloom
