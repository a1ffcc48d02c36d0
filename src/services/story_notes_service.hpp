// StoryNotesService: the story notes file beside a novel's manifest (its characters, places,
// things and loose notes).
#pragma once

#include "core/files.hpp"
#include "core/task.hpp"
#include "models/story_note.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plotloom {

// ".plotloom-story-notes" in the novel's folder, never required: a novel whose writer never made
// an entry has none, and versions of the program that predate it ignore it. Its JSON form, the
// entries in the writer's order:
//   {"version":1,"entries":[{"id":"…","kind":"character","name":"Maren",…},…]}
class StoryNotesService {
 public:
  static constexpr int64_t kVersion = 1;
  static inline constexpr std::string_view kFileName = ".plotloom-story-notes";
  // Where a file that cannot be read is moved, rather than written over.
  static inline constexpr std::string_view kUnreadableSuffix = ".unreadable";

  static std::string pathIn(const std::string& projectPath);

  static std::string toJsonString(const StoryNotes& notes);
  // Throws FormatError naming what is wrong: not JSON, a member of another type, no version or
  // a version newer than this program's (its meaning is not known here, so it is not read as
  // if it were ours), an entry that breaks the entry's rules, two entries with one id.
  static StoryNotes fromJsonString(std::string_view text);

  // The entries of the novel in `projectPath`, read and taken apart on a worker thread; none
  // when it has no story notes file. Throws when there is one that cannot be read (GlibError)
  // or understood (FormatError), naming it.
  // With a `version`, it records which version of the file was read.
  static Task<StoryNotes> read(std::string projectPath, std::shared_ptr<FileVersion> version = nullptr);
  // Replaces the file atomically with `notes` as they are at the call (taken before it returns,
  // so the records may change at once). Writes reach the disk in the order they were made.
  static Task<void> write(std::string projectPath, const StoryNotes& notes);
  // Moves the file out of the way (kUnreadableSuffix, "-2" and on when taken): the name it
  // took, or nothing when there was no file.
  static Task<std::optional<std::string>> setAside(std::string projectPath);
};

}  // namespace plotloom
