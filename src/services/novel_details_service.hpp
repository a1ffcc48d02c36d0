// NovelDetailsService: the details file beside a novel's manifest (its author and contact lines).
#pragma once

#include "core/files.hpp"
#include "core/task.hpp"
#include "models/novel_details.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace plotloom {

// ".plotloom-details" in the novel's folder, never required: a novel whose writer never set an
// author or contact lines has none, and versions of the program that predate it ignore it. The
// title stays the manifest's.
class NovelDetailsService {
 public:
  static inline constexpr std::string_view kFileName = ".plotloom-details";
  // Where a file that cannot be read is moved, rather than written over.
  static inline constexpr std::string_view kUnreadableSuffix = ".unreadable";

  static std::string pathIn(const std::string& projectPath);

  // The details of the novel in `projectPath`; empty ones when it has no details file. Throws
  // when there is one that cannot be read (GlibError) or understood (FormatError), naming it.
  // With a `version`, it records which version of the file was read.
  static Task<NovelDetails> read(std::string projectPath, std::shared_ptr<FileVersion> version = nullptr);
  // Replaces the file atomically.
  static Task<void> write(std::string projectPath, NovelDetails details);
  // Moves the file out of the way (kUnreadableSuffix, "-2" and on when taken): the name it
  // took, or nothing when there was no file.
  static Task<std::optional<std::string>> setAside(std::string projectPath);
};

}  // namespace plotloom
