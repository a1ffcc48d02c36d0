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
#include <utility>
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

  // Writes the chapter object with its pages, afresh.
  void toJson(JsonWriter& out) const;
  static std::shared_ptr<Chapter> fromJson(const simdjson::dom::object& object);

  // Equal in every field, pages compared by value.
  bool operator==(const Chapter& other) const;

 private:
  friend class NovelProject;

  // The object's text before its pages (up to `"pages":[`) and after them.
  void writeHead(JsonWriter& out) const;
  void writeTail(JsonWriter& out) const;
  // Both texts, kept like a page's (Page::keptJson).
  const std::pair<KeptText, KeptText>& keptJsonAround(uint64_t zone) const;
  void keepJsonAroundIn(std::pair<KeptText, KeptText> texts) const { _json.moveTo(std::move(texts)); }

  KeptJson<std::pair<KeptText, KeptText>, std::string, std::string, std::string, int64_t, DateTime, int64_t,
           uint64_t>
      _json;
};

// The manifest text in pieces, taken at one moment: the records' kept texts in order, and what
// keeps them alive. Joining them gives the text (on any thread: the records may change
// meanwhile, the pieces stay).
class ManifestPieces {
 public:
  size_t size() const { return _size; }
  std::string join() const;

 private:
  friend class NovelProject;

  // Pieces that lie side by side where they are kept become one run.
  void add(std::string_view piece, const std::shared_ptr<const std::string>& owner);
  // A comma before the next piece.
  void comma() { _comma = true; }
  size_t pendingComma() const { return _comma ? 1 : 0; }

  // Where each record's kept text lies in the joined text, as it was when the pieces were taken.
  struct PagePlace {
    const Page* page;
    size_t at;
    std::string_view text;
  };
  struct ChapterPlace {
    const Chapter* chapter;
    size_t headAt;
    std::string_view head;
    size_t tailAt;
    std::string_view tail;
  };
  std::vector<PagePlace> _pages;
  std::vector<ChapterPlace> _chapters;
  std::vector<std::string_view> _runs;
  std::vector<std::shared_ptr<const std::string>> _owners;
  const std::string* _lastOwner = nullptr;
  bool _comma = false;
  size_t _size = 0;
  const std::string* _tracked = nullptr;  // whose bytes are counted in _trackedBytes
  size_t _trackedBytes = 0;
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
  // The labels a page's status is one of, in the writer's order; empty while the novel keeps
  // StatusLabel::defaults().
  std::vector<StatusLabel> statusLabels;
  // The labels in force: the novel's own, or the defaults.
  const std::vector<StatusLabel>& labelsInForce() const {
    return statusLabels.empty() ? StatusLabel::defaults() : statusLabels;
  }
  // Whether a status id names one of the labels in force.
  bool hasLabel(std::string_view id) const;
  // Which version of the manifest this record was read from or last written to, with its bytes
  // (what a merge with a version written elsewhere starts from); not part of the manifest, and
  // ignored by ==.
  std::shared_ptr<FileVersion> manifestVersion = FileVersion::keepingContents();

  // Writes the whole project, every record afresh.
  void toJson(JsonWriter& out) const;
  static std::shared_ptr<NovelProject> fromJson(const simdjson::dom::object& object);

  // The manifest text: compact JSON of the whole project, byte for byte what toJson writes. Each
  // page and chapter keeps the text it was last written as, and only those changed since are
  // written again: the cost is a copy of the text plus what changed. Not for two threads at once.
  std::string toJsonString() const;
  // The same text in pieces, to be joined later or elsewhere: what it costs is what changed.
  ManifestPieces manifestPieces() const;
  // The kept texts (see manifestPieces) from now on taken from `bytes` when it holds exactly the
  // manifest text they are kept in, as the file just read or written does in the usual case:
  // then the text is in memory once, shared with what keeps it for a merge, rather than twice.
  // False, with nothing changed, for other bytes. Not for two threads at once.
  bool keepManifestIn(const std::shared_ptr<const std::string>& bytes) const;
  // After `pieces` (taken from this project) were written as `written`, their join: the kept texts
  // that are still those the pieces hold are taken from `written` from now on, so that the text
  // kept for a merge and the records' texts are one copy. How many texts moved.
  size_t keepWrittenIn(const ManifestPieces& pieces, const std::shared_ptr<const std::string>& written) const;
  // Reads a manifest text; throws FormatError saying which member of which record was wrong.
  static std::shared_ptr<NovelProject> fromJsonString(std::string_view text);
  // Reads a manifest laid out as toJsonString writes it, straight from the text; nullptr for any
  // other text, which fromJsonString then reads by the full rules. (What it reads, it reads
  // exactly as those would.)
  static std::shared_ptr<NovelProject> fromPlainJsonString(std::string_view text);

  // Equal in every field, chapters and pages compared by value.
  bool operator==(const NovelProject& other) const;

 private:
  void writeHead(JsonWriter& out) const;
  void writeTail(JsonWriter& out) const;

  // The manifest text that the pages and chapters keep their texts in (see manifestPieces).
  mutable std::shared_ptr<const std::string> _keptManifest;
};

}  // namespace plotloom
