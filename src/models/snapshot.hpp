// Snapshot: a page's text and formatting as they were at one moment, kept beside the manifest.
#pragma once

#include "core/date_time.hpp"
#include "models/document_operation.hpp"
#include "models/page_comment.hpp"
#include "models/page_details.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simdjson::dom {
class object;
}

namespace plotloom {

class JsonWriter;

class Snapshot {
 public:
  // Why it was taken. Stored as a short text ("manual", "before-replace-all", …).
  enum class Reason { kManual, kBeforeReplaceAll, kBeforeRestore, kPageDeleted, kChapterDeleted };

  std::string id;  // a version-4 UUID
  // Where the page stood when the snapshot was taken, to put a deleted page back.
  std::string pageId;
  std::string pageTitle;
  std::string chapterId;
  std::string chapterTitle;
  int64_t pageOrder = 0;
  int64_t chapterOrder = 0;
  DateTime pageLastModified;  // in UTC, like takenAt
  std::string name;           // given by the writer; may be empty
  // In UTC: a time with its zone reads back the same wherever the novel is opened, and reading it
  // on a worker thread never touches the local-time cache that DateTime::parse keeps.
  DateTime takenAt;
  Reason reason = Reason::kManual;
  // The page's text, and its formatting as runs whose texts together are `content` (empty when
  // the page had none).
  std::string content;
  std::vector<DocumentOperation> formatting;
  int64_t wordCount = 0;
  // The page's details, for a deleted page to come back with them (a restore over a page's text
  // leaves its details as they are).
  PageDetails details;
  // The comments on its text, which come back with it.
  std::vector<PageComment> comments;

  static std::string_view nameOf(Reason reason);
  static std::optional<Reason> reasonNamed(std::string_view name);

  // {"id", "takenAt", "reason", "name", "chapterId", "chapterTitle", "chapterOrder", "page"}, where
  // "page" is the page object exactly as the manifest writes it.
  void toJson(JsonWriter& out) const;
  std::string toJsonString() const;
  // Reads a snapshot object; members it does not know are ignored. Throws FormatError naming the
  // member that breaks the rules.
  static std::shared_ptr<Snapshot> fromJson(const simdjson::dom::object& object);
  static std::shared_ptr<Snapshot> fromJsonString(std::string_view text);

  bool operator==(const Snapshot&) const = default;
};

}  // namespace plotloom
