// OpenNovel: one open novel, and the work on it that does not depend on how it is shown.
#pragma once

#include "core/task.hpp"
#include "editing/writing_session.hpp"
#include "models/project.hpp"
#include "models/snapshot.hpp"
#include "services/backup_scheduler.hpp"
#include "services/export_service.hpp"
#include "services/preferences_store.hpp"
#include "services/project_service.hpp"

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plotloom {

class WritingStatsRecorder;

// Owns what belongs to one open novel: its records (changed only through it, its session or the
// store it calls), the store bound to the novel's folder, the writing session, and the writing
// history and backups of that folder, which follow the novel when a conflict copy moves it. The
// screen that shows the novel owns one; when it goes, a novel changed meanwhile is backed up in
// the background.
//
// Its rules hold whoever asks: a store operation's failure is told ("Could not save …") and the
// change noted for the next backup; a page's text is kept as a snapshot before it is deleted;
// counts are summed here. What it tells the writer goes to `tell`, one line at a time.
class OpenNovel {
 public:
  using Tell = std::function<void(const std::string&)>;

  OpenNovel(ProjectService store, PreferencesStore preferences, std::shared_ptr<NovelProject> project, Tell tell);
  ~OpenNovel();
  OpenNovel(const OpenNovel&) = delete;
  OpenNovel& operator=(const OpenNovel&) = delete;

  const std::shared_ptr<NovelProject>& project() const { return _project; }
  WritingSession& session() { return *_session; }
  // The writing history, once it has been read (nothing before, or when it cannot be read).
  const std::shared_ptr<WritingStatsRecorder>& stats() const { return _stats; }

  // The page with this id and its chapter, wherever it is now; nothing once it is gone.
  std::pair<std::shared_ptr<Chapter>, std::shared_ptr<Page>> findPage(const std::string& pageId) const;
  // The words of the chapter's pages.
  static int64_t wordsIn(const Chapter& chapter);

  // Changes of chapters and pages, through the store: the new record, or whether it was done.
  // A failure was told to the writer; nothing comes back once the novel has gone meanwhile.
  Task<std::optional<std::shared_ptr<Chapter>>> createChapter(std::string title);
  Task<bool> renameChapter(std::shared_ptr<Chapter> chapter, std::string title);
  // The text of its pages is kept first, to come back from "Deleted Pages"; without that,
  // nothing goes.
  Task<bool> deleteChapter(std::shared_ptr<Chapter> chapter);
  Task<bool> reorderChapters(std::vector<std::shared_ptr<Chapter>> chapters);
  Task<std::optional<std::shared_ptr<Page>>> createPage(std::shared_ptr<Chapter> chapter, std::string title);
  Task<bool> renamePage(std::shared_ptr<Page> page, std::string title);
  // Its text is kept first, as for a chapter.
  Task<bool> deletePage(std::shared_ptr<Page> page);
  // The pages of one chapter (found from the pages, not from any selection), in their new order.
  Task<bool> reorderPages(std::vector<std::shared_ptr<Page>> pages);

  // Keeps the current text of each page as a snapshot; false (the writer was told why) when one
  // could not be kept.
  Task<bool> takeSnapshots(std::vector<std::pair<std::shared_ptr<Chapter>, std::shared_ptr<Page>>> pages,
                           Snapshot::Reason reason);

  // "Back Up Now": the last words saved first, then an archive of the novel; the writer is told
  // where it went or why it could not be made.
  Task<void> backUpNow();
  // Writes the manuscript to `path` with what the writer has typed so far, telling progress and
  // the outcome; one export at a time.
  Task<void> exportTo(std::string path, ExportOptions options);

  // Saves the last words and waits, at most `limit`, for every write of the novel and of its
  // writing history: for closing. Why the words are not on disk, or nothing when they are.
  Task<std::optional<std::string>> flushAndWait(std::chrono::milliseconds limit);

  // A store operation through the session: counted for closing, a failure told, a success noted
  // for the backup. The result, or nothing when it failed or the novel has gone meanwhile.
  template <typename T>
  Task<std::optional<T>> stored(Task<T> operation, std::string what);
  Task<bool> stored(Task<void> operation, std::string what);

  // The novel's files changed: a backup comes due within the hour.
  void noteChanged();

  // The writing history was read (its targets are known from now on).
  sigc::signal<void()>& signalStatsLoaded() { return _statsLoaded; }
  // Its words or targets changed (a keystroke may do it).
  sigc::signal<void()>& signalStatsChanged() { return _statsChanged; }
  // A conflict copy took the novel (the folder it left): its history and backups went with it.
  sigc::signal<void(std::string)>& signalMoved() { return _moved; }

 private:
  Task<void> loadStats();
  Task<void> loadBackups(PreferencesStore preferences);
  void onConflictCopy(const std::shared_ptr<NovelProject>& project, const std::string& original);

  ProjectService _store;
  std::shared_ptr<NovelProject> _project;
  Tell _tell;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  std::unique_ptr<WritingSession> _session;
  std::shared_ptr<WritingStatsRecorder> _stats;
  // The novel's backups, once the preferences are read; a change before that is remembered.
  std::unique_ptr<BackupScheduler> _backups;
  bool _changedBeforeBackups = false;
  bool _changedThisSession = false;  // an unchanged novel makes no backup when it closes
  bool _exporting = false;
  std::vector<sigc::connection> _connections;
  sigc::signal<void()> _statsLoaded;
  sigc::signal<void()> _statsChanged;
  sigc::signal<void(std::string)> _moved;
};

template <typename T>
Task<std::optional<T>> OpenNovel::stored(Task<T> operation, std::string what) {
  std::weak_ptr<bool> alive = _alive;
  auto tracked = _session->track(std::move(operation), std::move(what));
  auto result = co_await tracked;
  if (alive.expired()) co_return std::nullopt;
  if (result) noteChanged();
  co_return result;
}

}  // namespace plotloom
