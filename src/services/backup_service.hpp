// BackupService: compressed archives of a novel's whole folder, kept outside it, and a novel made
// anew from one of them.
#pragma once

#include "core/date_time.hpp"
#include "core/errors.hpp"
#include "core/task.hpp"
#include "services/preferences_store.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plotloom {

// What an archive says about itself, in the zip archive's comment, so that listing never has to
// unpack anything:
//   {"plotloom-backup":1,"novelId":"…","title":"…","chapters":12,"words":34567,
//    "fingerprint":"<SHA-256 in hex>","created":"2026-12-15T03:20:00.000Z"}
// Constructors rather than braces throughout: see the note on aggregates in core/task.hpp.
struct BackupSummary {
  static constexpr int64_t kVersion = 1;

  BackupSummary(std::string novelId, std::string title, int64_t chapters, int64_t words, std::string fingerprint,
                DateTime created)
      : novelId(std::move(novelId)),
        title(std::move(title)),
        chapters(chapters),
        words(words),
        fingerprint(std::move(fingerprint)),
        created(created) {}

  std::string novelId;
  std::string title;
  int64_t chapters;
  int64_t words;            // counted with countWords over every page's text
  std::string fingerprint;  // of the files archived (see BackupService::backUp)
  DateTime created;         // in UTC

  std::string toJsonString() const;
  // Throws FormatError naming what is missing or wrong.
  static BackupSummary fromJsonString(std::string_view text);

  bool operator==(const BackupSummary&) const = default;
};

// One archive in a novel's backups folder.
struct BackupArchive {
  BackupArchive(std::string path, DateTime created, std::optional<BackupSummary> summary, std::string problem)
      : path(std::move(path)), created(created), summary(std::move(summary)), problem(std::move(problem)) {}

  std::string path;
  DateTime created;                      // from the archive's name, in UTC
  std::optional<BackupSummary> summary;  // nothing when the archive cannot be used…
  std::string problem;                   // …and then why, in words for the writer

  bool usable() const { return summary.has_value(); }
};

// What a backup did: the archive it wrote, or the newest one already there when nothing had
// changed since it was made.
struct BackupOutcome {
  BackupOutcome(std::string path, bool unchanged) : path(std::move(path)), unchanged(unchanged) {}
  std::string path;
  bool unchanged;
};

// Which archives stay after each new one: the newest `keepLast`, and the newest of each local
// calendar day among the last `keepDays` days (today included).
struct BackupPolicy {
  BackupPolicy(int keepLast = 10, int keepDays = 30) : keepLast(keepLast), keepDays(keepDays) {}
  int keepLast;
  int keepDays;
};

// A restore refused before anything was written, with a reason the writer can read.
class BackupRefusedError : public TracedError {
 public:
  using TracedError::TracedError;
};

// The archives of each novel are zip files in "<root>/<folderNameOf(novel id)>/", named by their
// UTC time ("2026-12-15T03-20-00Z.zip", "…Z-2.zip" when that name is taken), so names sort by
// time. They hold the novel's folder as it is on disk: every regular file and folder below it
// (manifest, chapter files, snapshots, statistics), with paths relative to it, entries deflated;
// links and special files are left out, and so are the temporary files an interrupted atomic
// write leaves (isUnfinishedWrite) and the lock of a window that has it open. The service never
// writes into a novel's folder, and all its file work runs on a worker thread. A handle: copies share nothing but the root and policy.
class BackupService {
 public:
  // A restore never unpacks more than this, whatever the archive declares.
  static constexpr uint64_t kMaxUnpackedBytes = 4'000'000'000;

  // Backups under `root`; an empty one means defaultRoot().
  explicit BackupService(std::string root = "", BackupPolicy policy = BackupPolicy());

  // "$XDG_DATA_HOME/plotloom/backups".
  static std::string defaultRoot();
  const std::string& root() const { return _root; }
  // The folder of one novel's archives. The id comes from a manifest that anyone may edit, so it
  // is made a plain folder name as SnapshotStore::folderNameOf makes page ids.
  std::string folderOf(std::string_view novelId) const;

  // Archives the novel in `projectPath` (its manifest names the novel) and then thins out its
  // archives by the policy. When the files to archive are the same as in the newest archive
  // (same fingerprint: SHA-256 over the sorted relative paths, sizes and bytes), nothing is
  // written and the outcome names that archive. The archive is built in an unnamed file in the
  // backups folder, flushed to disk and only then linked under its name, so a crash or a full
  // disk never leaves a partial archive under an archive's name. Throws with the cause (a
  // GlibError for the file system's failures, FormatError for an unreadable manifest).
  Task<BackupOutcome> backUp(std::string projectPath) const;

  // The novel's archives, newest first; none when it has no backups folder. Each is read from
  // its summary alone; one without a readable summary is listed with the reason.
  Task<std::vector<BackupArchive>> list(std::string novelId) const;
  // The archives of every novel under the root, newest first (also of novels no longer there).
  Task<std::vector<BackupArchive>> listAll() const;

  // The preferences that say where backups go and how many stay: the folder (absolute; empty
  // or unset for defaultRoot()), the newest kept, and the days that keep one each.
  static constexpr std::string_view kFolderKey = "backups-folder";
  static constexpr std::string_view kKeepLastKey = "backups-keep-last";
  static constexpr std::string_view kKeepDaysKey = "backups-keep-days";
  static constexpr int kMostKept = 1000;
  // The service as the preferences set it up; what is unset or unreadable takes the default.
  static Task<BackupService> fromPreferences(PreferencesStore preferences);
  static Task<void> savePreferences(PreferencesStore preferences, std::string folder, BackupPolicy policy);
  const BackupPolicy& policy() const { return _policy; }

  // Unpacks the archive as a new novel in `parentFolder`: titled restoredTitle(…), with a new
  // id, and otherwise the manifest and every file as archived. Returns the new novel's folder,
  // named like a new novel's (ProjectService::cleanFileName, " (2)" and on when taken).
  // Every entry is checked before anything is written; an archive that holds a link or a
  // special file, a name that could lead outside the folder, more than `maxUnpackedBytes`
  // (declared or actually inflated), no summary or no readable manifest, or that is damaged, is
  // refused with BackupRefusedError. The files are unpacked into a hidden folder in
  // `parentFolder` that is renamed into place last; on any failure it is removed, so nothing
  // is left behind.
  static Task<std::string> restore(std::string archivePath, std::string parentFolder,
                                   uint64_t maxUnpackedBytes = kMaxUnpackedBytes);

  // --- The rules, for tests and callers that show them ---------------------------------------

  // "2026-12-15T03-20-00Z.zip" for the whole second of `created`; with a `suffix` above 1,
  // "2026-12-15T03-20-00Z-2.zip".
  static std::string archiveNameOf(const DateTime& created, int suffix = 1);
  // The time (UTC) and suffix of an archive's name; nothing for any other name.
  static std::optional<std::pair<DateTime, int>> parseArchiveName(std::string_view name);
  // Of the archives named `names` (other names are ignored), those the policy keeps at `now`.
  // Local calendar days, as the writer lives them.
  static std::vector<std::string> archivesToKeep(const std::vector<std::string>& names, const DateTime& now,
                                                 const BackupPolicy& policy);
  // "<title> (restored 15 Dec 2026)", the date being the backup's local date.
  static std::string restoredTitle(std::string_view title, const DateTime& created);
  // Whether `name` is the temporary file of an atomic write that was cut short: ".<name>." and
  // six or eight letters and digits (see Files::writeAtomically).
  static bool isUnfinishedWrite(std::string_view name);

 private:
  std::string _root;
  BackupPolicy _policy;
};

}  // namespace plotloom
