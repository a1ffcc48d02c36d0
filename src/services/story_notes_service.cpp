// StoryNotesService: the story notes file beside a novel's manifest (its characters, places,
// things and loose notes).
#include "services/story_notes_service.hpp"

#include "core/errors.hpp"
#include "core/files.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"

#include <simdjson.h>

#include <functional>
#include <set>

namespace plotloom {

// Converts a novel's story notes to JSON text and back, and carries that text to and from the
// novel's folder. Reading parses inside a callback given to the file layer, while writing builds
// the whole text first and hands over only the finished string. No state is kept between calls.
std::string StoryNotesService::pathIn(const std::string& projectPath) {
  return projectPath + "/" + std::string(kFileName);
}

std::string StoryNotesService::toJsonString(const StoryNotes& notes) {
  // A rough size, not a limit: two entries with empty texts give 32 + 2 * 128 = 288.
  size_t expected = 32;
  for (const auto& note : notes) expected += 128 + note->name.size() + note->summary.size() + note->notes.size();
  JsonWriter out(expected);
  out.beginObject();
  out.key("version").integer(kVersion);
  out.key("entries").beginArray();
  for (const auto& note : notes) note->toJson(out);
  out.endArray();
  out.endObject();
  return out.take();
}

StoryNotes StoryNotesService::fromJsonString(std::string_view text) {
  // Owns the parsed document that the elements below point into, so it must outlive the loop.
  simdjson::dom::parser parser;
  JsonObjectReader in(JsonObjectReader::parseObject(parser, text));
  // Checked before the entries, so a newer file is refused for its version, not for an entry it
  // shapes differently.
  in.requiredVersionUpTo(kVersion);
  StoryNotes notes;
  std::set<std::string> ids;
  size_t index = 0;
  for (simdjson::dom::element element : in.requiredArray("entries")) {
    auto object = requireObjectElement(element, "entry", index);
    auto note = withFormatContext("entry " + std::to_string(index), [&] { return StoryNote::fromJson(object); });
    // Positions count from zero: a second entry repeating the first one's id is reported as "entry
    // 1".
    if (!ids.insert(note->id).second)
      throw FormatError("entry " + std::to_string(index) + " has the id \"" + note->id + "\" of an earlier one");
    notes.push_back(std::move(note));
    ++index;
  }
  return notes;
}

Task<StoryNotes> StoryNotesService::read(std::string projectPath, std::shared_ptr<FileVersion> version) {
  const std::string path = pathIn(projectPath);
  StoryNotes notes;
  // Fills the local by reference, which holds because the coroutine frame keeps it alive across
  // the co_await below.
  std::function<void(std::string&&)> parse = [&notes, path](std::string&& text) {
    notes = withFormatContext("Cannot read the story notes \"" + path + "\"", [&] { return fromJsonString(text); });
  };
  auto reading = Files::readOnWorkerThread(path, std::move(parse), std::move(version));
  co_await reading;
  co_return notes;
}

Task<void> StoryNotesService::write(std::string projectPath, const StoryNotes& notes) {
  // Not a coroutine: the text is taken here, before the caller goes on.
  return Files::writeAtomically(pathIn(projectPath), toJsonString(notes));
}

// The path is taken by value so the coroutine owns it while suspended.
Task<std::optional<std::string>> StoryNotesService::setAside(std::string projectPath) {
  auto moving = Files::moveAside(pathIn(projectPath), std::string(kUnreadableSuffix));
  co_return co_await moving;
}

}  // namespace plotloom
