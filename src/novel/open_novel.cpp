// OpenNovel: one open novel, and the work on it that does not depend on how it is shown.
#include "novel/open_novel.hpp"

#include "services/novel_lock_service.hpp"

#include "core/async_event.hpp"
#include "core/errors.hpp"
#include "core/gio.hpp"
#include "core/mention_finder.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "services/backup_service.hpp"
#include "services/export_presets_service.hpp"
#include "services/novel_details_service.hpp"
#include "services/novel_lock_service.hpp"
#include "services/snapshot_store.hpp"
#include "services/story_notes_service.hpp"
#include "services/writing_stats_service.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <tuple>

namespace plotloom {

namespace {

// Finds the first record by its order field, not by its place in the vector, so the list need not
// be sorted: orders 2, 0, 1 give the second record. Of records with the same order the one nearest
// the front is taken, and an empty list gives null, which callers take as nothing to select.
template <typename Record>
std::shared_ptr<Record> lowestOrder(const std::vector<std::shared_ptr<Record>>& records) {
  auto first = std::min_element(records.begin(), records.end(),
                                [](const auto& a, const auto& b) { return a->order < b->order; });
  return first == records.end() ? nullptr : *first;
}

// Takes the list by value and sorts that copy, so the chapter's own vector keeps its arrangement.
// The sort is stable: pages with equal order stay as they stood in the list.
std::vector<std::shared_ptr<Page>> inOrder(std::vector<std::shared_ptr<Page>> pages) {
  std::stable_sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
  return pages;
}

// How the details file and the export presets file are named to the writer, and what follows
// once one that could not be read is set aside.
constexpr const char* kDetailsWhat = "the novel's details";
// Both texts on what follows end the sentence setAsideUnreadable tells the writer, right after the
// name the unreadable file was kept under, so they start in lower case and have no full stop.
constexpr const char* kDetailsAfterwards = "the novel has no author until one is set";
constexpr const char* kPresetsWhat = "the export presets";
constexpr const char* kPresetsAfterwards = "the novel has no presets until one is saved";

// The last write of a novel's story notes, once the novel has gone: whoever waited for it goes
// on when it is done.
Task<void> finishStoryNotesInBackground(Task<void> writing, std::shared_ptr<AsyncEvent> done) {
  // Holds nothing of the OpenNovel, only the write and the event, because it runs on after the
  // destructor. With no window left to tell, a failure goes to the error output.
  try {
    co_await writing;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Could not save the story notes: %s\n", e.what());
  }
  // Reached after a failed write too: a saveStoryNotes still waiting for this event would
  // otherwise never go on.
  done->succeed();
}

}  // namespace

// Puts the parts together in the order they lean on each other: the session first, then the files
// beside the manifest, then the sync whose hooks call both, then the selection, and last the
// reads. The reads are detached, so the novel can be shown and written in before they are done;
// whatever depends on one waits for its event or checks for null. Signals and hooks capture this,
// which is why the destructor disconnects and resets them before anything else.
OpenNovel::OpenNovel(ProjectService store, PreferencesStore preferences,
                     std::shared_ptr<NovelProject> project, Tell tell)
    : _store(std::move(store)),
      _preferences(preferences),
      _project(std::move(project)),
      _tell(std::move(tell)),
      _backupsRead(std::make_shared<AsyncEvent>()),
      _statsRead(std::make_shared<AsyncEvent>()),
      _details(std::make_shared<BesideFile<NovelDetails>>()),
      _exportPresets(std::make_shared<BesideFile<ExportPresets>>()),
      _storyNotesRead(std::make_shared<AsyncEvent>()),
      _storyNotesWrites(std::make_shared<StoryNotesWrites>()) {
  // The event the next write of the notes will mark. It has to exist from the start, since
  // saveStoryNotes waits on it and the destructor marks it even when no note was ever changed.
  _storyNotesWrites->next = std::make_shared<AsyncEvent>();
  _session = std::make_unique<WritingSession>(_store, _project, [this](const std::string& line) { _tell(line); });
  _connections.push_back(_session->signalSaved().connect([this] { noteChanged(); }));
  _connections.push_back(_session->signalWordsEdited().connect([this](int64_t before, int64_t after) {
    // Null until loadStats has read the history.
    if (_stats) _stats->recordEdit(before, after);
    if (_sprint) {
      // Counts the net change while the sprint runs and never falls below zero. With 5 words
      // counted, an edit from 100 words to 90 gives max(5 - 10, 0) = 0, and 3 words written after
      // that count as 3, not as -2.
      _sprint->words = std::max<int64_t>(_sprint->words + (after - before), 0);
      _sprintChanged.emit();
    }
  }));
  // The store's signal names the novel that moved, and onConflictCopy passes over one that is not
  // this novel.
  _connections.push_back(_store.signalConflictCopy().connect(
      [this](std::shared_ptr<NovelProject> moved, std::string original) { onConflictCopy(moved, original); }));
  // The sync calls these from its own merges, so they can run at any time until the destructor
  // resets it.
  NovelSync::Hooks hooks;
  // Puts the typed text into the records before a merge compares them; without it the merge would
  // miss the words still held by the session.
  hooks.handOver = [this] { _session->flush(); };
  hooks.taken = [this](const NovelSync::Taken& taken) { takeIn(taken); };
  hooks.snapshotTaken = [this](const std::string& pageId) { _snapshotsChanged.emit(pageId); };
  // Goes through stored, so that the session tracks the write and a success counts as a change for
  // the backup.
  hooks.save = [this] { stored(_store._saveManifest(_project), "the novel merged with another computer's").detach(); };
  hooks.tell = [this](const std::string& line) { _tell(line); };
  hooks.conflictFileFound = [this](const std::string& path) { _conflictFileFound.emit(path); };
  hooks.conflictFileGone = [this](const std::string& path) { _conflictFileGone.emit(path); };
  hooks.otherChanged = [this](const std::string& name) { _files->changed(name); };
  // Makes _files, which the otherChanged hook, the selection handler and the reads started below
  // all use without checking for null, so it comes before them.
  watchFilesBeside();
  _sync = std::make_unique<NovelSync>(_store, _project, std::move(hooks));
  // The snapshots of the page the writer is on, as another computer adds to them.
  _connections.push_back(_selectionChanged.connect([this] {
    _files->watchSnapshotsOf(_selectedPage ? _selectedPage->id : "",
                             [this](const std::string& pageId) { _snapshotsChanged.emit(pageId); });
  }));
  // Chosen after the selection handler is connected: openSelected emits the signal, and so the
  // snapshots of the first page are watched from the start.
  _selectedChapter = lowestOrder(_project->chapters);
  _selectFirstPage();
  openSelected();
  // From here each task runs on its own and looks at its weak copy of _alive after waiting,
  // because the novel may be closed before a read returns.
  loadStats().detach();
  loadBackups(std::move(preferences)).detach();
  loadDetails().detach();
  loadBeside<ExportPresetsService>(_exportPresets, kPresetsWhat, kPresetsAfterwards).detach();
  loadStoryNotes().detach();
  // Can be started at any point among the reads, since it waits for their events before it does
  // anything.
  lookAtFilesBeside().detach();
  takeLock().detach();
}

// Takes the novel apart so that nothing calls back into it halfway: signals first, then the sync,
// then the files its hook uses. What is still owed to the disk is handed to background work that
// holds its own data: the backup, the last story notes and the removal of the lock. The story
// notes' event is marked on both branches, at once or after the last write, so that whoever waits
// on it goes on.
OpenNovel::~OpenNovel() {
  // The novel is closed (the window, or another novel opened): when it changed, its backup is
  // made after it has gone, never holding up the close.
  for (auto& connection : _connections) connection.disconnect();
  // Before _files, because a hook of the sync calls into _files.
  _sync.reset();
  _files.reset();
  // A sprint under way when the novel closes is kept with the history as far as it ran.
  if (_sprint) keepSprint();
  // The scheduler itself is given away, as this object will be gone before the backup is done.
  // With no change in this session no backup is asked for.
  if (_changedThisSession) BackupScheduler::finishInBackground(std::move(_backups));
  // Story notes changed since the last write (closing waited for it, so only when it failed, or
  // when the screen went without closing): one more write, after any under way.
  if (_storyNotesWrites->unwritten && !_unreadableStoryNotes)
    finishStoryNotesInBackground(StoryNotesService::write(_project->path, _storyNotes), _storyNotesWrites->next)
        .detach();
  else
    _storyNotesWrites->next->succeed();
  // Stops the refreshing before the lock is removed, so that no later refresh puts it back. A
  // refresh already writing finds the novel gone when it resumes and removes the lock itself.
  _lockRefresh.reset();
  if (!_lockedIn.empty()) NovelLockService::releaseInBackground(_lockedIn);
  // Methods suspended at this moment find their weak copy expired when they resume, and return
  // without touching members.
  _alive.reset();
}

// Looks for another holder before writing a lock of its own, and opens the novel whatever it
// finds: the other one is told to the writer, nothing more. From refreshLock on, the lock keeps
// itself fresh until the close.
Task<void> OpenNovel::takeLock() {
  std::weak_ptr<bool> alive = _alive;
  const std::string folder = _project->path;
  auto reading = NovelLockService::openElsewhere(folder);
  auto found = co_await reading;
  if (alive.expired()) co_return;
  // It still opens there: merging makes two open copies safe, and the writer knows.
  if (found) _tell(found->openElsewhereMessage(DateTime::now()));
  // Made once for the life of this open novel; later refreshes change its refreshed time alone.
  _lock = NovelLock::ofThisProcess(DateTime::now());
  co_await refreshLock();
}

// Writes the lock with a new time and then sets a timer that calls it again, so one call starts a
// chain that goes on until the timer is reset, by a close or by a move to another folder. The
// timer is set after a failed write too: a folder that can be written to again gets its lock at
// the next refresh.
Task<void> OpenNovel::refreshLock() {
  std::weak_ptr<bool> alive = _alive;
  // A copy, because a conflict copy can change the project's path while the write is under way,
  // and because the novel itself may be gone afterwards.
  const std::string folder = _project->path;
  _lock.refreshed = DateTime::now();
  try {
    auto writing = NovelLockService::write(folder, _lock);
    co_await writing;
  } catch (const std::exception& e) {
    // The lock only informs: a folder it cannot be written to (read-only, full) still opens.
    std::fprintf(stderr, "[Lock] Could not write the lock of \"%s\": %s\n", folder.c_str(), e.what());
  }
  if (alive.expired()) {
    // Closed while it was written: the closing's own removal may have come before this write.
    NovelLockService::releaseInBackground(folder);
    co_return;
  }
  // Remembers the folder that was written to, not the project's present one: this is where the
  // close and onConflictCopy have to remove the lock.
  _lockedIn = folder;
  _lockRefresh = std::make_unique<Timer>(std::chrono::duration_cast<std::chrono::milliseconds>(NovelLock::kRefreshEvery),
                                         [this] { refreshLock().detach(); });
}

// Ends a sprint already under way first, which keeps it in the history and tells its result. A
// length below one minute becomes one: 0 gives a sprint of 1 minute. tickSprint then starts the
// countdown.
void OpenNovel::startSprint(int64_t minutes, std::optional<int64_t> goal) {
  if (_sprint) endSprint();
  _sprint = Sprint{DateTime::now(), std::max<int64_t>(minutes, 1), goal, 0};
  _sprintChanged.emit();
  tickSprint();
}

// Rounds up to whole seconds, so a countdown reads its full length at the start and 0 only at the
// end. With 59,250,000 microseconds left, adding 999,999 and dividing gives 60; with exactly 0
// left it gives 0. Once the end is past, the maximum keeps it at 0.
int64_t OpenNovel::sprintSecondsLeft(DateTime now) const {
  if (!_sprint) return 0;
  const int64_t end = _sprint->start.microsecondsSinceEpoch() + _sprint->minutes * 60'000'000;
  return std::max<int64_t>((end - now.microsecondsSinceEpoch() + 999'999) / 1'000'000, 0);
}

// Each call looks at the clock and either ends the sprint or sets one timer for the next change of
// the countdown, which calls it again. The time left is worked out from the start each time, so a
// late timer does not add up to a slow countdown.
void OpenNovel::tickSprint() {
  const int64_t left = sprintSecondsLeft();
  if (left <= 0) {
    endSprint();
    return;
  }
  // To the next whole second of the countdown, so that it reads evenly.
  const int64_t end = _sprint->start.microsecondsSinceEpoch() + _sprint->minutes * 60'000'000;
  // The part of a second left above the last whole one: 59,250,000 microseconds left give 250,000,
  // the wait until the countdown passes from 60 to 59.
  const int64_t untilNext = (end - DateTime::now().microsecondsSinceEpoch()) % 1'000'000;
  // Turning microseconds into milliseconds cuts off the rest, so one is added to land just past
  // the second: 250,900 would otherwise wait 250 ms, with a little over 59 seconds left, still
  // shown as 60.
  _sprintTick = std::make_unique<Timer>(std::chrono::milliseconds(untilNext / 1000 + 1), [this] {
    _sprintChanged.emit();
    tickSprint();
  });
}

// Ends a sprint with its result told, either because the time is up or because another is started.
// Called with no sprint it does nothing.
void OpenNovel::endSprint() {
  if (!_sprint) return;
  const auto kept = keepSprint();
  // A sprint stopped within its first minute has 0 whole minutes and is told as 1. With 320 words
  // in 25 minutes and a goal of 500 the line reads "Sprint over: 320 words in 25 minutes, goal
  // 500."
  std::string line = "Sprint over: " + groupDigits(kept.words) + (kept.words == 1 ? " word" : " words") + " in " +
                     std::to_string(std::max<int64_t>(kept.minutesRun, 1)) +
                     (std::max<int64_t>(kept.minutesRun, 1) == 1 ? " minute" : " minutes");
  if (kept.goal) line += kept.words >= *kept.goal ? ", goal reached" : ", goal " + groupDigits(*kept.goal);
  _tell(line + ".");
  _sprintChanged.emit();
}

// Stops the countdown, clears the sprint and gives its record to the history, without telling
// anyone or emitting a signal, so the destructor can use it as well as endSprint. The caller makes
// sure a sprint is there: the optional is read unchecked.
WritingSprint OpenNovel::keepSprint() {
  _sprintTick.reset();
  // Copied before the reset, since the record below is made from it.
  const Sprint sprint = *_sprint;
  _sprint.reset();
  WritingSprint kept;
  kept.start = sprint.start;
  kept.minutes = sprint.minutes;
  // Whole minutes, the rest cut off: stopped after 12 minutes 40 seconds, a sprint ran 12. The
  // clamp below keeps it within the planned length when the last tick came late, and at 0 or more
  // when the system clock was set back.
  const int64_t ran = (DateTime::now().microsecondsSinceEpoch() - sprint.start.microsecondsSinceEpoch()) / 60'000'000;
  kept.minutesRun = std::clamp<int64_t>(ran, 0, sprint.minutes);
  kept.goal = sprint.goal;
  kept.words = sprint.words;
  if (_stats) _stats->recordSprint(kept);
  return kept;
}

// Opens the writing history and, once it is read, makes it the novel's recorder. Until then, and
// for good when it cannot be read, _stats stays null, and the code that uses it checks for that.
Task<void> OpenNovel::loadStats() {
  std::weak_ptr<bool> alive = _alive;
  std::shared_ptr<WritingStatsRecorder> recorder;
  auto read = _statsRead;
  WritingStatsRecorder::Options options;
  options.version = _files->versionOf(WritingStatsService::kFileName);
  // Weak, because the recorder may still write after the novel has closed: a strong reference
  // would keep the files' sync alive past the destructor's reset.
  std::weak_ptr<NovelFilesSync> files = _files;
  options.write = [files](std::string path, std::string contents) -> Task<void> {
    // Once the novel has gone (its last words written in the background), a plain write.
    auto sync = files.lock();
    // The second test is for a path outside the sync's folder, as when the history still belongs
    // to the folder the novel has just left: the sync would write it to the wrong place.
    if (!sync || path != WritingStatsService::pathIn(sync->folder()))
      return Files::writeAtomically(std::move(path), std::move(contents));
    return sync->write(std::string(WritingStatsService::kFileName), std::move(contents));
  };
  try {
    auto opening = WritingStatsRecorder::open(_project->path, std::move(options));
    recorder = co_await opening;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Main] Could not read the writing history: %s\n", e.what());
  }
  // Marked after a failure and after a close as well, because lookAtFilesBeside waits for it
  // either way.
  read->succeed();
  if (alive.expired() || !recorder) co_return;
  // A conflict copy moved the novel while the history was read: it follows.
  if (WritingStatsService::pathIn(_project->path) != recorder->path()) recorder->moveTo(_project->path);
  // From here on edits and finished sprints are recorded. The targets are kept with the history,
  // so their views are told too.
  _stats = recorder;
  _connections.push_back(_stats->signalChanged().connect([this] { _statsChanged.emit(); }));
  _statsLoaded.emit();
  _targetsChanged.emit();
}

// Registers the four files kept beside the manifest, each with two functions: one gives the value
// held now, or null while it is unread or could not be read, the other takes the merged value into
// the novel. They capture this, which holds because the destructor resets _files.
void OpenNovel::watchFilesBeside() {
  _files = std::make_shared<NovelFilesSync>(
      _project->path,
      [this]() -> std::optional<std::string> {
        // The backups folder is known only once loadBackups has read the preferences; until then
        // there is none to name.
        if (!_backupService) return std::nullopt;
        return _backupService->folderOf(_project->id);
      },
      [this](const std::string& line) { _tell(line); });
  _files->add(NovelFilesSync::statsFile([this] { return _stats ? &_stats->stats() : nullptr; },
                                        [this](WritingStats merged) {
                                          if (!_stats) return;
                                          _stats->takeIn(std::move(merged));
                                          _targetsChanged.emit();
                                        }));
  _files->add(NovelFilesSync::detailsFile(
      [this]() -> const NovelDetails* {
        return _details->read->isSet() && !_details->unreadable ? &_details->value : nullptr;
      },
      [this](NovelDetails merged) {
        // Tells the views only when the merge brought something different from what they already
        // show.
        if (merged == _details->value) return;
        _details->value = std::move(merged);
        _detailsChanged.emit();
      }));
  _files->add(NovelFilesSync::presetsFile(
      [this]() -> const ExportPresets* {
        return _exportPresets->read->isSet() && !_exportPresets->unreadable ? &_exportPresets->value : nullptr;
      },
      [this](ExportPresets merged) { _exportPresets->value = std::move(merged); }));
  _files->add(NovelFilesSync::storyNotesFile(
      [this]() -> const StoryNotes* {
        return _storyNotesRead->isSet() && !_unreadableStoryNotes ? &_storyNotes : nullptr;
      },
      [this](StoryNotes merged) { takeStoryNotes(std::move(merged)); }));
}

// Looks at the files beside the manifest once their first reads are over. The waits come one after
// another, but the reads run meanwhile, so the whole takes as long as the slowest one and the
// order of the list does not matter. A file that could not be read marks its event too, so it does
// not hold back the others.
Task<void> OpenNovel::lookAtFilesBeside() {
  std::weak_ptr<bool> alive = _alive;
  const std::vector<std::shared_ptr<AsyncEvent>> reads = {_statsRead, _details->read, _exportPresets->read,
                                                           _storyNotesRead, _backupsRead};
  for (const auto& read : reads) {
    co_await read->wait();
    if (alive.expired()) co_return;
  }
  _files->lookAtAll();
}

// Replaces the list by the merged one but keeps the record objects already held. With A and B held
// and B and C coming, the held B takes the new words, C comes in as a new record and A drops out.
// The signal is emitted only when something differs.
void OpenNovel::takeStoryNotes(StoryNotes merged) {
  // An entry that stays keeps its record, changed in place, so that a form showing it shows the
  // other computer's words.
  bool changed = merged.size() != _storyNotes.size();
  for (auto& note : merged) {
    auto held = std::find_if(_storyNotes.begin(), _storyNotes.end(), [&](const auto& each) { return each->id == note->id; });
    if (held == _storyNotes.end()) {
      changed = true;
      continue;
    }
    if (!(**held == *note)) {
      **held = *note;
      changed = true;
    }
    // The merged list now points at the held record, so a form that holds this pointer goes on
    // showing an entry of the novel.
    note = *held;
  }
  // With no entry new, gone or reworded, only the order can differ. The lists are compared pointer
  // by pointer, which works because the loop has put the held records into the merged list.
  if (!changed && std::equal(merged.begin(), merged.end(), _storyNotes.begin(), _storyNotes.end())) return;
  _storyNotes = std::move(merged);
  _storyNotesChanged.emit();
}

// Reads where backups go and then sets up the scheduler. Changes can be made before that is done,
// so noteChanged leaves a mark, and the scheduler is told of them at the end.
Task<void> OpenNovel::loadBackups(PreferencesStore preferences) {
  std::weak_ptr<bool> alive = _alive;
  auto read = _backupsRead;
  auto reading = BackupService::fromPreferences(std::move(preferences));
  BackupService service = co_await reading;
  read->succeed();
  if (alive.expired()) co_return;
  _backupService = service;
  _backups = std::make_unique<BackupScheduler>(service, _project->path);
  // Told once, until a backup succeeds again; writing goes on either way.
  _connections.push_back(_backups->signalFailed().connect([this](std::string message) { _tell(message); }));
  // One call stands for whatever was changed while the preferences were being read; without it
  // those changes would wait for the next edit to be backed up.
  if (_changedBeforeBackups) _backups->noteChange();
}

// The one place that marks the novel as changed: for the scheduler, or for loadBackups to pass on
// while there is none yet, and for the destructor, which makes a closing backup only when this was
// called.
void OpenNovel::noteChanged() {
  _changedThisSession = true;
  if (_backups)
    _backups->noteChange();
  else
    _changedBeforeBackups = true;
}

// By the time the signal comes the project's path already names the copy, so what was tied to the
// old folder is moved to the new path one by one: history, backups, lock, files beside, then the
// watch.
void OpenNovel::onConflictCopy(const std::shared_ptr<NovelProject>& project, const std::string& original) {
  if (project != _project) return;
  // The history and the backups follow the novel into its copy (the snapshots are found there).
  if (_stats) _stats->moveTo(project->path);
  if (_backups) _backups->moveTo(project->path);
  // The lock goes with the novel: the folder it left is no longer open here.
  if (!_lockedIn.empty() && _lockedIn != project->path) {
    NovelLockService::release(_lockedIn).detach();
    // Empty until refreshLock has written in the new folder. When the novel closes in between, the
    // destructor finds no lock to remove, and refreshLock removes its own on resuming.
    _lockedIn.clear();
    _lockRefresh.reset();
    refreshLock().detach();
  }
  // The copy came with the story notes file of the folder it left; this window's own go there.
  _files->moveTo(project->path);
  // After _files has moved, since saveStoryNotes writes through it and would otherwise write into
  // the folder just left.
  if (_storyNotesWrites->wroteThisSession) saveStoryNotes().detach();
  // The monitor was set on the old folder, and changes to the copy would go unseen without a new
  // one.
  _sync->watch();
  _moved.emit(original);
}

// Merges a conflict file the writer agreed to take in, in steps that each need the one before:
// read, merge, save, move the file to the backups folder. It gives true only when all of them are
// done. A failure at any step returns false with the file left where it is.
Task<bool> OpenNovel::mergeConflictFile(std::string path) {
  std::weak_ptr<bool> alive = _alive;
  _sync->conflictFiles().answered();
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole path is taken as the name.
  const std::string name = path.substr(path.rfind('/') + 1);
  std::shared_ptr<NovelProject> theirs;
  try {
    auto reading = SyncConflictFiles::read(path);
    theirs = co_await reading;
    // The id decides whether it is the same novel, since a title can differ between versions. The
    // throw ends in the catch below, so a foreign novel is told like a file that cannot be read.
    if (theirs->id != _project->id)
      throw FormatError("it is a version of another novel (\u201c" + theirs->title + "\u201d)");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Sync] %s\n", e.what());
    if (!alive.expired()) _tell(SyncConflictFiles::unreadableMessage(name, e.what()));
    co_return false;
  }
  if (alive.expired()) co_return false;
  auto merging = _sync->takeInVersion(theirs);
  auto outcome = co_await merging;
  // Not merged (a snapshot could not be kept, told), or the novel is gone: the file stays.
  if (alive.expired() || !outcome) co_return false;
  // Titles for the message, looked up in the merged records: pages that changed, and pages whose
  // other text went into a snapshot. A page no longer in the novel is in neither list.
  std::vector<std::string> came, kept;
  const std::set<std::string> changed(outcome->changedPages.begin(), outcome->changedPages.end());
  for (const auto& chapter : _project->chapters)
    for (const auto& page : chapter->pages)
      if (changed.contains(page->id)) came.push_back(page->title);
  for (const auto& other : outcome->otherTexts)
    if (auto page = findPage(other.pageId).second) kept.push_back(page->title);
  // When the merge changed nothing, the records already hold what the file had to give and no
  // write is needed. Otherwise the save must succeed before the file is moved away, or the other
  // version would be put aside while its text is not yet in the manifest.
  if (outcome->changed) {
    auto saving = stored(_store._saveManifest(_project), "the novel merged with another computer's");
    if (!co_await saving) co_return false;  // told
  }
  BackupService backups;
  if (_backups) {
    backups = _backups->service();
  } else {
    // The preferences were not read yet when the writer answered, so they are read here rather
    // than making the merge fail.
    auto reading = BackupService::fromPreferences(_preferences);
    backups = co_await reading;
    if (alive.expired()) co_return false;
  }
  try {
    auto moving = SyncConflictFiles::moveInto(path, backups.folderOf(_project->id));
    co_await moving;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Sync] %s\n", e.what());
    const std::string cause = e.what();
    if (!alive.expired())
      _tell("Another computer's version was merged, but \u201c" + name +
            "\u201d could not be moved to the backups folder: " + cause.substr(0, cause.find('\n')));
    // False although the merge is saved and stands: the file is still in the folder.
    co_return false;
  }
  if (alive.expired()) co_return false;
  _tell(SyncConflictFiles::mergedMessage(came, kept));
  co_return true;
}

// Only marks the offer as answered. The file is neither read nor moved.
void OpenNovel::postponeConflictFile() {
  _sync->conflictFiles().answered();
}

// Called by the sync once the records hold the other version, to bring the window up to date:
// first the signals for what changed, then the open pages, then the selection. The order matters
// for the last step, which may open another page.
void OpenNovel::takeIn(const NovelSync::Taken& taken) {
  // Another computer's changes count for the backup as well, although this window may have written
  // nothing.
  noteChanged();
  if (taken.chapterListChanged) _chaptersChanged.emit();
  // The title is shown along with the details and has no signal of its own.
  if (taken.titleChanged) _detailsChanged.emit();
  if (taken.labelsChanged) _statusLabelsChanged.emit();
  for (const auto& id : taken.outcome.changedChapters) {
    // Chapters are found by id among those now in the novel, so one that has gone meanwhile is
    // simply not signalled.
    for (const auto& chapter : _project->chapters) {
      if (chapter->id != id) continue;
      _session->chapterChanged(chapter);
      _pagesChanged.emit(chapter);
      _chapterChanged.emit(chapter);
    }
  }
  for (const auto& id : taken.outcome.changedPages)
    if (auto page = findPage(id).second) _pageChanged.emit(page);

  // Every page on screen shows its text as taken in (the one beside too); the writer stays where
  // they were, as far as it is still there.
  _session->reloadOpenPages();
  const auto& chapters = _project->chapters;
  std::shared_ptr<Chapter> chapter;
  std::shared_ptr<Page> page;
  // Looked up by id, because after a merge the page may be in another chapter or be gone. Found,
  // it stays selected, and the signal is emitted only when its chapter is a different one; it was
  // already reloaded, so it is not opened again.
  if (_selectedPage) std::tie(chapter, page) = findPage(_selectedPage->id);
  if (page) {
    const bool moved = chapter != _selectedChapter;
    _selectedChapter = chapter;
    _selectedPage = page;
    if (moved) _selectionChanged.emit();
  } else if (!_selectedChapter || std::find(chapters.begin(), chapters.end(), _selectedChapter) == chapters.end()) {
    // The page and its chapter are both gone, or there was no chapter at all: the first chapter is
    // selected. When none was selected and there is still none, nothing has changed and nothing is
    // emitted.
    if (_selectedChapter || !chapters.empty()) {
      _selectedChapter = lowestOrder(chapters);
      _selectFirstPage();
      openSelected();
    }
  } else if (_selectedPage || !_selectedChapter->pages.empty()) {
    // The chapter is still there but the selected page is gone, or a chapter that was empty has
    // pages now. An empty chapter that stays empty does not get here.
    _selectFirstPage();
    openSelected();
  }
}

// Searches chapter by chapter and gives the page with the chapter that holds it, or two nulls.
// Methods use it after a wait or a merge to learn whether a page is still in the novel, and where.
std::pair<std::shared_ptr<Chapter>, std::shared_ptr<Page>> OpenNovel::findPage(const std::string& pageId) const {
  for (const auto& chapter : _project->chapters)
    for (const auto& page : chapter->pages)
      if (page->id == pageId) return {chapter, page};
  return {nullptr, nullptr};
}

// Adds up the counts kept in the records without counting any text, so it is as current as the
// last change handed to them.
int64_t OpenNovel::wordsIn(const Chapter& chapter) {
  int64_t total = 0;
  for (const auto& page : chapter.pages) total += page->wordCount;
  return total;
}

// Runs a write of the store under the session's tracking, so that closing waits for it, and marks
// the novel as changed when it succeeds. It gives false when the novel has gone meanwhile, even if
// the write was done, so a caller that sees true may use members without looking at _alive itself.
Task<bool> OpenNovel::stored(Task<void> operation, std::string what) {
  std::weak_ptr<bool> alive = _alive;
  auto tracked = _session->track(std::move(operation), std::move(what));
  bool done = co_await tracked;
  if (alive.expired()) co_return false;
  if (done) noteChanged();
  co_return done;
}

// --- The selection -------------------------------------------------------------------------------

void OpenNovel::_selectFirstPage() {
  // Only sets the field; callers follow it with openSelected. Null when there is no chapter or the
  // chapter has no pages.
  _selectedPage = _selectedChapter ? lowestOrder(_selectedChapter->pages) : nullptr;
}

// The session gets the page before the signal goes out, so views that answer the signal find it
// open. With no chapter selected the session is given null, whatever the page field holds.
void OpenNovel::openSelected() {
  _session->open(_selectedChapter ? _selectedPage : nullptr);
  _selectionChanged.emit();
}

// The flush has to come first, while the session still has the page being left: its last words
// then belong to the right page and are in the chapter file written next.
void OpenNovel::selectChapter(std::shared_ptr<Chapter> chapter) {
  _session->flush();
  // The chapter left gets its file now.
  _session->writeChapterFiles();
  _selectedChapter = std::move(chapter);
  _selectFirstPage();
  openSelected();
}

// Null is allowed and leaves the chapter selected with no page open. As in selectChapter, the
// typed words are handed over before the selection moves.
void OpenNovel::selectPage(std::shared_ptr<Page> page) {
  _session->flush();
  // A page of another chapter brings its chapter along.
  if (auto chapter = page ? _session->chapterOf(page) : nullptr;
      chapter && (!_selectedChapter || _selectedChapter->id != chapter->id)) {
    // Written only when the chapter really changes; moving between pages of one chapter leaves its
    // file for later.
    _session->writeChapterFiles();
    _selectedChapter = chapter;
  }
  _selectedPage = std::move(page);
  openSelected();
}

// Moves by step places and stops at both ends without wrapping round: on the last of 3 pages,
// index 2, a step of 1 gives 3 and nothing happens.
void OpenNovel::selectNeighbourPage(int step) {
  if (!_selectedChapter || !_selectedPage) return;
  // In the order the page panel shows.
  auto pages = inOrder(_selectedChapter->pages);
  auto at = std::find_if(pages.begin(), pages.end(), [&](const auto& page) { return page->id == _selectedPage->id; });
  if (at == pages.end()) return;
  // Kept signed, so that a step back from the first page gives -1 and is caught below, before the
  // cast to an unsigned index.
  const auto index = (at - pages.begin()) + step;
  if (index < 0 || index >= static_cast<std::ptrdiff_t>(pages.size())) return;
  selectPage(pages[static_cast<size_t>(index)]);
}

int64_t OpenNovel::selectedChapterWords() const {
  return _selectedChapter ? wordsIn(*_selectedChapter) : 0;
}

// --- Chapters and pages --------------------------------------------------------------------------

Task<std::optional<std::shared_ptr<Chapter>>> OpenNovel::createChapter(std::string title) {
  // The title is copied, not moved: the text naming the operation uses it too, and the order in
  // which arguments are evaluated is not fixed, so a move could leave that text without it.
  auto creating = stored(_store.createChapter(_project, title), "the new chapter \"" + title + "\"");
  auto chapter = co_await creating;
  if (!chapter) co_return chapter;
  _chaptersChanged.emit();
  // After the signal, so that a list of chapters knows the new one before it is asked to show it
  // as selected.
  selectChapter(*chapter);
  co_return chapter;
}

Task<bool> OpenNovel::renameChapter(std::shared_ptr<Chapter> chapter, std::string title) {
  auto renaming = stored(_store.renameChapter(_project, chapter, std::move(title)), "the chapter's new title");
  if (!co_await renaming) co_return false;
  _chapterChanged.emit(chapter);
  co_return true;
}

// Deletes only after the pages with writing in them are kept as snapshots; when one cannot be kept
// the chapter stays. Pages of white space alone are not kept. With nothing to keep, takeSnapshots
// succeeds at once and the deletion goes on.
Task<bool> OpenNovel::deleteChapter(std::shared_ptr<Chapter> chapter) {
  std::weak_ptr<bool> alive = _alive;
  // Before the pages are looked at: a page whose first words were just typed would otherwise count
  // as blank and be lost.
  _session->flush();
  std::vector<std::pair<std::shared_ptr<Chapter>, std::shared_ptr<Page>>> kept;
  for (const auto& page : chapter->pages)
    if (!trimWhiteSpace(page->content).empty()) kept.emplace_back(chapter, page);
  auto keeping = takeSnapshots(kept, Snapshot::Reason::kChapterDeleted);
  if (!co_await keeping || alive.expired()) co_return false;
  auto deleting = stored(_store.deleteChapter(_project, chapter), "the deletion of \"" + chapter->title + "\"");
  if (!co_await deleting) co_return false;
  _chaptersChanged.emit();
  // Another chapter is selected only when the deleted one was on screen, and it is the first of
  // the novel, not the neighbour.
  if (_selectedChapter && _selectedChapter->id == chapter->id) {
    _selectedChapter = lowestOrder(_project->chapters);
    _selectFirstPage();
    openSelected();
  }
  co_return true;
}

Task<bool> OpenNovel::reorderChapters(std::vector<std::shared_ptr<Chapter>> chapters) {
  auto reordering = stored(_store.reorderChapters(_project, std::move(chapters)), "the new order of the chapters");
  if (!co_await reordering) co_return false;
  _chaptersChanged.emit();
  co_return true;
}

// Two signals besides the selection: one for the chapter's list of pages, one for what is shown of
// the chapter itself.
Task<std::optional<std::shared_ptr<Page>>> OpenNovel::createPage(std::shared_ptr<Chapter> chapter, std::string title) {
  auto creating = stored(_store.createPage(_project, chapter, title), "the new page \"" + title + "\"");
  auto page = co_await creating;
  if (!page) co_return page;
  _pagesChanged.emit(chapter);
  _chapterChanged.emit(chapter);
  // It belongs to the chapter it was created in; it is selected only when the writer is still
  // in that chapter.
  if (_selectedChapter && _selectedChapter->id == chapter->id) selectPage(*page);
  co_return page;
}

Task<bool> OpenNovel::renamePage(std::shared_ptr<Page> page, std::string title) {
  auto chapter = _session->chapterOf(page);
  if (!chapter) co_return false;
  auto renaming = stored(_store.renamePage(_project, chapter, page, std::move(title)), "the page's new title");
  if (!co_await renaming) co_return false;
  _pageChanged.emit(page);
  co_return true;
}

// Follows the same order as deleteChapter: hand over the typed text, keep it as a snapshot unless
// blank, and only then delete. A page that no chapter holds any more gives false with nothing
// changed.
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
  // The chapter is still there without the page, so the session is told that it changed.
  _session->chapterChanged(chapter);
  _pagesChanged.emit(chapter);
  _chapterChanged.emit(chapter);
  if (_selectedPage && _selectedPage->id == page->id) {
    _selectFirstPage();
    openSelected();
  }
  co_return true;
}

Task<bool> OpenNovel::reorderPages(std::vector<std::shared_ptr<Page>> pages) {
  std::shared_ptr<Chapter> chapter;
  // The chapter is that of the first listed page still found in one. An empty list, or one whose
  // pages are all gone, leaves null and the method gives up below.
  for (const auto& page : pages)
    if ((chapter = _session->chapterOf(page))) break;
  if (!chapter) co_return false;
  auto reordering = stored(_store.reorderPages(_project, chapter, std::move(pages)), "the new order of the pages");
  if (!co_await reordering) co_return false;
  _session->chapterChanged(chapter);
  _pagesChanged.emit(chapter);
  co_return true;
}

// --- A book brought in ----------------------------------------------------------------------------

namespace {

// Builds a page under a new id. The text, its word count and the test for formatting all read the
// runs, so they come before the runs are moved away. A page without formatting keeps that field
// unset, and an untitled one is named by its place: index 0 becomes "Page 1".
std::shared_ptr<Page> pageFrom(ImportedBook::Page imported, size_t index, const DateTime& now) {
  auto page = std::make_shared<Page>();
  page->id = generateUuidV4();
  page->title = imported.title.empty() ? "Page " + std::to_string(index + 1) : std::move(imported.title);
  page->content = Page::textOf(imported.runs);
  page->wordCount = countWords(page->content);
  if (Page::hasFormatting(imported.runs)) page->formatting = std::move(imported.runs);
  page->details.synopsis = std::move(imported.synopsis);
  page->lastModified = now;
  return page;
}

// Gives untitled chapters numbers that follow on from those already in the novel. With 4 there,
// the second imported one is 4 + 1 + 1, "Chapter 6"; titled chapters count as well. The pages
// share one time of last change.
std::vector<std::shared_ptr<Chapter>> chaptersFrom(std::vector<ImportedBook::Chapter> imported, size_t before) {
  const DateTime now = DateTime::now();
  std::vector<std::shared_ptr<Chapter>> chapters;
  chapters.reserve(imported.size());
  for (auto& each : imported) {
    auto chapter = std::make_shared<Chapter>();
    chapter->id = generateUuidV4();
    chapter->title =
        each.title.empty() ? "Chapter " + std::to_string(before + chapters.size() + 1) : std::move(each.title);
    for (auto& page : each.pages) chapter->pages.push_back(pageFrom(std::move(page), chapter->pages.size(), now));
    // A chapter is never without a page to write on.
    if (chapter->pages.empty()) chapter->pages.push_back(pageFrom({}, 0, now));
    chapters.push_back(std::move(chapter));
  }
  return chapters;
}

}  // namespace

// Adds chapters first and notes second, and skips a part the book does not have. When the chapters
// cannot be stored the notes are not added either. An empty book gives false without touching the
// novel.
Task<bool> OpenNovel::importChapters(ImportedBook book) {
  std::weak_ptr<bool> alive = _alive;
  if (book.chapters.empty() && book.notes.empty()) co_return false;
  // What was typed goes into the records first.
  _session->flush();
  if (!book.chapters.empty()) {
    auto chapters = chaptersFrom(std::move(book.chapters), _project->chapters.size());
    auto adding = stored(_store.addChapters(_project, chapters), "the imported chapters");
    if (!co_await adding) co_return false;
    _chaptersChanged.emit();
    // There is a front one here, since chaptersFrom gives one chapter for each imported one and
    // the list was not empty.
    selectChapter(chapters.front());
  }
  if (!book.notes.empty()) {
    // After the file is read, so that nothing is written over it unseen.
    auto read = _storyNotesRead;
    co_await read->wait();
    if (alive.expired()) co_return false;
    for (auto& imported : book.notes) {
      auto note = std::make_shared<StoryNote>();
      note->id = generateUuidV4();
      note->kind = StoryNote::Kind::kNote;
      note->name = std::move(imported.name);
      note->notes = std::move(imported.text);
      _storyNotes.push_back(std::move(note));
    }
    // The new entries are in memory and shown before they are saved; a failed write is told by
    // writeStoryNotes and leaves them there for a later try.
    _storyNotesChanged.emit();
    auto saving = saveStoryNotes();
    co_await saving;
  }
  co_return true;
}

// --- Planning --------------------------------------------------------------------------------------

Task<void> OpenNovel::setPageDetails(std::shared_ptr<Page> page, PageDetails details) {
  auto chapter = _session->chapterOf(page);
  if (!chapter) co_return;
  // A page must not point at a label the novel does not have. Done before the comparison below, so
  // that a request with an unknown label for a page without one counts as no change.
  if (!details.statusId.empty() && !_project->hasLabel(details.statusId)) details.statusId.clear();
  if (details == page->details) co_return;
  // The store changes the record before it writes: the views are told at once.
  auto setting = stored(_store.setPageDetails(_project, chapter, page, std::move(details)),
                        "the details of \"" + page->title + "\"");
  _pageChanged.emit(page);
  co_await setting;
}

// Puts the list in order before comparing or storing it: ids filled in and made unique, unusable
// colours and empty names replaced. It then works out which pages lose their label, lets the store
// change the records, tells the views and waits for the write last.
Task<void> OpenNovel::setStatusLabels(std::vector<StatusLabel> labels) {
  std::set<std::string> ids;
  for (auto& label : labels) {
    // The first label with an id keeps it, later ones get a new one: ids a, a and an empty one
    // become a and two new ids.
    if (label.id.empty() || ids.count(label.id)) label.id = generateUuidV4();
    ids.insert(label.id);
    if (!StatusLabel::isColour(label.colour)) label.colour = StatusLabel::defaults().front().colour;
    if (label.name.empty()) label.name = "Unnamed";
  }
  // An empty list stands for the default labels, so a novel that uses them holds no list of its
  // own. This comes before the comparison, otherwise setting the defaults on such a novel would
  // look like a change.
  if (labels == StatusLabel::defaults()) labels.clear();
  if (labels == _project->statusLabels) co_return;
  // The pages whose label goes: the store clears their status.
  const auto& after = labels.empty() ? StatusLabel::defaults() : labels;
  // Collected before the store runs, because it clears the status and afterwards nothing would
  // show which pages had lost one. The reference to the new labels is also used up here, before
  // the list is moved.
  std::vector<std::shared_ptr<Page>> losing;
  for (const auto& chapter : _project->chapters)
    for (const auto& page : chapter->pages)
      if (const auto& status = page->details.statusId;
          !status.empty() && std::none_of(after.begin(), after.end(), [&](const auto& label) { return label.id == status; }))
        losing.push_back(page);
  auto setting = stored(_store.setStatusLabels(_project, std::move(labels)), "the status labels");
  _statusLabelsChanged.emit();
  for (const auto& page : losing) _pageChanged.emit(page);
  co_await setting;
}

// Moves a page within its chapter or to another, changes the selection with it, and waits for the
// write at the end. The target has to be the very record held in the novel; one that a merge has
// removed ends the move before anything is touched.
Task<void> OpenNovel::movePage(std::shared_ptr<Page> page, std::shared_ptr<Chapter> to, size_t index) {
  auto from = _session->chapterOf(page);
  const auto& chapters = _project->chapters;
  if (!from || std::find(chapters.begin(), chapters.end(), to) == chapters.end()) co_return;
  // What was typed goes into the records first, saved into the chapter that holds the page now.
  _session->flush();
  auto moving = stored(_store.movePage(_project, page, to, index), "the move of \"" + page->title + "\"");
  _session->chapterChanged(from);
  _session->chapterChanged(to);
  _pagesChanged.emit(from);
  _chapterChanged.emit(from);
  // Within one chapter the signals above have already said everything.
  if (to != from) {
    _pagesChanged.emit(to);
    _chapterChanged.emit(to);
  }
  // The page on screen takes the writer with it to the new chapter. The selected page stays the
  // same record, so only the chapter changes before it is opened again.
  if (_selectedPage && _selectedPage->id == page->id && _selectedChapter != to) {
    _selectedChapter = to;
    openSelected();
  }
  co_await moving;
}

// Keeps the pages' text one by one and gives true only when every one was kept; callers change
// nothing on false. The first failure stops it and is told, and snapshots taken before that stay.
// An empty list succeeds.
Task<bool> OpenNovel::takeSnapshots(std::vector<std::pair<std::shared_ptr<Chapter>, std::shared_ptr<Page>>> pages,
                                    Snapshot::Reason reason) {
  std::weak_ptr<bool> alive = _alive;
  // Copied, so that the snapshots of one call go to one folder even if the novel moves, or closes,
  // between two of them.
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

// --- Snapshots and deleted pages -----------------------------------------------------------------

Task<std::optional<std::vector<std::shared_ptr<Snapshot>>>> OpenNovel::snapshotsOf(std::string pageId) {
  // Here and in deletedPages an empty list means there are none, while no list at all means the
  // read failed, which was told, or the novel has gone.
  std::weak_ptr<bool> alive = _alive;
  std::string failure;
  try {
    auto listing = SnapshotStore::list(_project->path, std::move(pageId));
    auto found = co_await listing;
    if (alive.expired()) co_return std::nullopt;
    co_return found;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!alive.expired()) _tell("Could not read the snapshots: " + failure);
  co_return std::nullopt;
}

// A failure leaves the page as it is and is told with its first line alone. The name is passed on
// as given, whereas the snapshots taken before a deletion or a replacement get an empty one.
Task<bool> OpenNovel::takeSnapshot(std::shared_ptr<Page> page, std::string name) {
  std::weak_ptr<bool> alive = _alive;
  auto chapter = _session->chapterOf(page);
  if (!chapter) co_return false;
  // The text as the writer sees it.
  _session->flush();
  std::string failure;
  try {
    auto taking = SnapshotStore::take(_project->path, *chapter, *page, name, Snapshot::Reason::kManual);
    co_await taking;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (alive.expired()) co_return false;
  if (!failure.empty()) {
    _tell("Could not take the snapshot: " + failure.substr(0, failure.find('\n')));
    co_return false;
  }
  _tell("Snapshot of \u201c" + page->title + "\u201d taken");
  _snapshotsChanged.emit(page->id);
  co_return true;
}

// Works for a page that is still in the novel, found by the id in the snapshot; for one that was
// deleted there is restoreDeletedPage. The present text is kept first, and without that nothing is
// replaced.
Task<bool> OpenNovel::restoreSnapshot(std::shared_ptr<Snapshot> snapshot) {
  std::weak_ptr<bool> alive = _alive;
  auto found = findPage(snapshot->pageId);
  auto chapter = found.first;
  auto page = found.second;
  if (!page) co_return false;
  // The text being replaced is kept first, so the restore can be taken back too.
  _session->flush();
  auto keeping = takeSnapshots({std::make_pair(chapter, page)}, Snapshot::Reason::kBeforeRestore);
  if (!co_await keeping || alive.expired()) co_return false;
  // The text on screen lives in the document, so changing only the record would leave the old text
  // showing, and the next flush would write it back.
  if (auto document = _session->documentOf(page)) {
    // A page open on screen: one edit of its document, which Undo takes back, saved at once.
    document->replaceWith(snapshot->content, snapshot->formatting, snapshot->comments);
    _session->flush();
    _pageChanged.emit(page);
  } else {
    auto saving = stored(_store.savePage(_project, chapter, page, snapshot->content, snapshot->formatting, snapshot->comments),
                         "the restored text of \"" + page->title + "\"");
    _pageChanged.emit(page);
    _chapterChanged.emit(chapter);
    if (!co_await saving) co_return false;
    _session->chapterChanged(chapter);
  }
  _tell("\u201c" + page->title + "\u201d is back as it was in the snapshot");
  // The snapshot of the replaced text has joined the page's list, so views of the list are told.
  _snapshotsChanged.emit(page->id);
  co_return true;
}

Task<std::optional<std::vector<std::shared_ptr<Snapshot>>>> OpenNovel::deletedPages() {
  std::weak_ptr<bool> alive = _alive;
  std::string failure;
  try {
    auto listing = SnapshotStore::deletedPages(_project->path, *_project);
    auto pages = co_await listing;
    if (alive.expired()) co_return std::nullopt;
    co_return pages;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!alive.expired()) _tell("Could not read the deleted pages: " + failure);
  co_return std::nullopt;
}

// Discards page by page and stops at the first failure; those already discarded stay so. It works
// from its own copy of the folder and list, so it goes on after the novel closes, and only the
// message needs the novel.
Task<void> OpenNovel::discardDeletedPages(std::vector<std::shared_ptr<Snapshot>> pages) {
  std::weak_ptr<bool> alive = _alive;
  const std::string folder = _project->path;
  std::string failure;
  try {
    for (const auto& snapshot : pages) {
      auto discarding = SnapshotStore::discard(folder, snapshot->pageId);
      co_await discarding;
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty() && !alive.expired()) _tell("Could not empty the deleted pages: " + failure);
}

// Brings a deleted page back as a new page with a new id, in steps: find or make its chapter, make
// the page, put it in its place, then give it its text, details and old snapshots. A failed step
// ends it with false, and what was done up to there stays.
Task<bool> OpenNovel::restoreDeletedPage(std::shared_ptr<Snapshot> snapshot) {
  std::weak_ptr<bool> alive = _alive;
  // Its chapter, or one of the same title, or a new one.
  std::shared_ptr<Chapter> chapter;
  for (const auto& each : _project->chapters)
    if (each->id == snapshot->chapterId) chapter = each;
  // Runs only as long as the id found nothing, and takes the first chapter with the title, as the
  // test fails for the rest once one is set.
  for (const auto& each : _project->chapters)
    if (!chapter && each->title == snapshot->chapterTitle) chapter = each;
  std::shared_ptr<Page> page;
  if (!chapter) {
    auto creating = stored(_store.createChapter(_project, snapshot->chapterTitle),
                           "the chapter \"" + snapshot->chapterTitle + "\"");
    auto created = co_await creating;
    if (!created) co_return false;
    chapter = *created;
    _chaptersChanged.emit();
    // A new chapter comes with an empty first page: the restored page takes its place.
    page = chapter->pages.empty() ? nullptr : chapter->pages.front();
    if (page) {
      auto renaming = stored(_store.renamePage(_project, chapter, page, snapshot->pageTitle), "the page's title");
      if (!co_await renaming) co_return false;
    }
  }
  // The usual way, and also that of a new chapter that came without a page.
  if (!page) {
    auto creating = stored(_store.createPage(_project, chapter, snapshot->pageTitle),
                           "the page \"" + snapshot->pageTitle + "\"");
    auto created = co_await creating;
    if (!created) co_return false;
    page = *created;
    // Back where it stood among its chapter's pages.
    auto pages = inOrder(chapter->pages);
    // The new page is taken out of the list before its place is worked out, so the index counts
    // the other pages only.
    pages.erase(std::find(pages.begin(), pages.end(), page));
    // Held between 0 and the number of other pages. Among A, B and C an old order of 1 gives A,
    // the page, B, C; an order of 9 puts it at the end, and a negative one at the front.
    const auto at = std::min<size_t>(pages.size(), static_cast<size_t>(std::max<int64_t>(0, snapshot->pageOrder)));
    pages.insert(pages.begin() + static_cast<std::ptrdiff_t>(at), page);
    auto reordering = stored(_store.reorderPages(_project, chapter, pages), "the page's place");
    if (!co_await reordering) co_return false;
  }
  auto saving = stored(_store.savePage(_project, chapter, page, snapshot->content, snapshot->formatting, snapshot->comments),
                       "the text of \"" + page->title + "\"");
  if (!co_await saving) co_return false;
  _session->chapterChanged(chapter);
  // With what the writer planned for it (a status only while its label is still there).
  if (PageDetails details = snapshot->details; !details.empty()) {
    // The label may have been removed since the page was deleted; the rest of the details is
    // restored without it.
    if (!_project->hasLabel(details.statusId)) details.statusId.clear();
    auto planning = stored(_store.setPageDetails(_project, chapter, page, std::move(details)),
                           "the details of \"" + page->title + "\"");
    if (!co_await planning) co_return false;
  }
  // Its snapshots follow it to its new id, so it leaves the deleted pages.
  try {
    auto adopting = SnapshotStore::adopt(_project->path, snapshot->pageId, page->id);
    co_await adopting;
  } catch (const std::exception& e) {
    // The page and its text are already stored, so a failure here is logged and does not make the
    // restore fail.
    std::fprintf(stderr, "[Main] Could not move the snapshots of a restored page: %s\n", e.what());
  }
  // The steps before went through stored, which looks whether the novel is still there; the wait
  // for the snapshots did not.
  if (alive.expired()) co_return false;
  _pagesChanged.emit(chapter);
  _chapterChanged.emit(chapter);
  selectPage(page);
  _tell("\u201c" + page->title + "\u201d is back in \u201c" + chapter->title + "\u201d");
  co_return true;
}

// --- Find and replace ----------------------------------------------------------------------------

namespace {

// The longest a slice of work on the main thread takes before the window gets its turn: well
// within a frame.
constexpr auto kSlice = std::chrono::milliseconds(4);

// Whether the slice begun at `start` has had its time; if so, `start` is the next slice's.
bool sliceSpent(std::chrono::steady_clock::time_point& start) {
  // Asked between two pages, so a page is never cut in the middle, and a very long one can run
  // past the limit. On true the caller lets the window draw and looks whether the novel is still
  // open.
  const auto now = std::chrono::steady_clock::now();
  if (now - start < kSlice) return false;
  start = now;
  return true;
}

// Serves the chapters here. For pages the function of the same name near the top fits exactly, and
// a plain function is preferred to a template.
template <typename T>
std::vector<std::shared_ptr<T>> inOrder(std::vector<std::shared_ptr<T>> records) {
  std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
  return records;
}

// Carries the ids and titles along with the text, so that a search and its results need nothing
// more from the records.
SearchablePage searchableCopy(const Chapter& chapter, const Page& page) {
  return SearchablePage{chapter.id, chapter.title, page.id, page.title, page.content, page.comments};
}

}  // namespace

// Copies the whole novel in reading order, with the last typed words in it, in slices that leave
// the window its turns. An empty list also comes back when the novel closes meanwhile, so callers
// look at their own _alive.
Task<std::vector<SearchablePage>> OpenNovel::searchablePages() {
  std::weak_ptr<bool> alive = _alive;
  _session->flush();
  std::vector<SearchablePage> copied;
  auto sliceStart = std::chrono::steady_clock::now();
  // The loop runs over the sorted copy, which also holds the records: a chapter added or deleted
  // while a frame is drawn cannot upset it. The pages of a chapter are listed only when it is
  // reached.
  for (const auto& chapter : inOrder(_project->chapters))
    for (const auto& page : inOrder(chapter->pages)) {
      if (sliceSpent(sliceStart)) {
        co_await afterFrames();
        if (alive.expired()) co_return std::vector<SearchablePage>();
      }
      copied.push_back(searchableCopy(*chapter, *page));
    }
  co_return copied;
}

// Replaces in one page, in one of two ways. An open page is edited in its document, and nothing is
// added to changed; for any other the new text is put into changed, with the record untouched, and
// the caller has to store it. The result is the number of matches replaced. Matches handed in as
// known must belong to the text the page holds now, and are not used for an open page.
size_t OpenNovel::replaceInPage(const std::shared_ptr<Chapter>& chapter, const std::shared_ptr<Page>& page,
                                const Search& search, const std::string& replacement, std::optional<size_t> only,
                                std::vector<ReplacedText>& changed, const std::vector<TextMatch>* known) {
  // Narrows the matches to the one asked for, counted from 0. When the text has changed and there
  // are fewer by now, the index is out of range and nothing is replaced.
  auto pick = [&](std::vector<TextMatch> found) {
    if (!only) return found;
    return *only < found.size() ? std::vector<TextMatch>{found[*only]} : std::vector<TextMatch>{};
  };
  if (auto document = _session->documentOf(page)) {
    // A page open on screen: an edit of its document, which the writer can undo.
    auto found = pick(NovelSearch::findInText(document->plainText(), search.query, search.options));
    document->replaceRanges(found, replacement);
    return found.size();
  }
  auto found = pick(known ? *known : NovelSearch::findInText(page->content, search.query, search.options));
  if (found.empty()) return 0;
  // A copy of text, formatting and comments, changed together below: the positions of the last two
  // refer to the text and would no longer fit if it alone were changed.
  ReplacedText text{chapter, page, page->content, page->formatting, page->comments};
  NovelSearch::replaceMatches(text.content, text.formatting, found, replacement);
  NovelSearch::replaceMatches(text.comments, found, replacement.size());
  changed.push_back(std::move(text));
  return found.size();
}

// Replaces a single match, given as its index among the page's matches. The page is looked up and
// searched again rather than trusting the found position, since the text may have changed since
// the search.
Task<bool> OpenNovel::replaceMatch(Search search, NovelMatch match, size_t inPage, std::string replacement) {
  // Words found in a comment are the writer's note, not the novel's text.
  if (!match.commentId.empty()) co_return false;
  auto found = findPage(match.pageId);
  if (!found.second) co_return false;
  std::vector<ReplacedText> changed;
  const size_t replaced = replaceInPage(found.first, found.second, search, replacement, inPage, changed);
  std::vector<Task<bool>> saves;
  for (auto& text : changed) {
    saves.push_back(stored(_store.savePage(_project, text.chapter, text.page, std::move(text.content),
                                           std::move(text.formatting), std::move(text.comments)),
                           "the replacement in \"" + text.page->title + "\""));
    _session->chapterChanged(text.chapter);
    _pageChanged.emit(text.page);
    _chapterChanged.emit(text.chapter);
  }
  bool allSaved = true;
  // The wait stands before the &&, so a save is waited for even when an earlier one failed; the
  // other way round it would be skipped.
  for (auto& saving : saves) allSaved = co_await saving && allSaved;
  // For a page open on screen there is no save in the list, so the count of replacements alone
  // decides.
  co_return replaced > 0 && allSaved;
}

// Finds what a replacement of everything would touch, without changing anything. The pages are
// copied on the main thread, searched on a worker, and then compared with the records again, which
// may have changed meanwhile. Gives nothing for an empty query or when the novel has closed.
Task<std::optional<OpenNovel::Replacing>> OpenNovel::findAll(Search search) {
  std::weak_ptr<bool> alive = _alive;
  if (search.query.empty()) co_return std::nullopt;
  // With what the writer typed last handed over; searched on a worker thread over copies of the
  // texts, each with the stamp of the text it is. The copies are taken a slice at a time: a long
  // novel's texts are more than a frame's work to copy.
  _session->flush();
  struct Searched {
    std::string pageId;
    uint64_t stamp;
    std::string content;
    std::vector<TextMatch> found;
  };
  // Shared with the worker, which keeps it alive even when the novel closes and this method
  // returns early.
  auto searched = std::make_shared<std::vector<Searched>>();
  std::vector<std::shared_ptr<Page>> pages;
  // A list of its own, so that pages added or removed while a frame is drawn do not disturb the
  // loop. The order does not matter for counting, so it is not sorted.
  for (const auto& chapter : _project->chapters) pages.insert(pages.end(), chapter->pages.begin(), chapter->pages.end());
  searched->reserve(pages.size());
  auto sliceStart = std::chrono::steady_clock::now();
  for (const auto& page : pages) {
    if (sliceSpent(sliceStart)) {
      co_await afterFrames();
      if (alive.expired()) co_return std::nullopt;
    }
    // A page changed after its copy was taken is counted again below, by its stamp.
    searched->push_back(Searched{page->id, page->content.stamp(), page->content, {}});
  }
  // The worker sees only the copies and its own copy of the search, never the records, which the
  // main thread may be changing at the same time.
  auto searching = onWorkerThread<bool>([searched, search] {
    for (auto& page : *searched) {
      page.found = NovelSearch::findInText(page.content, search.query, search.options);
      // Frees the copy's memory as soon as it is searched; clear would leave the capacity
      // allocated until the end.
      std::string().swap(page.content);
    }
    return true;
  });
  co_await searching;
  if (alive.expired()) co_return std::nullopt;
  Replacing replacing(search);
  for (auto& each : *searched) {
    if (each.found.empty()) continue;
    auto place = findPage(each.pageId);
    const auto& page = place.second;
    if (!page) continue;  // gone meanwhile
    // Changed meanwhile: counted again in the text it holds now.
    replacing.matches += page->content.stamp() == each.stamp
                             ? each.found.size()
                             : NovelSearch::findInText(page->content, search.query, search.options).size();
    // The matches are kept with the stamp of the text they were found in, even when that text is
    // no longer the page's: replaceAll compares the stamps before it uses them.
    replacing.found[page->id] = std::make_pair(each.stamp, std::move(each.found));
    replacing.pages.push_back(place);
  }
  co_return replacing;
}

// Works from what findAll gave, which may be a while old: snapshots first, then the replacement
// page by page, then a single save. Pages already changed stay changed in the records when that
// save fails, and the result is false.
Task<bool> OpenNovel::replaceAll(Replacing replacing, std::string replacement) {
  std::weak_ptr<bool> alive = _alive;
  // Every page's text before the change is kept first; without those, nothing is changed.
  auto keeping = takeSnapshots(replacing.pages, Snapshot::Reason::kBeforeReplaceAll);
  if (!co_await keeping || alive.expired()) co_return false;
  // A slice of pages at a time, each changed in the records as it is reached (so that nothing
  // typed meanwhile is lost: a page changed since it was searched is searched again), then one
  // write of the manifest for them all.
  size_t replaced = 0;
  bool anyStored = false;
  auto sliceStart = std::chrono::steady_clock::now();
  for (const auto& [chapter, page] : replacing.pages) {
    if (sliceSpent(sliceStart)) {
      co_await afterFrames();
      if (alive.expired()) co_return false;
    }
    // The matches found, while the page still holds the text searched.
    auto known = replacing.found.find(page->id);
    // The same stamp means the same text, so the known positions still fit. With a different one
    // they could cut into other words, and the page is searched again.
    const bool current = known != replacing.found.end() && known->second.first == page->content.stamp();
    std::vector<ReplacedText> changed;
    replaced += replaceInPage(chapter, page, replacing.search, replacement, std::nullopt, changed,
                              current ? &known->second.second : nullptr);
    for (auto& text : changed) {
      // False when the page could not be given the text, and then it is neither signalled nor
      // counted as something to save.
      if (!ProjectService::setPageText(*_project, *text.chapter, *text.page, std::move(text.content),
                                       std::move(text.formatting), std::move(text.comments)))
        continue;
      anyStored = true;
      _session->chapterChanged(text.chapter);
      _pageChanged.emit(text.page);
      _chapterChanged.emit(text.chapter);
    }
  }
  bool allSaved = true;
  // Pages open on screen were edited in their documents and are saved by the session; when there
  // were no others, the manifest needs no write from here.
  if (anyStored) {
    auto saving = stored(_store._saveManifest(_project), "the replacements");
    allSaved = co_await saving;
  }
  if (alive.expired()) co_return false;
  if (allSaved)
    _tell("Replaced " + countedText(static_cast<int64_t>(replaced), "match", "matches") + " in " +
          countedText(static_cast<int64_t>(replacing.pages.size()), "page", "pages"));
  co_return allSaved;
}

// --- Targets -------------------------------------------------------------------------------------

Task<void> OpenNovel::targetsSaved(Task<void> setting) {
  // The common end of both target setters: waits for the write, tells a failure by its first line
  // and emits the signal in either case.
  std::weak_ptr<bool> alive = _alive;
  std::string failure;
  try {
    co_await setting;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (alive.expired()) co_return;
  // The target is in force anyway; the file gets it with the next write.
  if (!failure.empty()) _tell("Could not save the target: " + failure.substr(0, failure.find('\n')));
  _targetsChanged.emit();
}

Task<void> OpenNovel::setTargets(std::optional<int64_t> novel, std::optional<int64_t> daily) {
  // The targets are kept with the history, so without one there is nowhere to put them.
  if (!_stats) co_return;
  auto saving = targetsSaved(_stats->setTargets(novel, daily));
  co_await saving;
}

Task<void> OpenNovel::setChapterTarget(std::string chapterId, std::optional<int64_t> target) {
  if (!_stats) co_return;
  auto saving = targetsSaved(_stats->setChapterTarget(std::move(chapterId), target));
  co_await saving;
}

// --- The title and the details ------------------------------------------------------------------

namespace {

// Messages are shown as one line. Text without a line break comes back whole, as find then gives
// npos.
std::string firstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

}  // namespace

// Reads one of the files that have a BesideFile, the details or the presets, into its value. When
// that fails the cause is noted and the file moved aside. The state is shared, not a member of its
// own, so the value and the event can still be set after the novel has gone.
template <typename Service, typename T>
Task<void> OpenNovel::loadBeside(std::shared_ptr<BesideFile<T>> file, std::string what,
                                 std::string afterwards) {
  std::weak_ptr<bool> alive = _alive;
  std::string failure;
  try {
    auto reading = Service::read(_project->path, _files->versionOf(Service::kFileName));
    file->value = co_await reading;
  } catch (const std::exception& e) {
    // Carried out of the handler because co_await is not allowed inside a catch, and setting the
    // file aside has to be waited for.
    failure = e.what();
  }
  if (!failure.empty() && !alive.expired()) {
    std::fprintf(stderr, "[Main] %s\n", failure.c_str());
    // Set before the file is moved: should the move fail, this stays and tells writeBeside that
    // the unreadable file is still in the way.
    file->unreadable = firstLine(failure);
    auto settingAside = setAsideBeside<Service>(file, what, afterwards);
    co_await settingAside;
  }
  // Only after the setting aside, and after a failure too. Setters wait for this event, so none
  // writes over a file that is still to be moved.
  file->read->succeed();
}

// Clears the note of the unreadable file only when it is out of the way. On a failure it stays, so
// the next write tries to move the file again.
template <typename Service, typename T>
Task<bool> OpenNovel::setAsideBeside(std::shared_ptr<BesideFile<T>> file, std::string what,
                                     std::string afterwards) {
  auto settingAside =
      setAsideUnreadable(Service::setAside(_project->path), file->unreadable.value_or(""), what, afterwards);
  const bool setAside = co_await settingAside;
  if (setAside) file->unreadable.reset();
  co_return setAside;
}

// Waits for the first read, so a caller never mistakes a file not yet read for an empty one. When
// the novel has gone it gives an empty value.
template <typename T>
Task<T> OpenNovel::loadedBeside(std::shared_ptr<BesideFile<T>> file) {
  std::weak_ptr<bool> alive = _alive;
  auto read = file->read;
  co_await read->wait();
  if (alive.expired()) co_return T();
  co_return file->value;
}

// Writes the value of a file beside the manifest, after moving an unreadable one out of the way if
// the first read could not. True only when the write succeeded with the novel still open; a
// failure is told, and the value stays in memory.
template <typename Service, typename T>
Task<bool> OpenNovel::writeBeside(std::shared_ptr<BesideFile<T>> file, std::string what,
                                  std::string afterwards) {
  std::weak_ptr<bool> alive = _alive;
  auto written = std::make_shared<AsyncEvent>();
  // Set before the first wait, so that flushAndWait finds the write when the novel is closed right
  // after a change.
  file->written = written;
  const std::string folder = _project->path;
  // A copy, so that this call writes the value as it was when it was made, even if it is changed
  // again while the old file is being moved.
  const T value = file->value;
  bool clear = !file->unreadable;
  if (!clear) {
    auto settingAside = setAsideBeside<Service>(file, what, afterwards);
    clear = co_await settingAside;
  }
  std::string failure;
  // False also when the novel closed during the setting aside, so the members used below are still
  // there.
  if (clear) {
    try {
      // _files follows the novel to its new folder. When the novel has moved since this write
      // began, the value goes to the folder it was meant for instead.
      auto writing = folder == _project->path
                         ? _files->write(std::string(Service::kFileName), value.toJsonString())
                         : Service::write(folder, value);
      co_await writing;
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  // Before the results are looked at, as a close waiting for this write has to go on however it
  // ended.
  written->succeed();
  if (alive.expired() || !clear) co_return false;
  if (!failure.empty()) {
    std::fprintf(stderr, "Could not save %s: %s\n", what.c_str(), failure.c_str());
    _tell("Could not save " + what + ": " + firstLine(failure));
    co_return false;
  }
  noteChanged();
  co_return true;
}

Task<void> OpenNovel::loadDetails() {
  std::weak_ptr<bool> alive = _alive;
  auto loading = loadBeside<NovelDetailsService>(_details, kDetailsWhat, kDetailsAfterwards);
  co_await loading;
  // Views start out with empty details, so there is something to tell only when the file held
  // more.
  if (!alive.expired() && _details->value != NovelDetails()) _detailsChanged.emit();
}

// Waits for an unreadable file to be moved and tells the writer the cause, the new name and what
// follows. True means the way is clear for a new file. Callers that try again and again pass
// tellFailure as false so as not to repeat the message.
Task<bool> OpenNovel::setAsideUnreadable(Task<std::optional<std::string>> moving, std::string why,
                                         std::string what, std::string afterwards, bool tellFailure) {
  std::weak_ptr<bool> alive = _alive;
  // The cause becomes the first half of a longer sentence, where its full stop would stand before
  // the semicolon.
  if (why.ends_with('.')) why.pop_back();
  std::optional<std::string> movedTo;
  std::string failure;
  try {
    movedTo = co_await moving;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (alive.expired()) co_return false;
  if (!failure.empty()) {
    if (tellFailure)
      _tell(why + "; it could not be set aside either (" + firstLine(failure) + "), so " + what +
            " are not saved until it can be");
    co_return false;
  }
  // Gone meanwhile: nothing left to keep.
  if (movedTo)
    _tell(why + "; it was kept as \u201c" + movedTo->substr(movedTo->rfind('/') + 1) + "\u201d, and " +
          afterwards);
  co_return true;
}

Task<NovelDetails> OpenNovel::loadedDetails() {
  return loadedBeside(_details);
}

// Changes the title, which is in the manifest, and the details, which have their own file, with
// one signal for both. An empty title means no new title. With nothing different it counts as
// saved and writes nothing.
Task<bool> OpenNovel::setDetails(std::string title, NovelDetails details) {
  std::weak_ptr<bool> alive = _alive;
  // The file is read first, so that nothing is written over it unseen.
  auto read = _details->read;
  co_await read->wait();
  if (alive.expired()) co_return false;
  const bool retitled = !title.empty() && title != _project->title;
  const bool changed = details != _details->value;
  if (!retitled && !changed) co_return true;
  std::optional<Task<bool>> retitling;
  // Started here and waited for at the end, so both writes are under way together and the views
  // are told before either is done.
  if (retitled) retitling.emplace(stored(_store.retitleProject(_project, std::move(title)), "the novel's new title"));
  if (changed) _details->value = std::move(details);
  _detailsChanged.emit();
  bool saved = true;
  if (changed) {
    auto writing = writeBeside<NovelDetailsService>(_details, kDetailsWhat, kDetailsAfterwards);
    saved = co_await writing;
  }
  // The wait comes before the &&, so the title's write is waited for even when the details could
  // not be saved.
  if (retitling) saved = co_await *retitling && saved;
  co_return saved && !alive.expired();
}

// --- Export presets ------------------------------------------------------------------------------

Task<ExportPresets> OpenNovel::loadedExportPresets() {
  return loadedBeside(_exportPresets);
}

// The presets are in force in memory before the write and stay so when it fails; the result tells
// only whether they reached the disk.
Task<bool> OpenNovel::setExportPresets(ExportPresets presets) {
  std::weak_ptr<bool> alive = _alive;
  // The file is read first, so that nothing is written over it unseen.
  auto read = _exportPresets->read;
  co_await read->wait();
  if (alive.expired()) co_return false;
  if (presets == _exportPresets->value) co_return true;
  _exportPresets->value = std::move(presets);
  auto writing = writeBeside<ExportPresetsService>(_exportPresets, kPresetsWhat, kPresetsAfterwards);
  co_return co_await writing;
}

// --- Story notes ---------------------------------------------------------------------------------

Task<void> OpenNovel::loadStoryNotes() {
  // Works like loadBeside, but the notes are a member and not shared state, so they may be touched
  // only while the novel is alive.
  std::weak_ptr<bool> alive = _alive;
  auto read = _storyNotesRead;
  std::string failure;
  try {
    auto reading = StoryNotesService::read(_project->path, _files->versionOf(StoryNotesService::kFileName));
    auto notes = co_await reading;
    if (!alive.expired()) _storyNotes = std::move(notes);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty() && !alive.expired()) {
    std::fprintf(stderr, "[Main] %s\n", failure.c_str());
    _unreadableStoryNotes = firstLine(failure);
    auto settingAside = setAsideStoryNotes();
    co_await settingAside;
  }
  // After the setting aside, for the same reason as with the other files: the methods that change
  // the notes wait for this event before they write.
  read->succeed();
  if (!alive.expired() && !_storyNotes.empty()) _storyNotesChanged.emit();
}

// The cause is cleared only when the file was moved, or was gone already; until then
// writeStoryNotes calls this again before each write.
Task<bool> OpenNovel::setAsideStoryNotes(bool tellFailure) {
  std::weak_ptr<bool> alive = _alive;
  auto settingAside = setAsideUnreadable(StoryNotesService::setAside(_project->path),
                                         _unreadableStoryNotes.value_or(""), "the story notes",
                                         "the story notes start afresh", tellFailure);
  const bool setAside = co_await settingAside;
  if (setAside && !alive.expired()) _unreadableStoryNotes.reset();
  co_return setAside;
}

// The list is a copy, but its records are the novel's own, so a change made through one is a
// change of the novel's entry.
Task<StoryNotes> OpenNovel::loadedStoryNotes() {
  std::weak_ptr<bool> alive = _alive;
  auto read = _storyNotesRead;
  co_await read->wait();
  if (alive.expired()) co_return StoryNotes();
  co_return _storyNotes;
}

// The entry is in the list and shown before it is saved, and it is returned even when the save
// failed, since it stays in memory for the next try.
Task<std::shared_ptr<StoryNote>> OpenNovel::createStoryNote(StoryNote::Kind kind, std::string name) {
  std::weak_ptr<bool> alive = _alive;
  // The file is read first, so that nothing is written over it unseen.
  auto read = _storyNotesRead;
  co_await read->wait();
  if (alive.expired()) co_return nullptr;
  auto note = std::make_shared<StoryNote>();
  note->id = generateUuidV4();
  note->kind = kind;
  note->name = std::move(name);
  _storyNotes.push_back(note);
  _storyNotesChanged.emit();
  auto saving = saveStoryNotes();
  co_await saving;
  if (alive.expired()) co_return nullptr;
  co_return note;
}

Task<void> OpenNovel::updateStoryNote(std::shared_ptr<StoryNote> note) {
  std::weak_ptr<bool> alive = _alive;
  auto read = _storyNotesRead;
  co_await read->wait();
  if (alive.expired() || !note) co_return;
  auto at = std::find_if(_storyNotes.begin(), _storyNotes.end(),
                         [&](const auto& each) { return each->id == note->id; });
  // The entry was deleted meanwhile, here or by a merge: a late edit from an open form does not
  // bring it back.
  if (at == _storyNotes.end()) co_return;
  *at = std::move(note);
  _storyNotesChanged.emit();
  auto saving = saveStoryNotes();
  co_await saving;
}

// An id no longer in the list is passed over without a signal or a write.
Task<void> OpenNovel::deleteStoryNote(std::string id) {
  std::weak_ptr<bool> alive = _alive;
  auto read = _storyNotesRead;
  co_await read->wait();
  if (alive.expired()) co_return;
  auto at = std::find_if(_storyNotes.begin(), _storyNotes.end(), [&](const auto& each) { return each->id == id; });
  if (at == _storyNotes.end()) co_return;
  _storyNotes.erase(at);
  _storyNotesChanged.emit();
  auto saving = saveStoryNotes();
  co_await saving;
}

// Asks for a write and waits for the one that holds the change made just before. Changes made
// while a write is under way share the next one: three of them wait for the same event and cost
// one write. What the wait does not tell is whether the write succeeded.
Task<void> OpenNovel::saveStoryNotes() {
  auto writes = _storyNotesWrites;
  // Taken before the write is started: writeStoryNotes puts a new event in its place, and waiting
  // for that one would mean waiting for a later write.
  auto saved = writes->next;
  writes->unwritten = true;
  if (!writes->writing) writeStoryNotes().detach();
  co_await saved->wait();
}

// The one loop that writes the notes, never run twice at once thanks to the writing flag. Each
// round takes the changes so far and marks its event at the end; changes made during the round set
// unwritten again and bring another. It stops when nothing is left, when a write fails or when the
// novel has gone.
Task<void> OpenNovel::writeStoryNotes() {
  std::weak_ptr<bool> alive = _alive;
  auto writes = _storyNotesWrites;
  // The state is held through a shared pointer of its own, so the flags and events can still be
  // set after the novel has gone.
  writes->writing = true;
  while (writes->unwritten && !alive.expired()) {
    // This write takes every change made so far; later ones wait for the next.
    writes->unwritten = false;
    // Those who asked before this point wait for this round's event, those who ask from now on for
    // the new one. No wait lies between this and clearing unwritten, so a change cannot fall
    // between the two.
    auto round = std::exchange(writes->next, std::make_shared<AsyncEvent>());
    writes->current = round;
    bool clear = !_unreadableStoryNotes;
    if (!clear) {
      auto settingAside = setAsideStoryNotes(!writes->failureTold);
      clear = co_await settingAside;
    }
    std::string failure;
    // Looked at again, because the setting aside may have waited long enough for the novel to
    // close.
    if (clear && !alive.expired()) {
      try {
        // The text is made at this moment from the list in memory; later changes do not get into a
        // write under way.
        auto writing = _files->write(std::string(StoryNotesService::kFileName),
                                     StoryNotesService::toJsonString(_storyNotes));
        co_await writing;
      } catch (const std::exception& e) {
        failure = e.what();
      }
    }
    writes->current.reset();
    // Marked after a failure too. Whoever needs to know how it went looks at unwritten and
    // failure, as flushAndWait does.
    round->succeed();
    if (alive.expired()) break;
    if (!clear || !failure.empty()) {
      // Kept in memory: the next change, or closing, tries again.
      writes->unwritten = true;
      writes->failure = clear ? "Could not save the story notes: " + firstLine(failure)
                              : "The story notes are not saved: the unreadable file is in the way";
      if (!failure.empty()) std::fprintf(stderr, "Could not save the story notes: %s\n", failure.c_str());
      // Told once, not at every keystroke, until a write succeeds again.
      if (clear && !writes->failureTold) _tell(*writes->failure);
      // Also set when the old file was in the way, which setAsideStoryNotes has already told; the
      // next try then asks it to keep quiet.
      writes->failureTold = true;
      break;
    }
    writes->failure.reset();
    writes->failureTold = false;
    writes->wroteThisSession = true;
    noteChanged();
  }
  writes->writing = false;
}

namespace {

// The names of every entry, so that where two overlap the longer wins, as the page marks them.
std::vector<MentionFinder::Name> namesOf(const StoryNotes& notes) {
  // An entry can have several names, and each is listed with the entry's id.
  std::vector<MentionFinder::Name> names;
  for (const auto& note : notes)
    for (auto& name : note->names()) names.push_back(MentionFinder::Name{std::move(name), note->id});
  return names;
}

// Each page of `pages` that mentions the entry `noteId`, how often and where first.
std::vector<StoryNoteMention> mentionsIn(const std::vector<SearchablePage>& pages, const MentionFinder& finder,
                                         const std::string& noteId) {
  // The finder is given the names of all entries and the matches are filtered here. With entries
  // "Anna" and "Anna Bell", the words "Anna Bell" count for the second alone; a finder that knew
  // only "Anna" would count them for the first. Pages without a mention are left out, the rest
  // keep their order.
  std::vector<StoryNoteMention> found;
  for (const auto& page : pages) {
    StoryNoteMention mention;
    for (const auto& at : finder.find(page.content)) {
      if (at.noteId != noteId) continue;
      // The count is compared before it goes up, so only the first match finds 0 and leaves its
      // place.
      if (mention.count++ == 0) {
        mention.firstStart = at.start;
        mention.firstLength = at.length;
      }
    }
    if (mention.count == 0) continue;
    mention.chapterId = page.chapterId;
    mention.chapterTitle = page.chapterTitle;
    mention.pageId = page.pageId;
    mention.pageTitle = page.pageTitle;
    found.push_back(std::move(mention));
  }
  return found;
}

}  // namespace

// Gives an empty list for an entry that is not in the notes, without copying the novel for it.
// Otherwise the search runs on a worker over copies, with the names as they are after the copying.
Task<std::vector<StoryNoteMention>> OpenNovel::mentionsOf(std::string noteId) {
  std::weak_ptr<bool> alive = _alive;
  auto read = _storyNotesRead;
  co_await read->wait();
  if (alive.expired()) co_return std::vector<StoryNoteMention>();
  const bool known =
      std::any_of(_storyNotes.begin(), _storyNotes.end(), [&](const auto& note) { return note->id == noteId; });
  if (!known) co_return std::vector<StoryNoteMention>();
  // Copies, in reading order, with what the writer typed last handed over.
  auto copying = searchablePages();
  auto pages = std::make_shared<const std::vector<SearchablePage>>(co_await copying);
  if (alive.expired()) co_return std::vector<StoryNoteMention>();
  // The function owns all it needs: the pages through a shared pointer, the names and the id as
  // copies. It is mutable because the names are moved on into the finder.
  std::function<std::vector<StoryNoteMention>()> find = [pages, names = namesOf(_storyNotes), noteId]() mutable {
    return mentionsIn(*pages, MentionFinder(std::move(names)), noteId);
  };
  auto finding = onWorkerThread<std::vector<StoryNoteMention>>(std::move(find));
  auto found = co_await finding;
  if (alive.expired()) co_return std::vector<StoryNoteMention>();
  co_return found;
}

// --- Backups, export, closing --------------------------------------------------------------------

Task<void> OpenNovel::backUpNow() {
  // Makes a backup at once, at the writer's wish. Without a scheduler, which comes only with the
  // preferences, it does nothing. The result of the flush is not looked at, so a backup is made
  // even when the last words could not be saved.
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
  if (!outcome) {
    _tell("Could not back up the novel: " + failure);
    co_return;
  }
  // The place in words, not a path through a folder named by the novel's id.
  const std::string name = "\u201c" + outcome->path.substr(outcome->path.rfind('/') + 1) + "\u201d";
  _backedUp.emit(outcome->unchanged ? "Nothing has changed since the last backup, " + name + " in the backups folder"
                                    : "Backed up to the backups folder as " + name,
                 outcome->path);
}

// Exports one kind of content to a file and tells the progress and the result. One export runs at
// a time, and a request made meanwhile is dropped without a message.
Task<void> OpenNovel::exportTo(std::string path, ExportOptions options) {
  std::weak_ptr<bool> alive = _alive;
  if (_exporting) co_return;
  // Set before the first wait, so that a second call made while the details are being read is
  // already turned away.
  _exporting = true;
  // The author goes on the title page.
  auto read = _details->read;
  co_await read->wait();
  if (alive.expired()) co_return;
  // What the writer typed last is in the records once handed over.
  _session->flush();
  const std::string name = path.substr(path.rfind('/') + 1);
  // Has its own weak copy of _alive, since the export can report after the novel has closed. The
  // fraction is cut to whole percents: 0.426 shows as 42%.
  auto progress = [this, alive](double fraction) {
    if (alive.expired()) return;
    _tell("Exporting\u2026 " + std::to_string(static_cast<int>(fraction * 100)) + "%");
  };
  // Only an export of the notes needs them read; the others do not wait for that file.
  if (options.content == ExportContent::kStoryNotes) {
    auto notesRead = _storyNotesRead;
    co_await notesRead->wait();
    if (alive.expired()) co_return;
  }
  std::string failure;
  try {
    auto exporting = ExportService::exportManuscript(
        options.content == ExportContent::kStoryNotes
            ? Manuscript::ofStoryNotes(_project->title, _storyNotes, _details->value)
        : options.content == ExportContent::kSynopsis ? Manuscript::ofSynopsis(*_project, _details->value)
                                                      : Manuscript::of(*_project, _details->value),
        path, options, progress);
    co_await exporting;
  } catch (const std::exception& e) {
    failure = e.what();
    failure = failure.substr(0, failure.find('\n'));
  }
  if (alive.expired()) co_return;
  // Reached after a failure as well, otherwise no further export could be started in this novel.
  _exporting = false;
  if (!failure.empty()) {
    std::fprintf(stderr, "Could not export the manuscript: %s\n", failure.c_str());
    _tell("Could not export: " + failure);
  } else {
    _tell("Exported to \"" + name + "\"");
  }
}

// What closing waits for, in turn: the session's saves, the details, the presets, the story notes
// and the writing history. The limit applies to the session's part alone. It gives the failure to
// show before closing, or nothing when the novel's text and notes are on disk.
Task<std::optional<std::string>> OpenNovel::flushAndWait(std::chrono::milliseconds limit) {
  std::weak_ptr<bool> alive = _alive;
  // These are taken before the first wait, because the novel may be gone after it while the writes
  // still have to be waited for.
  auto stats = _stats;
  auto details = _details->written;
  auto presets = _exportPresets->written;
  auto notes = _storyNotesWrites;
  auto flushing = _session->flushAndWait(limit);
  auto failure = co_await flushing;
  if (details) co_await details->wait();
  if (presets) co_await presets->wait();
  // The last change of the story notes (a write that failed is tried once more).
  if (notes->unwritten && !alive.expired()) {
    // Waits for the write that holds the last change. When nothing is unwritten, a write may still
    // be under way, and the other branch waits for that one.
    auto saving = saveStoryNotes();
    co_await saving;
  } else if (auto current = notes->current) {
    co_await current->wait();
  }
  // A failure of the session goes first, as it concerns the novel's own text; that of the notes is
  // given only when there is no other.
  if (!failure && notes->unwritten && notes->failure) failure = notes->failure;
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
