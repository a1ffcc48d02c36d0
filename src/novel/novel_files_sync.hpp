// NovelFilesSync: keeps the files beside an open novel's manifest (writing history, story notes,
// details, export presets) one with what is on disk when someone else changes them, merging
// rather than writing over the other side's changes.
#pragma once

#include "core/files.hpp"
#include "core/task.hpp"
#include "models/export_preset.hpp"
#include "models/novel_details.hpp"
#include "models/story_note.hpp"
#include "models/writing_stats.hpp"

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plotloom {

class AsyncEvent;
class Timer;

// Each file is registered with what this window holds of it. Reads and writes of it record its
// version (device, inode, size, time, bytes), so that our own writes are never taken for someone
// else's; writes are guarded, so that one never replaces a change made elsewhere unseen. A change
// from elsewhere (written in place, or renamed over the file) is merged with what this window
// changed since the version it last read or wrote, and written back only when this window had
// changes of its own. A sync tool's conflict copy of one of these files is merged the same way
// (without a version both started from) and then moved into the novel's backups folder.
class NovelFilesSync {
 public:
  // What an entry or a preset changed on both sides adds to its name for the other side's.
  static inline constexpr std::string_view kFromElsewhere = " (from another computer)";
  // The other side's file, kept beside this one when a value changed on both sides has no room
  // for both (the novel's author).
  static inline constexpr std::string_view kOtherSuffix = ".from-another-computer";
  // Where the conflict copies go, inside the novel's backups folder.
  static inline constexpr std::string_view kConflictsFolder = "sync-conflicts";
  // Events closer together than this are one change (a sync tool writes, renames, touches).
  static constexpr std::chrono::milliseconds kSettleDelay{250};

  // A merge of three versions of one file, as the text to hold and write.
  struct Merged {
    std::string text;
    bool sameAsOurs = false;
    bool sameAsTheirs = false;
    // The other version does not fit whole in the merged one: it is kept beside it too.
    bool keepOtherAside = false;
    std::string told;  // what to tell the writer, or nothing
  };

  // One file beside the manifest as this window holds it.
  struct File {
    std::string name;  // in the novel's folder
    std::string what;  // as the writer is told of it: "the story notes"
    // The contents this window would write now; nothing while it holds none (not read yet, or
    // the file there could not be read and is being set aside).
    std::function<std::optional<std::string>()> ours;
    // Merges the other side's text with ours, against the version both started from (nothing
    // when it is not known; "" for no file). Throws when theirs cannot be read.
    std::function<Merged(const std::string* base, const std::string& ours, const std::string& theirs)> merge;
    // The merged text replaces what this window holds.
    std::function<void(const std::string& merged)> take;
  };

  // `backupsFolder`: the novel's backups folder, once it is known.
  // The four files, with what this window holds of each (nothing while it holds none) and how it
  // takes in a merged version.
  static File statsFile(std::function<const WritingStats*()> ours, std::function<void(WritingStats)> take);
  static File storyNotesFile(std::function<const StoryNotes*()> ours, std::function<void(StoryNotes)> take);
  static File detailsFile(std::function<const NovelDetails*()> ours, std::function<void(NovelDetails)> take);
  static File presetsFile(std::function<const ExportPresets*()> ours,
                          std::function<void(ExportPresets)> take);

  NovelFilesSync(std::string folder, std::function<std::optional<std::string>()> backupsFolder,
                 std::function<void(const std::string&)> tell);
  ~NovelFilesSync();
  NovelFilesSync(const NovelFilesSync&) = delete;
  NovelFilesSync& operator=(const NovelFilesSync&) = delete;

  void add(File file);
  const std::string& folder() const;
  // What reads of the file record (and keeps the bytes of): the version last read or written.
  std::shared_ptr<FileVersion> versionOf(std::string_view name) const;
  // Writes this window's contents over the version last read or written; when someone else
  // changed the file since, their change is merged first and the merged contents are written.
  Task<void> write(std::string name, std::string text);

  // A name in the novel's folder changed (its monitor says so): looked at once the events settle.
  void changed(const std::string& name);
  // Watches the snapshots of one page (the one the writer is on), for those another computer's
  // sync brings: `changed` hears the page's id. Snapshot files are never rewritten, so the two
  // sides' snapshots simply stand side by side.
  void watchSnapshotsOf(std::string pageId, std::function<void(const std::string& pageId)> changed);
  // Looks at every registered file and every conflict copy in the folder (once the files have
  // been read: what changed before is taken in then).
  void lookAtAll();
  // The novel moved to another folder (its conflict copy): the files there are written afresh.
  void moveTo(std::string folder);
  // Nothing seen is waiting to be looked at or taken in (for tests).
  bool idle() const;

  // --- The merges, each against the version both started from (nothing: not known) -----------
  // Words per day: the larger count of the two; sprints: both sides' (one per start time);
  // targets: what only one side changed, this side's where both did.
  static WritingStats mergeStats(const WritingStats* base, const WritingStats& ours,
                                 const WritingStats& theirs);
  // Entries by id: what only one side changed, added or deleted comes from that side (a deleted
  // entry stays when the other side changed it); one changed on both keeps this side's and the
  // other's follows it as a new entry named "<name> (from another computer)".
  struct NotesMerged {
    StoryNotes notes;
    std::vector<std::string> keptTwice;  // the names of the entries changed on both sides
  };
  static NotesMerged mergeStoryNotes(const StoryNotes* base, const StoryNotes& ours,
                                     const StoryNotes& theirs);
  // Each of the author and the contact lines as one value: this side's where both changed it,
  // and then the other's file is kept beside the details.
  struct DetailsMerged {
    NovelDetails details;
    bool otherKeptAside = false;
  };
  static DetailsMerged mergeDetails(const NovelDetails* base, const NovelDetails& ours,
                                    const NovelDetails& theirs);
  // Presets by name, as entries are by id.
  struct PresetsMerged {
    ExportPresets presets;
    std::vector<std::string> keptTwice;
  };
  static PresetsMerged mergePresets(const ExportPresets* base, const ExportPresets& ours,
                                    const ExportPresets& theirs);

  // Whether `name` is a sync tool's conflict copy of the file named `original`:
  // "<original>.sync-conflict-YYYYMMDD-HHMMSS-DEVICE", "<stem>.sync-conflict-…<extension>"
  // (".sync-conflict-…-DEVICE.plotloom-stats"), "<original> (… conflicted copy …)" and
  // "<stem> (… conflicted copy …)<extension>".
  static bool isConflictCopyOf(std::string_view name, std::string_view original);

 private:
  struct State;
  // The coroutines hold the state, never the object, which may go while they wait.
  static void settle(const std::shared_ptr<State>& state, const std::string& key, std::function<void()> then);
  static void watchSnapshots(const std::shared_ptr<State>& state);
  static void onSnapshotsChanged(GFileMonitor* monitor, GFile* file, GFile* other, GFileMonitorEvent event,
                                 gpointer state);
  static Task<void> writeFile(std::shared_ptr<State> state, std::string name, std::string text);
  static Task<void> check(std::shared_ptr<State> state, std::string name);
  static Task<void> takeConflictCopy(std::shared_ptr<State> state, std::string name, std::string original);
  static Task<void> lookAtFolder(std::shared_ptr<State> state);
  static Task<void> adoptCarried(std::shared_ptr<State> state);
  static Task<void> moveToBackups(std::shared_ptr<State> state, std::string path, std::string text);
  static Task<std::string> keepAside(std::string path, std::string text);

  std::shared_ptr<State> _state;
};

}  // namespace plotloom
