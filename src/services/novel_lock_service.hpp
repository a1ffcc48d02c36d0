// NovelLockService: the lock files in a novel's folder (see NovelLock).
#pragma once

#include "core/task.hpp"
#include "models/novel_lock.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plotloom {

// ".plotloom-lock-<computer>" beside the manifest while the novel is open on that computer: one
// file per computer, so that two computers that have the novel open never write the same file (a
// sync tool would make conflict copies of it). It informs and never forbids: a lock that cannot
// be read is as good as none, and nothing fails for want of one.
class NovelLockService {
 public:
  static inline constexpr std::string_view kFilePrefix = ".plotloom-lock-";
  // The file of `host`'s lock: its name made a plain file name (letters, digits, '.', '-' and
  // '_' kept, anything else '_', at most 64 characters).
  static std::string fileNameFor(std::string_view host);
  static bool isLockFile(std::string_view name);
  static std::string pathIn(const std::string& projectPath, std::string_view host);
  // This computer's lock file.
  static std::string ownPathIn(const std::string& projectPath);

  // Every lock in `projectPath` that can be read; an unreadable one counts for nothing.
  static Task<std::vector<NovelLock>> readAll(std::string projectPath);
  // The lock of another computer that has the novel open now (the latest refreshed), or nothing.
  static Task<std::optional<NovelLock>> openElsewhere(std::string projectPath);
  // This computer's lock, or nothing.
  static Task<std::optional<NovelLock>> readOwn(std::string projectPath);
  // Writes `lock` into its computer's file (atomically, so a sync tool never carries half of it).
  static Task<void> write(std::string projectPath, NovelLock lock);
  // Removes this computer's lock if it is this process's own; another window's stays.
  static Task<void> release(std::string projectPath);
  // The same for a novel that is closing: the application stays until it is done, so that the
  // last window's close does not leave the lock behind.
  static void releaseInBackground(std::string projectPath);
};

}  // namespace plotloom
