// NovelDetailsService: the details file beside a novel's manifest (its author and contact lines).
#include "services/novel_details_service.hpp"

#include "core/errors.hpp"
#include "core/files.hpp"

namespace plotloom {

// Read, write and set-aside all take their path from here, so they act on the same file:
// "/novels/A" gives "/novels/A/.plotloom-details".
std::string NovelDetailsService::pathIn(const std::string& projectPath) {
  return projectPath + "/" + std::string(kFileName);
}

// Parameters are taken by value so that the coroutine keeps its own copies while suspended.
Task<NovelDetails> NovelDetailsService::read(std::string projectPath, std::shared_ptr<FileVersion> version) {
  const std::string path = pathIn(projectPath);
  auto reading = Files::readIfExists(path, std::move(version));
  auto text = co_await reading;
  // Only an absent file gives empty details; one that exists but is empty still goes to the
  // parser.
  if (!text) co_return NovelDetails();
  co_return withFormatContext("Cannot read the novel's details \"" + path + "\"",
                              [&] { return NovelDetails::fromJsonString(*text); });
}

Task<void> NovelDetailsService::write(std::string projectPath, NovelDetails details) {
  // The JSON is built before the write is called, so a failure there leaves the old file
  // untouched.
  auto writing = Files::writeAtomically(pathIn(projectPath), details.toJsonString());
  co_await writing;
}

Task<std::optional<std::string>> NovelDetailsService::setAside(std::string projectPath) {
  auto moving = Files::moveAside(pathIn(projectPath), std::string(kUnreadableSuffix));
  co_return co_await moving;
}

}  // namespace plotloom
