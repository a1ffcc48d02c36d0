// NovelProject and Chapter: a novel's records and the manifest's JSON form.
#pragma once

#include "core/date_time.hpp"
#include "core/files.hpp"
#include "models/page.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plotloom {

class Chapter {
 public:
  std::string id;
  std::string title;
  std::string fileName;  // the chapter's ODT file, a name inside the project directory
  std::vector<std::shared_ptr<Page>> pages;
  int64_t wordCount = 0;  // the sum of the pages' counts
  DateTime lastModified;
  int64_t order = 0;  // position among the project's chapters

  void toJson(JsonWriter& out) const;
  static std::shared_ptr<Chapter> fromJson(const simdjson::dom::object& object);

  // Equal in every field, pages compared by value.
  bool operator==(const Chapter& other) const;
};

class NovelProject {
 public:
  NovelProject(std::string id, std::string title, std::string path,
               std::vector<std::shared_ptr<Chapter>> chapters,
               std::optional<DateTime> lastModified = std::nullopt,
               std::optional<DateTime> createdAt = std::nullopt);

  std::string id;
  std::string title;
  std::string path;  // absolute path of the project directory
  std::vector<std::shared_ptr<Chapter>> chapters;
  DateTime lastModified;
  DateTime createdAt;
  // Which version of the manifest this record was read from or last written to; not part of
  // the manifest, and ignored by ==.
  std::shared_ptr<FileVersion> manifestVersion = std::make_shared<FileVersion>();

  void toJson(JsonWriter& out) const;
  static std::shared_ptr<NovelProject> fromJson(const simdjson::dom::object& object);

  // The manifest text: compact JSON of the whole project.
  std::string toJsonString() const;
  // Reads a manifest text; throws FormatError saying which member of which record was wrong.
  static std::shared_ptr<NovelProject> fromJsonString(std::string_view text);

  // Equal in every field, chapters and pages compared by value.
  bool operator==(const NovelProject& other) const;
};

}  // namespace plotloom
