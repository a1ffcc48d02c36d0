// OpenNovel: one open novel, and the work on it that does not depend on how it is shown.
#include "novel/open_novel.hpp"

#include "core/text.hpp"
#include "services/backup_service.hpp"
#include "services/snapshot_store.hpp"
#include "services/writing_stats_service.hpp"

#include <cstdio>

namespace plotloom {

OpenNovel::OpenNovel(ProjectService store, PreferencesStore preferences, std::shared_ptr<NovelProject> project,
                     Tell tell)
    : _store(std::move(store)), _project(std::move(project)), _tell(std::move(tell)) {
  _session = std::make_unique<WritingSession>(_store, _project, [this](const std::string& line) { _tell(line); });
  _connections.push_back(_session->signalSaved().connect([this] { noteChanged(); }));
  _connections.push_back(_session->signalWordsEdited().connect([this](int64_t before, int64_t after) {
    if (_stats) _stats->recordEdit(before, after);
  }));
  _connections.push_back(_store.signalConflictCopy().connect(
      [this](std::shared_ptr<NovelProject> moved, std::string original) { onConflictCopy(moved, original); }));
  loadStats().detach();
  loadBackups(std::move(preferences)).detach();
}

OpenNovel::~OpenNovel() {
  // The novel is closed (the window, or another novel opened): when it changed, its backup is
  // made after it has gone, never holding up the close.
  for (auto& connection : _connections) connection.disconnect();
  if (_changedThisSession) BackupScheduler::finishInBackground(std::move(_backups));
  _alive.reset();
}

Task<void> OpenNovel::loadStats() {
  std::weak_ptr<bool> alive = _alive;
  std::shared_ptr<WritingStatsRecorder> recorder;
  try {
    auto opening = WritingStatsRecorder::open(_project->path);
    recorder = co_await opening;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Main] Could not read the writing history: %s\n", e.what());
  }
  if (alive.expired() || !recorder) co_return;
  // A conflict copy moved the novel while the history was read: it follows.
  if (WritingStatsService::pathIn(_project->path) != recorder->path()) recorder->moveTo(_project->path);
  _stats = recorder;
  _connections.push_back(_stats->signalChanged().connect([this] { _statsChanged.emit(); }));
  _statsLoaded.emit();
}

Task<void> OpenNovel::loadBackups(PreferencesStore preferences) {
  std::weak_ptr<bool> alive = _alive;
  auto reading = BackupService::fromPreferences(std::move(preferences));
  BackupService service = co_await reading;
  if (alive.expired()) co_return;
  _backups = std::make_unique<BackupScheduler>(service, _project->path);
  // Told once, until a backup succeeds again; writing goes on either way.
  _connections.push_back(_backups->signalFailed().connect([this](std::string message) { _tell(message); }));
  if (_changedBeforeBackups) _backups->noteChange();
}

void OpenNovel::noteChanged() {
  _changedThisSession = true;
  if (_backups)
    _backups->noteChange();
  else
    _changedBeforeBackups = true;
}

void OpenNovel::onConflictCopy(const std::shared_ptr<NovelProject>& project, const std::string& original) {
  if (project != _project) return;
  // The history and the backups follow the novel into its copy (the snapshots are found there).
  if (_stats) _stats->moveTo(project->path);
  if (_backups) _backups->moveTo(project->path);
  _moved.emit(original);
}

std::pair<std::shared_ptr<Chapter>, std::shared_ptr<Page>> OpenNovel::findPage(const std::string& pageId) const {
  for (const auto& chapter : _project->chapters)
    for (const auto& page : chapter->pages)
      if (page->id == pageId) return {chapter, page};
  return {nullptr, nullptr};
}

int64_t OpenNovel::wordsIn(const Chapter& chapter) {
  int64_t total = 0;
  for (const auto& page : chapter.pages) total += page->wordCount;
  return total;
}

Task<bool> OpenNovel::stored(Task<void> operation, std::string what) {
  std::weak_ptr<bool> alive = _alive;
  auto tracked = _session->track(std::move(operation), std::move(what));
  bool done = co_await tracked;
  if (alive.expired()) co_return false;
  if (done) noteChanged();
  co_return done;
}

// --- Chapters and pages --------------------------------------------------------------------------

Task<std::optional<std::shared_ptr<Chapter>>> OpenNovel::createChapter(std::string title) {
  auto creating = stored(_store.createChapter(_project, title), "the new chapter \"" + title + "\"");
  co_return co_await creating;
}

Task<bool> OpenNovel::renameChapter(std::shared_ptr<Chapter> chapter, std::string title) {
  auto renaming = stored(_store.renameChapter(_project, chapter, std::move(title)), "the chapter's new title");
  co_return co_await renaming;
}

Task<bool> OpenNovel::deleteChapter(std::shared_ptr<Chapter> chapter) {
  std::weak_ptr<bool> alive = _alive;
  _session->flush();
  std::vector<std::pair<std::shared_ptr<Chapter>, std::shared_ptr<Page>>> kept;
  for (const auto& page : chapter->pages)
    if (!trimWhiteSpace(page->content).empty()) kept.emplace_back(chapter, page);
  auto keeping = takeSnapshots(kept, Snapshot::Reason::kChapterDeleted);
  if (!co_await keeping || alive.expired()) co_return false;
  auto deleting = stored(_store.deleteChapter(_project, chapter), "the deletion of \"" + chapter->title + "\"");
  co_return co_await deleting;
}

Task<bool> OpenNovel::reorderChapters(std::vector<std::shared_ptr<Chapter>> chapters) {
  auto reordering = stored(_store.reorderChapters(_project, std::move(chapters)), "the new order of the chapters");
  co_return co_await reordering;
}

Task<std::optional<std::shared_ptr<Page>>> OpenNovel::createPage(std::shared_ptr<Chapter> chapter, std::string title) {
  auto creating = stored(_store.createPage(_project, chapter, title), "the new page \"" + title + "\"");
  co_return co_await creating;
}

Task<bool> OpenNovel::renamePage(std::shared_ptr<Page> page, std::string title) {
  auto chapter = _session->chapterOf(page);
  if (!chapter) co_return false;
  auto renaming = stored(_store.renamePage(_project, chapter, page, std::move(title)), "the page's new title");
  co_return co_await renaming;
}

Task<bool> OpenNovel::deletePage(std::shared_ptr<Page> page) {
  std::weak_ptr<bool> alive = _alive;
  auto chapter = _session->chapterOf(page);
  if (!chapter) co_return false;
  _session->flush();
  if (!trimWhiteSpace(page->content).empty()) {
    auto keeping = takeSnapshots({std::make_pair(chapter, page)}, Snapshot::Reason::kPageDeleted);
    if (!co_await keeping || alive.expired()) co_return false;
  }
  auto deleting = stored(_store.deletePage(_project, chapter, page), "the deletion of \"" + page->title + "\"");
  if (!co_await deleting) co_return false;
  _session->chapterChanged(chapter);
  co_return true;
}

Task<bool> OpenNovel::reorderPages(std::vector<std::shared_ptr<Page>> pages) {
  std::shared_ptr<Chapter> chapter;
  for (const auto& page : pages)
    if ((chapter = _session->chapterOf(page))) break;
  if (!chapter) co_return false;
  auto reordering = stored(_store.reorderPages(_project, chapter, std::move(pages)), "the new order of the pages");
  if (!co_await reordering) co_return false;
  _session->chapterChanged(chapter);
  co_return true;
}

Task<bool> OpenNovel::takeSnapshots(std::vector<std::pair<std::shared_ptr<Chapter>, std::shared_ptr<Page>>> pages,
                                    Snapshot::Reason reason) {
  std::weak_ptr<bool> alive = _alive;
  const std::string folder = _project->path;
  std::string failure;
  try {
    for (const auto& each : pages) {
      auto taking = SnapshotStore::take(folder, *each.first, *each.second, "", reason);
      co_await taking;
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (alive.expired()) co_return false;
  if (!failure.empty()) {
    std::fprintf(stderr, "[Main] Could not take a snapshot: %s\n", failure.c_str());
    _tell("Could not keep the pages' current text, so nothing was changed: " + failure.substr(0, failure.find('\n')));
    co_return false;
  }
  co_return true;
}

// --- Backups, export, closing --------------------------------------------------------------------

Task<void> OpenNovel::backUpNow() {
  std::weak_ptr<bool> alive = _alive;
  if (!_backups) co_return;
  // The last words first, so that the backup holds them.
  auto flushing = _session->flushAndWait(std::chrono::seconds(5));
  co_await flushing;
  if (alive.expired() || !_backups) co_return;
  std::optional<BackupOutcome> outcome;
  std::string failure;
  try {
    auto backing = _backups->backUpNow();
    outcome.emplace(co_await backing);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (alive.expired()) co_return;
  if (!outcome)
    _tell("Could not back up the novel: " + failure);
  else if (outcome->unchanged)
    _tell("Nothing has changed since the last backup, \u201c" + outcome->path + "\u201d");
  else
    _tell("Backed up to \u201c" + outcome->path + "\u201d");
}

Task<void> OpenNovel::exportTo(std::string path, ExportOptions options) {
  std::weak_ptr<bool> alive = _alive;
  if (_exporting) co_return;
  _exporting = true;
  // What the writer typed last is in the records once handed over.
  _session->flush();
  const std::string name = path.substr(path.rfind('/') + 1);
  auto progress = [this, alive](double fraction) {
    if (alive.expired()) return;
    _tell("Exporting\u2026 " + std::to_string(static_cast<int>(fraction * 100)) + "%");
  };
  std::string failure;
  try {
    auto exporting = ExportService::exportManuscript(Manuscript::of(*_project), path, options, progress);
    co_await exporting;
  } catch (const std::exception& e) {
    failure = e.what();
    failure = failure.substr(0, failure.find('\n'));
  }
  if (alive.expired()) co_return;
  _exporting = false;
  if (!failure.empty()) {
    std::fprintf(stderr, "Could not export the manuscript: %s\n", failure.c_str());
    _tell("Could not export: " + failure);
  } else {
    _tell("Exported to \"" + name + "\"");
  }
}

Task<std::optional<std::string>> OpenNovel::flushAndWait(std::chrono::milliseconds limit) {
  auto stats = _stats;
  auto flushing = _session->flushAndWait(limit);
  auto failure = co_await flushing;
  if (stats) {
    try {
      auto writing = stats->flush();
      co_await writing;
    } catch (const std::exception& e) {
      // The words are on disk; only the last minute of the history is lost.
      std::fprintf(stderr, "[Main] Could not write the writing history: %s\n", e.what());
    }
  }
  co_return failure;
}

}  // namespace plotloom
