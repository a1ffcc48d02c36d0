// NovelFolder: a new novel's folder made out of sight and put in place whole, so that a novel
// never appears half made (a restored backup, an imported book).
#pragma once

#include "models/project.hpp"

#include <string>
#include <string_view>

namespace plotloom {

// Blocking file work: worker threads only.
class NovelFolder {
 public:
  // Makes a hidden folder "<parent>/.plotloom-<purpose>-XXXXXX" (the list of novels passes
  // over hidden folders) and returns its path; failures are "<what> "<parent>": …".
  static std::string makeHidden(const std::string& parent, std::string_view purpose, const std::string& what);
  // Writes the project's manifest into `hidden` and renames `hidden` into `parent`, named like a
  // new novel's folder (ProjectService::cleanFileName of the title, " (1)" and on when taken,
  // never over anything). Everything in the folder is on disk before it appears under its name.
  // Sets the project's path and returns it.
  static std::string moveIntoPlace(const std::string& hidden, const std::string& parent, NovelProject& project,
                                   const std::string& what);
  // Removes the hidden folder with everything in it, whatever is left of it.
  static void remove(const std::string& hidden) noexcept;
};

}  // namespace plotloom
