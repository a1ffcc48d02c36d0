// ExportPresetsService: the export presets file beside a novel's manifest.
#include "services/export_presets_service.hpp"

#include "core/errors.hpp"
#include "core/files.hpp"

namespace plotloom {

std::string ExportPresetsService::pathIn(const std::string& projectPath) {
  return projectPath + "/" + std::string(kFileName);
}

Task<ExportPresets> ExportPresetsService::read(std::string projectPath, std::shared_ptr<FileVersion> version) {
  const std::string path = pathIn(projectPath);
  // A missing file comes back as no text and so as empty presets. A read that fails throws
  // instead, so a caller does not mistake an unreadable file for an empty one and write over it.
  auto reading = Files::readIfExists(path, std::move(version));
  auto text = co_await reading;
  if (!text) co_return ExportPresets();
  // The parsing runs inside the wrapper, so that a FormatError from it reaches the caller with the
  // path of the file.
  co_return withFormatContext("Cannot read the export presets \"" + path + "\"",
                              [&] { return ExportPresets::fromJsonString(*text); });
}

Task<void> ExportPresetsService::write(std::string projectPath, ExportPresets presets) {
  auto writing = Files::writeAtomically(pathIn(projectPath), presets.toJsonString());
  co_await writing;
}

Task<std::optional<std::string>> ExportPresetsService::setAside(std::string projectPath) {
  auto moving = Files::moveAside(pathIn(projectPath), std::string(kUnreadableSuffix));
  co_return co_await moving;
}

}  // namespace plotloom
