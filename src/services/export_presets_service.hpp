// ExportPresetsService: the export presets file beside a novel's manifest.
#pragma once

#include "core/files.hpp"
#include "core/task.hpp"
#include "models/export_preset.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace plotloom {

// ".plotloom-export-presets" in the novel's folder, never required: a novel whose writer never
// saved a preset has none, and versions of the program that predate it ignore it.
class ExportPresetsService {
 public:
  static inline constexpr std::string_view kFileName = ".plotloom-export-presets";
  // Where a file that cannot be read is moved, rather than written over.
  static inline constexpr std::string_view kUnreadableSuffix = ".unreadable";

  static std::string pathIn(const std::string& projectPath);

  // The presets of the novel in `projectPath`; none when it has no presets file. Throws when
  // there is one that cannot be read (GlibError) or understood (FormatError), naming it.
  // With a `version`, it records which version of the file was read.
  static Task<ExportPresets> read(std::string projectPath, std::shared_ptr<FileVersion> version = nullptr);
  // Replaces the file atomically.
  static Task<void> write(std::string projectPath, ExportPresets presets);
  // Moves the file out of the way (kUnreadableSuffix, "-2" and on when taken): the name it
  // took, or nothing when there was no file.
  static Task<std::optional<std::string>> setAside(std::string projectPath);
};

}  // namespace plotloom
