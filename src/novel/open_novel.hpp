// OpenNovel: one open novel, and the work on it that does not depend on how it is shown.
#pragma once

#include "core/task.hpp"
#include "core/timer.hpp"
#include "editing/writing_session.hpp"
#include "models/export_preset.hpp"
#include "models/imported_book.hpp"
#include "models/novel_details.hpp"
#include "models/novel_lock.hpp"
#include "models/project.hpp"
#include "models/snapshot.hpp"
#include "models/story_note.hpp"
#include "models/writing_stats.hpp"
#include "novel/novel_files_sync.hpp"
#include "novel/novel_sync.hpp"
#include "services/backup_scheduler.hpp"
#include "services/export_service.hpp"
#include "services/novel_search.hpp"
#include "services/preferences_store.hpp"
#include "services/project_service.hpp"

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plotloom {

class AsyncEvent;
class WritingStatsRecorder;

// Owns what belongs to one open novel: its records (changed only through it, its session or the
// store it calls), the store bound to the novel's folder, the writing session, the chapter and
// page the writer is on, and the snapshots, writing history, details, story notes and backups of
// that folder, which follow the novel when a conflict copy moves it. The screen that shows the
// novel owns one; when it goes, a novel changed meanwhile is backed up in the background.
//
// Its rules hold whoever asks: the page being left is saved first; a store operation's failure is
// told ("Could not save …") and the change noted for the next backup; a changed page marks its
// chapter's file stale; a page's text is kept as a snapshot before it is deleted, restored over
// or replaced in; counts are summed here. What it tells the writer goes to `tell`, one line at a
// time; what changed is told by the narrow signals below, so that a view updates only what shows
// it.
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

  // A writing sprint under way: when it began, how long it runs, its goal and the words written
  // since (counted as the history counts them). One at a time.
  struct Sprint {
    DateTime start;
    int64_t minutes = 0;
    std::optional<int64_t> goal;
    int64_t words = 0;
  };
  const std::optional<Sprint>& sprint() const { return _sprint; }
  // Starts one (a sprint under way is ended first); it ends by itself when its time is up.
  void startSprint(int64_t minutes, std::optional<int64_t> goal);
  // Ends the sprint now: kept with the history and told ("Sprint over: …").
  void endSprint();
  // The whole seconds left, by `now`.
  int64_t sprintSecondsLeft(DateTime now = DateTime::now()) const;

  // The page with this id and its chapter, wherever it is now; nothing once it is gone.
  std::pair<std::shared_ptr<Chapter>, std::shared_ptr<Page>> findPage(const std::string& pageId) const;
  // The words of the chapter's pages.
  static int64_t wordsIn(const Chapter& chapter);

  // Changes of chapters and pages, through the store: the new record, or whether it was done.
  // A failure was told to the writer; nothing comes back once the novel has gone meanwhile. A
  // new chapter is selected with its first page; a new page is selected while the writer is still
  // in its chapter; when the selected chapter or page goes, the first one left is selected.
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

  // --- A book brought in -------------------------------------------------------------------------
  // The book's chapters after the last one, each page with its title, text, formatting and
  // synopsis, in one write of the manifest (their files written first), the first of them
  // selected; its notes, when it has some, after the story notes' entries as "Note"s. False when
  // the chapters could not be added (told): then none was.
  Task<bool> importChapters(ImportedBook book);

  // --- Planning: a page's details, the status labels, moving a page -----------------------------
  // The page's synopsis, status, point of view and story time; a status that names none of the
  // labels in force is left out. signalPageChanged() tells (at once: the records hold it), a
  // failure to save is told to the writer.
  Task<void> setPageDetails(std::shared_ptr<Page> page, PageDetails details);
  // Renamed, reordered, added or removed: the list in force from now on (the defaults again when
  // it equals them, or is empty). A label without an id (a new one), or with the id of one before
  // it, gets an id of its own; a colour not written "#rrggbb" becomes grey, an empty name
  // "Unnamed". The pages whose label went lose their status (the writer was asked first): each is
  // told by signalPageChanged(), the list by signalStatusLabelsChanged().
  Task<void> setStatusLabels(std::vector<StatusLabel> labels);
  // The novel's labels, or the defaults.
  const std::vector<StatusLabel>& statusLabels() const { return _project->labelsInForce(); }
  // The page into chapter `to` at `index` among its pages (past the end: last), keeping its id,
  // text, formatting, details and snapshots; what was typed on it is handed over first. Both
  // chapters' pages and counts are told (signalPagesChanged(), signalChapterChanged()) and their
  // files rewritten; the selection follows the page when it was selected.
  Task<void> movePage(std::shared_ptr<Page> page, std::shared_ptr<Chapter> to, size_t index);

  // --- The chapter and page the writer is on ---------------------------------------------------
  // Chosen when the novel opens: the first chapter and its first page, when there are any. The
  // selected page is open in the session; the page left is saved first, and the chapter left
  // gets its file.
  const std::shared_ptr<Chapter>& selectedChapter() const { return _selectedChapter; }
  const std::shared_ptr<Page>& selectedPage() const { return _selectedPage; }
  // Its first page (choosing the selected chapter again starts there too).
  void selectChapter(std::shared_ptr<Chapter> chapter);
  void selectPage(std::shared_ptr<Page> page);
  // The page before (-1) or after (+1) the selected one in its chapter, when there is one.
  void selectNeighbourPage(int step);
  // The words of the selected chapter (nothing without one).
  int64_t selectedChapterWords() const;

  // Each of these tells the writer when it cannot be done (nothing comes back then).
  // The snapshots of a page, newest first.
  Task<std::optional<std::vector<std::shared_ptr<Snapshot>>>> snapshotsOf(std::string pageId);
  // A snapshot of the page's text as the writer sees it, named (or not).
  Task<bool> takeSnapshot(std::shared_ptr<Page> page, std::string name);
  // The page's text as in the snapshot; the text it replaces is kept first. On the page being
  // written it is one edit of its document, which Undo takes back.
  Task<bool> restoreSnapshot(std::shared_ptr<Snapshot> snapshot);
  // Pages deleted whose text was kept, newest first.
  Task<std::optional<std::vector<std::shared_ptr<Snapshot>>>> deletedPages();
  // Back in its chapter (or one of the same title, or a new one), where it stood, and selected.
  Task<bool> restoreDeletedPage(std::shared_ptr<Snapshot> snapshot);
  // Their kept text goes for good.
  Task<void> discardDeletedPages(std::vector<std::shared_ptr<Snapshot>> pages);

  // --- Find and replace in the whole novel ------------------------------------------------------
  struct Search {
    Search(std::string query, SearchOptions options) : query(std::move(query)), options(options) {}
    std::string query;
    SearchOptions options;
  };
  // The pages to search, in reading order, with what the writer typed last handed over; their
  // texts are copied a slice at a time between frames (a long novel's are more than a frame's
  // work to copy).
  Task<std::vector<SearchablePage>> searchablePages();
  // The n-th match of a page, in its open document as one undo step or through the store.
  Task<bool> replaceMatch(Search search, NovelMatch match, size_t inPage, std::string replacement);
  // What Replace All would change, counted afresh from the records on a worker thread over copies
  // of the texts, so that the window answers while a long novel is searched.
  struct Replacing {
    explicit Replacing(Search search) : search(std::move(search)) {}
    Search search;
    size_t matches = 0;
    std::vector<std::pair<std::shared_ptr<Chapter>, std::shared_ptr<Page>>> pages;
    // By page id, the matches in the text searched, with that text's stamp: they hold while the
    // page keeps it.
    std::map<std::string, std::pair<uint64_t, std::vector<TextMatch>>> found;
  };
  Task<std::optional<Replacing>> findAll(Search search);
  // Every match found: the text of each page kept first (without that, nothing changes); the
  // writer is told how many were replaced.
  Task<bool> replaceAll(Replacing replacing, std::string replacement);

  // --- Targets (the writing history's, once read) -----------------------------------------------
  // A failure to save is told; the target is in force anyway and the file gets it later.
  Task<void> setTargets(std::optional<int64_t> novel, std::optional<int64_t> daily);
  Task<void> setChapterTarget(std::string chapterId, std::optional<int64_t> target);

  // --- The title and the details (author, contact lines) --------------------------------------
  // As read when the novel opened: none before that, or when the details file could not be
  // read (the writer was told, and the file was set aside rather than written over later).
  const NovelDetails& details() const { return _details->value; }
  // The details, once the file has been read.
  Task<NovelDetails> loadedDetails();
  // The title (the manifest's; the folder keeps its name; an empty one leaves it as it is) and
  // the details. Only what changed is written, so that a novel whose writer never sets details
  // gets no file. False when a write failed (told).
  Task<bool> setDetails(std::string title, NovelDetails details);

  // --- Export presets ----------------------------------------------------------------------------
  // As read when the novel opened: none before that, or when the presets file could not be read
  // (the writer was told, and the file was set aside rather than written over later).
  const ExportPresets& exportPresets() const { return _exportPresets->value; }
  // The presets, once the file has been read.
  Task<ExportPresets> loadedExportPresets();
  // The presets in force from now on, written when they changed, so that a novel whose writer
  // never saves a preset gets no file. False when the write failed (told).
  Task<bool> setExportPresets(ExportPresets presets);

  // --- Story notes (characters, places, things, loose notes) ------------------------------------
  // As read when the novel opened, in the writer's order: none before that, or when the file could
  // not be read (the writer was told, and the file was set aside rather than written over later).
  // The records are the novel's: change one in place, then hand it to updateStoryNote.
  const StoryNotes& storyNotes() const { return _storyNotes; }
  // The entries, once the file has been read.
  Task<StoryNotes> loadedStoryNotes();
  // Each change is saved: the task completes once the file holds it (or the writer was told why
  // it could not be written; the change stays, and the next one or closing tries again). Writes
  // are one at a time, each taking the entries as they are when it starts, so the last state
  // wins however often they are called; a novel whose writer never makes an entry gets no file.
  // A new entry with a new id, last in the list; nothing once the novel has gone meanwhile.
  Task<std::shared_ptr<StoryNote>> createStoryNote(StoryNote::Kind kind, std::string name);
  // The entry with this note's id takes its place (the same record, changed, or a new one);
  // nothing happens when there is none (deleted meanwhile). Cheap enough for every keystroke.
  Task<void> updateStoryNote(std::shared_ptr<StoryNote> note);
  Task<void> deleteStoryNote(std::string id);
  // Every page that names the entry (its name or another name, whole words, as the page marks
  // them), in reading order, with how often and where first; found on a worker thread over
  // copies of the pages' texts, the page being written as typed. None for an entry not known.
  Task<std::vector<StoryNoteMention>> mentionsOf(std::string noteId);

  // Keeps the current text of each page as a snapshot; false (the writer was told why) when one
  // could not be kept.
  Task<bool> takeSnapshots(std::vector<std::pair<std::shared_ptr<Chapter>, std::shared_ptr<Page>>> pages,
                           Snapshot::Reason reason);

  // "Back Up Now": the last words saved first, then an archive of the novel; signalBackedUp()
  // tells where it went, or the writer is told why it could not be made.
  Task<void> backUpNow();
  // Writes the manuscript (or the story notes, or the synopsis, as options.content says) to
  // `path` with what the writer has typed so far, telling progress and the outcome; one export at
  // a time.
  Task<void> exportTo(std::string path, ExportOptions options);

  // Saves the last words and waits, at most `limit`, for every write of the novel, of its writing
  // history and of its story notes: for closing. Why the words (or the story notes) are not on
  // disk, or nothing when they are.
  Task<std::optional<std::string>> flushAndWait(std::chrono::milliseconds limit);

  // A store operation through the session: counted for closing, a failure told, a success noted
  // for the backup. The result, or nothing when it failed or the novel has gone meanwhile.
  template <typename T>
  Task<std::optional<T>> stored(Task<T> operation, std::string what);
  Task<bool> stored(Task<void> operation, std::string what);

  // The novel's files changed: a backup comes due within the hour.
  void noteChanged();

  // What changed, narrowly. The selected chapter or page, or the selected page's document (a
  // restore opens it again).
  sigc::signal<void()>& signalSelectionChanged() { return _selectionChanged; }
  // The list of chapters: one came, went or moved.
  sigc::signal<void()>& signalChaptersChanged() { return _chaptersChanged; }
  // What one chapter's row shows: its title or its count.
  sigc::signal<void(std::shared_ptr<Chapter>)>& signalChapterChanged() { return _chapterChanged; }
  // One chapter's list of pages: one came, went or moved.
  sigc::signal<void(std::shared_ptr<Chapter>)>& signalPagesChanged() { return _pagesChanged; }
  // What one page's row shows: its title, its text or its count.
  sigc::signal<void(std::shared_ptr<Page>)>& signalPageChanged() { return _pageChanged; }
  // The status labels in force changed.
  sigc::signal<void()>& signalStatusLabelsChanged() { return _statusLabelsChanged; }
  // The words of the open page and its chapter, as the writer types.
  sigc::signal<void()>& signalCountsChanged() { return _session->signalCountsChanged(); }
  // A page's snapshots (its id): one was taken or a restore used one.
  sigc::signal<void(std::string)>& signalSnapshotsChanged() { return _snapshotsChanged; }
  // Back Up Now made its archive (or found the last one holds everything): what to tell the
  // writer, and the archive's path.
  sigc::signal<void(std::string, std::string)>& signalBackedUp() { return _backedUp; }
  // The targets: read with the history, or set.
  sigc::signal<void()>& signalTargetsChanged() { return _targetsChanged; }
  // The writing history was read (its targets are known from now on).
  sigc::signal<void()>& signalStatsLoaded() { return _statsLoaded; }
  // Its words or targets changed (a keystroke may do it).
  sigc::signal<void()>& signalStatsChanged() { return _statsChanged; }
  // A sprint began, ticked (each second, a word written) or ended.
  sigc::signal<void()>& signalSprintChanged() { return _sprintChanged; }
  // The title or the details changed (or details were read as the novel opened).
  sigc::signal<void()>& signalDetailsChanged() { return _detailsChanged; }
  // An entry of the story notes came, went or changed (or the entries were read as the novel
  // opened).
  sigc::signal<void()>& signalStoryNotesChanged() { return _storyNotesChanged; }
  // A conflict copy took the novel (the folder it left): its history and backups went with it.
  sigc::signal<void(std::string)>& signalMoved() { return _moved; }

  // What keeps the novel one with its manifest when another computer or window changes it.
  NovelSync& sync() { return *_sync; }
  // What keeps the files beside the manifest one with theirs on disk.
  NovelFilesSync& filesSync() { return *_files; }

  // --- Another computer's version, left beside the manifest by a sync tool ---------------------
  // A conflict file to offer the writer (its path), and the one offered gone meanwhile (merged
  // on the other computer).
  sigc::signal<void(std::string)>& signalConflictFileFound() { return _conflictFileFound; }
  sigc::signal<void(std::string)>& signalConflictFileGone() { return _conflictFileGone; }
  // Merges the conflict file into the novel as NovelSync::takeInVersion does (by the rules of a
  // merge when it can have been made from the version last shared; otherwise nothing is taken on
  // trust: a page that differs keeps this text and the other as its snapshot, what only the file
  // has is added), saves the novel once, tells which pages, then moves the file into the novel's
  // backups folder. One that cannot be read, or is another novel's, is told and left where it
  // is; so is one whose merge could not be saved. False then.
  Task<bool> mergeConflictFile(std::string path);
  // Not now: the file stays, and is offered again when the novel next opens.
  void postponeConflictFile();

 private:
  Task<void> loadStats();
  // The files beside the manifest as this window holds them, for NovelFilesSync.
  void watchFilesBeside();
  // Once every file beside the manifest is read: what changed meanwhile, and the conflict copies
  // a sync tool left, are taken in.
  Task<void> lookAtFilesBeside();
  void takeStoryNotes(StoryNotes merged);
  Task<void> loadBackups(PreferencesStore preferences);
  void onConflictCopy(const std::shared_ptr<NovelProject>& project, const std::string& original);
  // The records took in a version written elsewhere: the views, the page on screen, the
  // selection and the chapters' files follow.
  void takeIn(const NovelSync::Taken& taken);
  // Opens the selected page in the session (or none) and tells.
  void openSelected();
  // The selected chapter's page of the lowest order, or none.
  void _selectFirstPage();
  // A page's text with its matches replaced, for the store.
  struct ReplacedText {
    std::shared_ptr<Chapter> chapter;
    std::shared_ptr<Page> page;
    std::string content;
    std::vector<DocumentOperation> formatting;
    std::vector<PageComment> comments;  // moved with the text
  };
  // Replaces the page's matches (all of them, or only its n-th): in its open document as one undo
  // step, otherwise the text the store is to take joins `changed`. How many were replaced.
  // `known`: the page's matches, when they were found in the text it still holds.
  size_t replaceInPage(const std::shared_ptr<Chapter>& chapter, const std::shared_ptr<Page>& page,
                       const Search& search, const std::string& replacement, std::optional<size_t> only,
                       std::vector<ReplacedText>& changed, const std::vector<TextMatch>* known = nullptr);
  Task<void> targetsSaved(Task<void> setting);
  // The lock in the novel's folder that tells another computer it is open here: written when the
  // novel opens (telling the writer first when another computer has it open), rewritten every
  // NovelLock::kRefreshEvery, removed when it closes.
  Task<void> takeLock();
  Task<void> refreshLock();
  // A file beside the manifest read as the novel opens and written whole when it changes (the
  // details, the export presets), through its Service's read, write and setAside; one that
  // cannot be read is set aside rather than written over. Shared with the coroutines that read
  // and write it, which may outlive the novel.
  template <typename T>
  struct BesideFile {
    T value;  // as read, then as changed
    std::shared_ptr<AsyncEvent> read = std::make_shared<AsyncEvent>();
    std::optional<std::string> unreadable;  // why the file there could not be read, until set aside
    std::shared_ptr<AsyncEvent> written;    // the latest write
  };
  // `what` names the file to the writer ("the novel's details"), `afterwards` what follows once
  // one that could not be read is set aside.
  template <typename Service, typename T>
  Task<void> loadBeside(std::shared_ptr<BesideFile<T>> file, std::string what, std::string afterwards);
  // False (told) when the file stays where it is.
  template <typename Service, typename T>
  Task<bool> setAsideBeside(std::shared_ptr<BesideFile<T>> file, std::string what, std::string afterwards);
  // The value once the file has been read.
  template <typename T>
  Task<T> loadedBeside(std::shared_ptr<BesideFile<T>> file);
  // Writes the value as it is now, setting aside first a file that could not be read; false
  // (told) when it could not be written.
  template <typename Service, typename T>
  Task<bool> writeBeside(std::shared_ptr<BesideFile<T>> file, std::string what, std::string afterwards);
  Task<void> loadDetails();
  // Moves a file beside the manifest that could not be read out of the way, telling the writer
  // `why`, then where it went and `afterwards`; when it cannot be moved (false), that `what` is
  // not saved until it can be.
  Task<bool> setAsideUnreadable(Task<std::optional<std::string>> moving, std::string why, std::string what,
                                std::string afterwards, bool tellFailure = true);
  Task<void> loadStoryNotes();
  Task<bool> setAsideStoryNotes(bool tellFailure = true);
  // Saves the entries as they are, by the next write; completes when it is done.
  Task<void> saveStoryNotes();
  // Writes the entries until the file holds the latest of them, one write at a time.
  Task<void> writeStoryNotes();

  ProjectService _store;
  PreferencesStore _preferences;
  std::shared_ptr<NovelProject> _project;
  Tell _tell;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  std::unique_ptr<WritingSession> _session;
  std::shared_ptr<WritingStatsRecorder> _stats;
  std::shared_ptr<Chapter> _selectedChapter;
  std::shared_ptr<Page> _selectedPage;
  // The novel's backups, once the preferences are read; a change before that is remembered.
  std::unique_ptr<BackupScheduler> _backups;
  std::optional<BackupService> _backupService;
  std::shared_ptr<AsyncEvent> _backupsRead;
  std::shared_ptr<AsyncEvent> _statsRead;
  bool _changedBeforeBackups = false;
  bool _changedThisSession = false;  // an unchanged novel makes no backup when it closes
  bool _exporting = false;
  NovelLock _lock;
  std::string _lockedIn;  // the folder whose lock is this window's, "" before it is written
  std::unique_ptr<Timer> _lockRefresh;
  std::shared_ptr<BesideFile<NovelDetails>> _details;
  std::shared_ptr<BesideFile<ExportPresets>> _exportPresets;
  StoryNotes _storyNotes;
  std::shared_ptr<AsyncEvent> _storyNotesRead;
  std::optional<std::string> _unreadableStoryNotes;  // why the file there could not be read, until set aside
  // The writes of the story notes: the one under way, and the one that takes the changes made
  // since it started. Shared with the writing coroutine, which may outlive the novel.
  struct StoryNotesWrites {
    std::shared_ptr<AsyncEvent> current;  // while a write is under way
    std::shared_ptr<AsyncEvent> next;     // for the changes no write has taken yet
    bool unwritten = false;  // changes that no write has taken yet (or whose write failed)
    bool writing = false;
    bool failureTold = false;  // until a write succeeds again
    bool wroteThisSession = false;
    std::optional<std::string> failure;  // why the last write failed
  };
  std::shared_ptr<StoryNotesWrites> _storyNotesWrites;
  std::vector<sigc::connection> _connections;
  // Shared with the writing history's writes, which may outlive the novel.
  std::shared_ptr<NovelFilesSync> _files;
  std::unique_ptr<NovelSync> _sync;
  sigc::signal<void()> _selectionChanged;
  sigc::signal<void()> _chaptersChanged;
  sigc::signal<void(std::shared_ptr<Chapter>)> _chapterChanged;
  sigc::signal<void(std::shared_ptr<Chapter>)> _pagesChanged;
  sigc::signal<void(std::shared_ptr<Page>)> _pageChanged;
  sigc::signal<void()> _statusLabelsChanged;
  sigc::signal<void(std::string)> _snapshotsChanged;
  sigc::signal<void()> _targetsChanged;
  sigc::signal<void(std::string, std::string)> _backedUp;
  sigc::signal<void()> _statsLoaded;
  sigc::signal<void()> _statsChanged;
  sigc::signal<void()> _sprintChanged;
  std::optional<Sprint> _sprint;
  std::unique_ptr<Timer> _sprintTick;
  void tickSprint();
  // Ends the sprint and records it with the history: what was kept.
  WritingSprint keepSprint();
  sigc::signal<void()> _detailsChanged;
  sigc::signal<void()> _storyNotesChanged;
  sigc::signal<void(std::string)> _moved;
  sigc::signal<void(std::string)> _conflictFileFound;
  sigc::signal<void(std::string)> _conflictFileGone;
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
