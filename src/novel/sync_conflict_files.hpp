// SyncConflictFiles: the copies of a novel's manifest that a sync tool leaves beside it when two
// computers changed it at once, found while the novel is open and set aside once merged.
#pragma once

#include "core/task.hpp"
#include "core/timer.hpp"
#include "models/project.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace plotloom {

// One per open novel (its NovelSync's). It looks at the novel's folder when asked (as the novel
// opens, after it moved, and whenever a file with a conflict file's name comes, goes or changes
// there) and offers each conflict file found, one at a time, until the writer answers; a file
// answered in this window is not offered again until the novel next opens. Files are only read
// and moved, never written or deleted.
class SyncConflictFiles {
 public:
  // Events closer together than this are one change (a sync tool writes, renames, touches).
  static constexpr std::chrono::milliseconds kSettleDelay{250};

  struct Hooks {
    // A conflict file to offer the writer (its path).
    std::function<void(const std::string& path)> found;
    // The one offered is no longer there (merged on the other computer, or removed).
    std::function<void(const std::string& path)> gone;
  };

  explicit SyncConflictFiles(Hooks hooks);
  ~SyncConflictFiles();
  SyncConflictFiles(const SyncConflictFiles&) = delete;
  SyncConflictFiles& operator=(const SyncConflictFiles&) = delete;

  // Whether `name` is what a sync tool calls its conflict copy of the manifest ".plotloom":
  //   ".plotloom.sync-conflict-20261215-140211-ABCDEFG", ".sync-conflict-20261215-140211-ABCDEFG.plotloom"
  //   ".plotloom (conflicted copy 2026-12-15)", ".plotloom (laptop's conflicted copy 2026-12-15)",
  //   " (conflicted copy 2026-12-15 140211).plotloom" (and the same with a computer's name).
  static bool isConflictName(std::string_view name);

  // Looks in `folder` (the novel's, or the one it moved to) at once.
  void watchFolder(std::string folder);
  // A file with a conflict file's name came, went or changed there: looked at again shortly.
  void changeSeen();
  // The writer answered the file offered (merged it, or not now): the next one is offered.
  void answered();
  // Whether nothing seen is waiting to be looked at (for tests).
  bool idle() const { return !_settle && !_looking; }

  // The other computer's version of the novel in the file, read and parsed on a worker thread;
  // throws with the cause when it cannot be read.
  static Task<std::shared_ptr<NovelProject>> read(std::string path);
  // Whether a conflict file in `folder` holds the very bytes whose hash (as FileVersion has it) is
  // `contentHash`: the version of a window that a sync tool moved aside for another computer's.
  static Task<bool> holdsVersion(std::string folder, size_t contentHash);
  // Moves the file into `folder` (made when missing) under its own name, or with " (2)" and on
  // when that is taken, never over anything and across file systems too; its new path.
  static Task<std::string> moveInto(std::string path, std::string folder);

  // What the writer is told: the offer, what a merge did, and why a file was left where it is.
  static std::string offerMessage(std::string_view name);
  // `came`: the pages that came from the other version; `kept`: the pages whose other text is
  // now their snapshot.
  static std::string mergedMessage(const std::vector<std::string>& came, const std::vector<std::string>& kept);
  static std::string unreadableMessage(std::string_view name, std::string_view cause);

 private:
  Task<void> look();
  void offerNext();

  Hooks _hooks;
  std::string _folder;
  std::unique_ptr<Timer> _settle;
  bool _looking = false;
  bool _again = false;
  // The names offered in this window (answered or not), those waiting their turn, and the one
  // offered now.
  std::set<std::string> _offered;
  std::deque<std::string> _waiting;
  std::optional<std::string> _shown;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace plotloom
