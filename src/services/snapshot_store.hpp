// SnapshotStore: the snapshots of a novel's pages, one file each in a hidden folder beside the manifest.
#pragma once

#include "core/task.hpp"
#include "models/project.hpp"
#include "models/snapshot.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plotloom {

// The layout is "<novel folder>/.plotloom-snapshots/<page folder>/<file>", where the page
// folder is folderNameOf(page id) and the file fileNameOf(snapshot). Each file is written
// atomically and never rewritten. The manifest knows nothing of snapshots: a novel without the
// folder is simply a novel without snapshots.
class SnapshotStore {
 public:
  static inline constexpr std::string_view kFolderName = ".plotloom-snapshots";

  // A page id that is a plain name (letters, digits, "-" and "_", 1 to 64 of them) as it is;
  // any other id (it comes from the manifest, which anyone may edit) as "=" and the SHA-256 of
  // the id in hex, so that no id can lead outside the folder.
  static std::string folderNameOf(std::string_view pageId);
  // "<UTC time as yyyymmddThhmmss.mmmZ>-<the first 8 characters of the id>.json", which sorts
  // by time.
  static std::string fileNameOf(const Snapshot& snapshot);

  // Keeps the page's current text and formatting (copied before this returns, so the page may
  // change meanwhile) with the chapter's place, the time and `name`; completes once the file is
  // on disk. Throws with the cause when it cannot be written (then no file is left behind).
  static Task<std::shared_ptr<Snapshot>> take(std::string projectPath, const Chapter& chapter,
                                              const Page& page, std::string name, Snapshot::Reason reason);

  // The page's snapshots, newest first; none when it has no folder. A file that cannot be read
  // as a snapshot of this page is left out with a line on standard error.
  static Task<std::vector<std::shared_ptr<Snapshot>>> list(std::string projectPath, std::string pageId);

  // For each page that has snapshots but is no longer in `project`, its newest snapshot; newest
  // first.
  static Task<std::vector<std::shared_ptr<Snapshot>>> deletedPages(std::string projectPath,
                                                                   const NovelProject& project);

  // Moves the snapshots of `oldPageId` to `newPageId` (a deleted page put back under a new id
  // keeps its history). A file already at the new place is never replaced: the old one then
  // stays unless the one there is the same snapshot.
  static Task<void> adopt(std::string projectPath, std::string oldPageId, std::string newPageId);

  // Deletes the page's snapshots and then its folder. A file there that is not a snapshot of
  // this page is left alone (and with it the folder), with a line on standard error.
  static Task<void> discard(std::string projectPath, std::string pageId);
};

}  // namespace plotloom
