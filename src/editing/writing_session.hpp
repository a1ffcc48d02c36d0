// WritingSession: everything between the writer's pages and the disk, for one open novel.
#pragma once

#include "core/task.hpp"
#include "editing/page_document.hpp"
#include "models/project.hpp"
#include "services/project_service.hpp"

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace plotloom {

class Timer;

// Owns the document of the page being written and its autosave: a real change of the document
// is saved 2 s after the writer's last edit, or at once by flush() (before the selection moves,
// before the window closes). A second page may be open beside it, with a document, autosave and
// counts of its own by the same rules; the same page on both sides is one document. Every store operation of the novel runs through track(), which
// counts it for closing, and tells a failure to the writer ("Could not save <what>: …"); after a
// failure the whole novel is written again every little while until it is on disk. Word counts
// follow the document as the writer types: the page's, and its chapter's.
//
// The data flows one way: document → session → project store → disk. The screen only opens
// pages and listens for counts and saves to redraw.
class WritingSession {
 public:
  static constexpr std::chrono::milliseconds kSaveDelay{2000};
  static constexpr std::chrono::milliseconds kRetrySavingEvery{10000};
  static constexpr std::chrono::milliseconds kChapterFileDelay{10000};

  // `report` shows one line to the writer.
  WritingSession(ProjectService store, std::shared_ptr<NovelProject> project,
                 std::function<void(const std::string&)> report);
  ~WritingSession();
  WritingSession(const WritingSession&) = delete;
  WritingSession& operator=(const WritingSession&) = delete;

  // Pages left keep their documents, and with them their undo history and caret, while the
  // novel is open: the last kKeptDocuments, holding at most kKeptCharacters between them.
  static constexpr size_t kKeptDocuments = 16;
  static constexpr size_t kKeptCharacters = 4'000'000;

  // The document for `page`, after the change of the page open until now has been handed to the
  // store: the one it had when it was left, while the page still holds the text it was left
  // with, else one made from its stored text; nothing for nullptr.
  Glib::RefPtr<PageDocument> open(std::shared_ptr<Page> page);
  const Glib::RefPtr<PageDocument>& document() const { return _document; }
  // The same for the page beside it (nothing for nullptr closes that side). The page open on the
  // other side shares its document.
  Glib::RefPtr<PageDocument> openBeside(std::shared_ptr<Page> page);
  const Glib::RefPtr<PageDocument>& besideDocument() const { return _besideDocument; }
  // The open document of the page (on either side), or nothing.
  Glib::RefPtr<PageDocument> documentOf(const std::shared_ptr<Page>& page) const;

  // Hands every change still waiting for its save to the store at once.
  void flush();
  // The open pages' texts changed in the records (taken in from elsewhere, after a flush): each
  // document shows its page's, its caret near where it was, and nothing is saved for it.
  void reloadOpenPages();

  // Flushes and waits, at most `limit`, until every store operation and manifest write of the
  // novel has finished: for closing the window. After a failed save it tries once more; the
  // result is why the novel is still not on disk, or nothing when it is.
  Task<std::optional<std::string>> flushAndWait(std::chrono::milliseconds limit);

  // Waits for one store operation, counted as pending so that closing waits for it; a failure is
  // told to the writer as "Could not save <what>: …" and retried. The result, or nothing when it
  // failed or the session has gone meanwhile.
  template <typename T>
  Task<std::optional<T>> track(Task<T> operation, std::string what);
  // The same for an operation without a result: whether it succeeded and the session is still there.
  Task<bool> track(Task<void> operation, std::string what);

  // The chapter's file is to be rewritten: within 10 s, or at writeChapterFiles().
  void chapterChanged(const std::shared_ptr<Chapter>& chapter);
  // Rewrites the files of the chapters changed since their last write, now (the writer leaves a
  // chapter, the window closes). A failure is told, and tried again 10 s later; the manifest
  // holds the words, so it never keeps the window open.
  void writeChapterFiles();

  // The chapter of the novel that holds the page (by id), or nothing once it is gone. The chapter
  // of the open page is asked first.
  std::shared_ptr<Chapter> chapterOf(const std::shared_ptr<Page>& page) const;

  // A page's word count changed (while typing, or as a page opens).
  sigc::signal<void()>& signalCountsChanged() { return _countsChanged; }
  // A change of a page was handed to the store (the text, as it goes to disk).
  sigc::signal<void(const std::shared_ptr<Page>&, const std::string&)>& signalHandedOver() { return _handedOver; }
  // A page was saved.
  sigc::signal<void()>& signalSaved() { return _saved; }
  // An edit of the open page changed its word count (before, after).
  sigc::signal<void(int64_t, int64_t)>& signalWordsEdited() { return _wordsEdited; }
  // Whether a 2-second save is waiting.
  bool hasPendingSave() const;

  std::chrono::milliseconds _retrySavingEvery = kRetrySavingEvery;  // shorter in tests
  std::chrono::milliseconds _chapterFileDelay = kChapterFileDelay;

 private:
  class Pending;
  // An open document: the page it shows, the chapter that page was found in, its save waiting.
  struct Open {
    Glib::RefPtr<PageDocument> document;
    std::shared_ptr<Chapter> chapter;
    std::vector<sigc::connection> connections;
    std::unique_ptr<Timer> saveTimer;
    int64_t editedCount = 0;  // the document's count after its last edit
    int sides = 0;            // how many sides show it
  };

  // The open document for `page` on one more side; nullptr for none.
  Open* show(const std::shared_ptr<Page>& page);
  // One side less shows it: when none does, its change is handed over and it is kept.
  void unshow(Open* open);
  void onEdited(Open& open);
  void updateCounts(Open& open);
  void save(Open& open);
  // The open document, left: kept for its page (the oldest ones go beyond the limits).
  void keep(Glib::RefPtr<PageDocument> document);
  // The document kept for `page`, when its text is still the page's.
  Glib::RefPtr<PageDocument> takeKept(const std::shared_ptr<Page>& page);
  Task<void> savePage(std::shared_ptr<Chapter> chapter, std::shared_ptr<Page> page, std::string text,
                      std::vector<DocumentOperation> formatting, std::vector<PageComment> comments);
  void reportFailure(const std::string& what, const std::exception& error);
  Task<void> writeChapterFile(std::shared_ptr<Chapter> chapter);
  Task<void> retrySaving();

  ProjectService _store;
  std::shared_ptr<NovelProject> _project;
  std::function<void(const std::string&)> _report;
  std::vector<std::unique_ptr<Open>> _open;
  Open* _main = nullptr;    // the page being written
  Open* _beside = nullptr;  // the page beside it
  Glib::RefPtr<PageDocument> _document;        // _main's
  Glib::RefPtr<PageDocument> _besideDocument;  // _beside's
  struct Kept {
    Glib::RefPtr<PageDocument> document;
    uint64_t stamp;  // of the page's text when it was left
  };
  std::deque<Kept> _kept;  // the most recently left first
  std::unique_ptr<Timer> _chapterFileTimer;
  std::set<std::string> _staleChapters;  // ids of chapters whose file is behind the records
  int _pendingOperations = 0;
  std::optional<std::string> _saveFailure;  // why the last save failed, until one succeeds
  bool _retrying = false;
  sigc::signal<void()> _countsChanged;
  sigc::signal<void()> _saved;
  sigc::signal<void(int64_t, int64_t)> _wordsEdited;
  sigc::signal<void(const std::shared_ptr<Page>&, const std::string&)> _handedOver;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Counts a store operation in flight, so that closing the window can wait for it.
class WritingSession::Pending {
 public:
  explicit Pending(WritingSession& session) : _session(session), _alive(session._alive) { ++_session._pendingOperations; }
  ~Pending() {
    if (!_alive.expired()) --_session._pendingOperations;
  }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

 private:
  WritingSession& _session;
  std::weak_ptr<bool> _alive;
};

template <typename T>
Task<std::optional<T>> WritingSession::track(Task<T> operation, std::string what) {
  std::weak_ptr<bool> alive = _alive;
  Pending pending(*this);
  std::optional<T> result;
  try {
    result = co_await std::move(operation);
  } catch (const std::exception& e) {
    if (!alive.expired()) reportFailure(what, e);
    co_return std::nullopt;
  }
  if (alive.expired()) co_return std::nullopt;
  co_return result;
}

}  // namespace plotloom
