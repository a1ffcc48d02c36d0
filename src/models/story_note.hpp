// StoryNote: one entry of a novel's story notes (a character, a place, a thing or a loose note),
// kept in a file of its own beside the manifest.
#pragma once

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

class StoryNote {
 public:
  // Stored as "character", "place", "thing", "note"; shown as "Character", "Place", "Thing", "Note".
  enum class Kind { kCharacter, kPlace, kThing, kNote };

  std::string id;  // a version-4 UUID
  Kind kind = Kind::kCharacter;
  std::string name;
  // Other names it goes by in the prose: a nickname, a surname alone, a title.
  std::vector<std::string> alsoCalled;
  std::string summary;  // one line
  std::string notes;    // free paragraphs, "\n" between them
  // Sent with every suggestion request, mentioned or not.
  bool alwaysInclude = false;

  static std::string_view nameOf(Kind kind);   // "character", …
  static std::string_view labelOf(Kind kind);  // "Character", …
  static std::optional<Kind> kindNamed(std::string_view name);

  // The name and every other name, without white space at either end, blank ones left out.
  std::vector<std::string> names() const;

  // {"id", "kind", "name", "alsoCalled", "summary", "notes", "alwaysInclude"}; the last four only
  // when set.
  void toJson(JsonWriter& out) const;
  std::string toJsonString() const;
  // Members it does not know are ignored. Throws FormatError naming the member that breaks the
  // rules.
  static std::shared_ptr<StoryNote> fromJson(const simdjson::dom::object& object);
  static std::shared_ptr<StoryNote> fromJsonString(std::string_view text);

  bool operator==(const StoryNote&) const = default;
};

// A novel's entries in the order the writer keeps them.
using StoryNotes = std::vector<std::shared_ptr<StoryNote>>;

// Where one page mentions an entry: how often, and the first mention in bytes of its plain text.
struct StoryNoteMention {
  std::string chapterId;
  std::string chapterTitle;
  std::string pageId;
  std::string pageTitle;
  int64_t count = 0;
  size_t firstStart = 0;
  size_t firstLength = 0;
  bool operator==(const StoryNoteMention&) const = default;
};

}  // namespace plotloom
