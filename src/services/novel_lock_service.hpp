// NovelLockService: the lock file in a novel's folder (see NovelLock).
#pragma once

#include "core/task.hpp"
#include "models/novel_lock.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace plotloom {

// ".plotloom.lock" beside the manifest while the novel is open. It informs and never forbids:
// a lock that cannot be read is as good as none, and nothing fails for want of one.
class NovelLockService {
 public:
  static inline constexpr std::string_view kFileName = ".plotloom.lock";
  static std::string pathIn(const std::string& projectPath);

  // The lock in `projectPath`; nothing when there is none or it cannot be read or understood.
  static Task<std::optional<NovelLock>> read(std::string projectPath);
  // Writes `lock` (atomically, so a sync tool never carries half of it).
  static Task<void> write(std::string projectPath, NovelLock lock);
  // Removes the lock if it is this process's own; another's stays.
  static Task<void> release(std::string projectPath);
  // The same for a novel that is closing: the application stays until it is done, so that the
  // last window's close does not leave the lock behind.
  static void releaseInBackground(std::string projectPath);
};

}  // namespace plotloom
