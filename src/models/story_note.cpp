// StoryNote: one entry of a novel's story notes, kept in a file of its own beside the manifest.
#include "models/story_note.hpp"

#include "core/errors.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/text.hpp"

#include <simdjson.h>

#include <utility>

namespace plotloom {

namespace {

// Converts story notes to and from JSON and lists the names a note goes by. One table ties a kind
// to its stored name and its shown label: toJson writes the name, fromJson looks it up again, and
// the label stays out of the file. Empty optional members are left out when writing and get the
// same empty values when read, so a note survives the round trip. The string forms add a writer or
// a parser around the object forms.
struct KindNames {
  StoryNote::Kind kind;
  std::string_view name;
  std::string_view label;
};

// The row for kNote has to stay at index 3, where namesOf falls back. Changing a name makes stored
// notes of that kind unreadable; changing a label does not affect the files.
constexpr KindNames kKinds[] = {
    {StoryNote::Kind::kCharacter, "character", "Character"},
    {StoryNote::Kind::kPlace, "place", "Place"},
    {StoryNote::Kind::kThing, "thing", "Thing"},
    {StoryNote::Kind::kNote, "note", "Note"},
};

// The reference is to the static table, so the views that nameOf and labelOf hand out stay valid.
const KindNames& namesOf(StoryNote::Kind kind) {
  for (const auto& each : kKinds)
    if (each.kind == kind) return each;
  return kKinds[3];
}

}  // namespace

std::string_view StoryNote::nameOf(Kind kind) {
  return namesOf(kind).name;
}

std::string_view StoryNote::labelOf(Kind kind) {
  return namesOf(kind).label;
}

// Searches the stored names, not the labels: "place" is found, "Place" is not.
std::optional<StoryNote::Kind> StoryNote::kindNamed(std::string_view name) {
  for (const auto& each : kKinds)
    if (each.name == name) return each.kind;
  return std::nullopt;
}

std::vector<std::string> StoryNote::names() const {
  std::vector<std::string> out;
  auto add = [&](std::string_view text) {
    // Trimmed before the test, so a name of spaces alone is dropped too. Repeats are kept: " Anna
    // " also called "", "Ann" and "Ann" gives "Anna", "Ann", "Ann".
    text = trimWhiteSpace(text);
    if (!text.empty()) out.emplace_back(text);
  };
  add(name);
  for (const auto& other : alsoCalled) add(other);
  return out;
}

void StoryNote::toJson(JsonWriter& out) const {
  out.beginObject();
  out.key("id").string(id);
  out.key("kind").string(nameOf(kind));
  out.key("name").string(name);
  if (!alsoCalled.empty()) {
    out.key("alsoCalled").beginArray();
    for (const auto& other : alsoCalled) out.string(other);
    out.endArray();
  }
  if (!summary.empty()) out.key("summary").string(summary);
  if (!notes.empty()) out.key("notes").string(notes);
  // Written when true; a missing member reads back as false.
  if (alwaysInclude) out.key("alwaysInclude").boolean(true);
  out.endObject();
}

std::string StoryNote::toJsonString() const {
  JsonWriter out(96 + name.size() + summary.size() + notes.size());
  toJson(out);
  return out.take();
}

std::shared_ptr<StoryNote> StoryNote::fromJson(const simdjson::dom::object& object) {
  JsonObjectReader in(object);
  auto note = std::make_shared<StoryNote>();
  note->id = in.requiredString("id");
  const std::string kind = in.requiredString("kind");
  auto known = kindNamed(kind);
  // An unknown kind is an error rather than a plain note, since writing it back as "note" would
  // lose what the file said.
  if (!known) throw FormatError("member \"kind\" must name a known kind, not \"" + kind + "\"");
  note->kind = *known;
  note->name = in.requiredString("name");
  if (auto others = in.optionalArray("alsoCalled")) {
    size_t index = 0;
    for (simdjson::dom::element other : *others) {
      // The index in the message counts from 0: in ["Ann", 5] the culprit is name 1. Empty strings
      // pass here and are dropped later by names().
      if (!other.is_string())
        throw FormatError("member \"alsoCalled\": name " + std::to_string(index) + " must be a string, not " +
                          JsonObjectReader::describe(other));
      // Copied into a string of its own, because the view points into the parser's memory.
      note->alsoCalled.emplace_back(std::string_view(other));
      ++index;
    }
  }
  note->summary = in.optionalString("summary", "");
  note->notes = in.optionalString("notes", "");
  note->alwaysInclude = in.optionalBoolean("alwaysInclude").value_or(false);
  return note;
}

std::shared_ptr<StoryNote> StoryNote::fromJsonString(std::string_view text) {
  simdjson::dom::parser parser;
  // The parser is a local here so that the parsed object stays valid throughout fromJson.
  return fromJson(JsonObjectReader::parseObject(parser, text));
}

}  // namespace plotloom
