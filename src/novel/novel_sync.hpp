// NovelSync: keeps an open novel one with its manifest when someone else changes it (a sync tool
// bringing another computer's version, another window), merging rather than forking.
#pragma once

#include "core/task.hpp"
#include "core/timer.hpp"
#include "models/project.hpp"
#include "novel/novel_merge.hpp"
#include "novel/sync_conflict_files.hpp"
#include "services/project_service.hpp"

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plotloom {

class AsyncEvent;

// Watches the novel's folder while it is open (a file monitor; a file renamed over the manifest
// is seen as well as one written in place), and takes a manifest changed by anyone else into the
// records, merged with what this window changed since the version it last read or wrote (kept
// with the record's manifestVersion: one copy of the manifest's bytes). It is also the merge the
// store calls when a save finds the manifest changed under it. Our own writes are told apart by
// the version the store's guarded writes record; one merge at a time.
//
// A page both sides rewrote keeps this window's text; the other is kept as a snapshot named
// kSnapshotName, before any write could replace the version that holds it, and the writer is
// told which pages. Nothing is written merely because another version was taken in: only when
// this window had changes of its own is the merged novel saved (once).
//
// The base of a merge is the version this window last read or wrote: the other side's version
// is one made on top of it. When a sync tool found both sides changed and left this window's
// last write beside the manifest as its conflict copy, the other version was made beside it
// instead, and the base is the version both last had (the last one taken in, or read at open),
// if the other can have been made from it (NovelMerge::descendsFrom), and otherwise none.
class NovelSync {
 public:
  static inline constexpr std::string_view kSnapshotName = "From another computer";
  // Events closer together than this are one change (a sync tool writes, renames, touches).
  static constexpr std::chrono::milliseconds kSettleDelay{250};

  // What one merge changed, for the window to show.
  struct Taken {
    NovelMergeOutcome outcome;
    bool chapterListChanged = false;  // chapters came, went or moved
    bool titleChanged = false;
    bool labelsChanged = false;
    bool ownChanges = false;  // this side holds writing the other version has not
  };
  struct Hooks {
    // Before the records change: what the writer typed goes into them, as this side's.
    std::function<void()> handOver;
    // The records took in another version.
    std::function<void(const Taken&)> taken;
    // The other text of a page was kept as its snapshot.
    std::function<void(const std::string& pageId)> snapshotTaken;
    // The merged records hold changes the manifest on disk has not: saved once, through the
    // session (so that closing waits for it).
    std::function<void()> save;
    std::function<void(const std::string&)> tell;
    // A sync tool's conflict file of the manifest to offer for merging, and the one offered gone.
    std::function<void(const std::string& path)> conflictFileFound;
    std::function<void(const std::string& path)> conflictFileGone;
    // Another name in the folder changed (a file beside the manifest, a sync tool's copy).
    std::function<void(const std::string& name)> otherChanged;
  };

  NovelSync(ProjectService store, std::shared_ptr<NovelProject> project, Hooks hooks);
  ~NovelSync();
  NovelSync(const NovelSync&) = delete;
  NovelSync& operator=(const NovelSync&) = delete;

  // Watches the project's folder (again, after the novel moved to another one).
  void watch();

  // Whether no change seen is waiting to be looked at or taken in (for tests).
  bool idle() const { return !_settle && !_checking && _conflictFiles.idle(); }

  // The sync tools' conflict files in the novel's folder.
  SyncConflictFiles& conflictFiles() { return _conflictFiles; }
  // Merges another version of the novel that was not seen starting from one this window had (a
  // conflict file's): against the version both sides last had when it can have been made from
  // that one (NovelMerge::descendsFrom), otherwise with no base, losing nothing.
  // Its other texts are kept as snapshots first; nothing when one could not be (told). Saving is
  // the caller's.
  Task<std::optional<NovelMergeOutcome>> takeInVersion(std::shared_ptr<NovelProject> theirs);

  // The line that tells the writer which pages kept their other text in a snapshot.
  static std::string bothChangedMessage(const std::vector<std::string>& pageTitles);

 private:
  static void onChanged(GFileMonitor* monitor, GFile* file, GFile* other, GFileMonitorEvent event, gpointer self);
  void changeSeen();
  // Looks at the manifest until nothing is left to take in.
  Task<void> check();
  // Takes in the version on disk when it is someone else's; false when there was nothing to take
  // in or it cannot be read (`unreadable` says why), or when our own write came in between (look
  // again).
  Task<bool> takeIn(std::shared_ptr<FileVersion> known, bool fromSave, std::string* unreadable);
  Task<bool> mergeOnSave(std::shared_ptr<FileVersion> refused);
  // Merges `theirs` into the records against `base` (none: not known) and keeps the other texts;
  // nothing when one could not be kept.
  Task<std::optional<Taken>> mergeIn(std::shared_ptr<NovelProject> theirs, std::shared_ptr<NovelProject> base,
                                     bool tellPages);
  Task<bool> keepOtherTexts(std::vector<NovelMergeOutcome::OtherText> texts, bool tellPages);
  // The version both sides last had, for the last write here set aside by a sync tool.
  void rememberCommon(const FileVersion& version);

  struct Common {
    std::shared_ptr<const std::string> contents;
    std::optional<size_t> hash;
  };

  ProjectService _store;
  std::shared_ptr<NovelProject> _project;
  Hooks _hooks;
  // Its bytes are shared with the version it was while this window has not written since.
  Common _common;
  GFileMonitor* _monitor = nullptr;
  gulong _handler = 0;
  std::unique_ptr<Timer> _settle;
  bool _checking = false;
  bool _again = false;
  // The merge under way, which the next one waits for.
  std::shared_ptr<AsyncEvent> _merging;
  SyncConflictFiles _conflictFiles;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace plotloom
