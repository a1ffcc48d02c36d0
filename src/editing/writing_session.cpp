// WritingSession: everything between the writer's pages and the disk, for one open novel.
#include "editing/writing_session.hpp"

#include "core/files.hpp"
#include "core/gio.hpp"
#include "core/timer.hpp"

#include <glibmm/main.h>

#include <algorithm>
#include <utility>
#include <cstdio>

namespace plotloom {

using namespace std::chrono_literals;

namespace {

Task<std::monostate> finished(Task<void> operation) {
  co_await std::move(operation);
  co_return std::monostate{};
}

}  // namespace

WritingSession::WritingSession(ProjectService store, std::shared_ptr<NovelProject> project,
                               std::function<void(const std::string&)> report)
    : _store(std::move(store)), _project(std::move(project)), _report(std::move(report)) {}

WritingSession::~WritingSession() {
  for (auto& open : _open) {
    for (auto& connection : open->connections) connection.disconnect();
    open->saveTimer.reset();
  }
  _chapterFileTimer.reset();
  _alive.reset();
}

Glib::RefPtr<PageDocument> WritingSession::open(std::shared_ptr<Page> page) {
  if (_document && page && _document->page() && _document->page()->id == page->id) return _document;
  // The old page's last change goes to the old page.
  flush();
  unshow(std::exchange(_main, nullptr));
  _document.reset();
  _main = show(page);
  if (_main) _document = _main->document;
  return _document;
}

Glib::RefPtr<PageDocument> WritingSession::openBeside(std::shared_ptr<Page> page) {
  if (_besideDocument && page && _besideDocument->page() && _besideDocument->page()->id == page->id)
    return _besideDocument;
  flush();
  unshow(std::exchange(_beside, nullptr));
  _besideDocument.reset();
  _beside = show(page);
  if (_beside) _besideDocument = _beside->document;
  return _besideDocument;
}

Glib::RefPtr<PageDocument> WritingSession::documentOf(const std::shared_ptr<Page>& page) const {
  if (!page) return {};
  for (const auto& open : _open)
    if (open->document->page() && open->document->page()->id == page->id) return open->document;
  return {};
}

WritingSession::Open* WritingSession::show(const std::shared_ptr<Page>& page) {
  if (!page) return nullptr;
  for (auto& open : _open)
    if (open->document->page() && open->document->page()->id == page->id && open->document->page() == page) {
      ++open->sides;
      return open.get();
    }
  auto open = std::make_unique<Open>();
  Open& shown = *open;
  shown.sides = 1;
  shown.document = takeKept(page);
  if (!shown.document) shown.document = PageDocument::create(page);
  _open.push_back(std::move(open));
  shown.chapter = chapterOf(page);
  shown.editedCount = shown.document->wordCount();
  shown.connections.push_back(shown.document->signalTextEdited().connect([this, &shown] {
    updateCounts(shown);
    // The document's own count before and after: the stored one may be stale.
    const int64_t before = std::exchange(shown.editedCount, shown.document->wordCount());
    if (before != shown.editedCount) _wordsEdited.emit(before, shown.editedCount);
    onEdited(shown);
  }));
  shown.connections.push_back(shown.document->signalFormatEdited().connect([this, &shown] { onEdited(shown); }));
  shown.connections.push_back(shown.document->signalCommentsEdited().connect([this, &shown] { onEdited(shown); }));
  // The count of the text as shown goes to the records, and to the screen after the next frame,
  // as the page appears.
  std::weak_ptr<bool> alive = _alive;
  Glib::signal_idle().connect_once([this, alive, document = shown.document] {
    if (alive.expired()) return;
    for (auto& open : _open)
      if (open->document == document) updateCounts(*open);
  });
  return &shown;
}

void WritingSession::unshow(Open* open) {
  if (!open || --open->sides > 0) return;
  open->saveTimer.reset();
  save(*open);
  for (auto& connection : open->connections) connection.disconnect();
  auto found = std::find_if(_open.begin(), _open.end(), [&](const auto& each) { return each.get() == open; });
  auto left = std::move(*found);
  _open.erase(found);
  keep(std::move(left->document));
}

void WritingSession::keep(Glib::RefPtr<PageDocument> document) {
  const auto& page = document->page();
  if (!page) return;
  // Handed over just now, so the record holds what the document shows.
  _kept.push_front(Kept{std::move(document), page->content.stamp()});
  size_t characters = 0;
  for (size_t i = 0; i < _kept.size(); ++i) {
    characters += static_cast<size_t>(_kept[i].document->get_char_count());
    if (i >= kKeptDocuments || (i > 0 && characters > kKeptCharacters)) {
      _kept.resize(i);
      break;
    }
  }
}

Glib::RefPtr<PageDocument> WritingSession::takeKept(const std::shared_ptr<Page>& page) {
  auto found = std::find_if(_kept.begin(), _kept.end(),
                            [&](const Kept& kept) { return kept.document->page()->id == page->id; });
  if (found == _kept.end()) return {};
  Kept kept = std::move(*found);
  _kept.erase(found);
  // Changed since (a replacement through the store, a restore, another window's copy): its
  // history no longer fits the text, and the page opens afresh.
  if (kept.document->page() != page || page->content.stamp() != kept.stamp) return {};
  return kept.document;
}

std::shared_ptr<Chapter> WritingSession::chapterOf(const std::shared_ptr<Page>& page) const {
  if (!page) return nullptr;
  auto holds = [&](const Chapter& chapter) {
    return std::any_of(chapter.pages.begin(), chapter.pages.end(),
                       [&](const auto& candidate) { return candidate->id == page->id; });
  };
  const auto& chapters = _project->chapters;
  // Asked on every keystroke: an open page is nearly always in the chapter it was opened in.
  for (const auto& open : _open)
    if (open->chapter && holds(*open->chapter) &&
        std::find(chapters.begin(), chapters.end(), open->chapter) != chapters.end())
      return open->chapter;
  for (const auto& chapter : chapters)
    if (holds(*chapter)) return chapter;
  return nullptr;
}

void WritingSession::updateCounts(Open& open) {
  // The chapter's count follows too, so that every total on screen agrees while typing.
  const auto& page = open.document->page();
  auto chapter = chapterOf(page);
  if (!chapter) return;
  page->wordCount = open.document->wordCount();
  int64_t total = 0;
  for (const auto& each : chapter->pages) total += each->wordCount;
  chapter->wordCount = total;
  _countsChanged.emit();
}

void WritingSession::onEdited(Open& open) {
  std::weak_ptr<bool> alive = _alive;
  open.saveTimer = std::make_unique<Timer>(kSaveDelay, [this, alive, &open] {
    if (alive.expired()) return;
    // Dropped only after the callback: the timer owns this lambda while it runs.
    auto done = std::move(open.saveTimer);
    save(open);
  });
}

bool WritingSession::hasPendingSave() const {
  return std::any_of(_open.begin(), _open.end(), [](const auto& open) { return open->saveTimer != nullptr; });
}

void WritingSession::reloadOpenPages() {
  // Both sides: the page beside may be the one taken in.
  for (auto& open : _open) {
    const auto& page = open->document->page();
    if (!page) continue;
    const std::string shown = open->document->plainText();
    auto comments = page->comments;
    PageComment::sortInReadingOrder(comments);
    if ((shown == page->content.value() || shown == page->content.value() + '\n') &&
        open->document->comments() == comments)
      continue;
    open->document->reloadFromPage();
    open->editedCount = open->document->wordCount();
    updateCounts(*open);
  }
}

void WritingSession::flush() {
  for (auto& open : _open) {
    open->saveTimer.reset();
    save(*open);
  }
}

void WritingSession::save(Open& open) {
  const auto& document = open.document;
  if (!document->isDirty()) return;
  const auto& page = document->page();
  std::string text = document->plainText();
  auto formatting = document->operations();
  auto comments = document->comments();
  document->markSaved();
  // Into the chapter that holds the page now; a page deleted meanwhile is not saved.
  auto chapter = chapterOf(page);
  if (!chapter) return;
  _handedOver.emit(page, text);
  savePage(chapter, page, std::move(text), std::move(formatting), std::move(comments)).detach();
  chapterChanged(chapter);
}

void WritingSession::chapterChanged(const std::shared_ptr<Chapter>& chapter) {
  _staleChapters.insert(chapter->id);
  // At most 10 s behind: a writer who never pauses still gets the file rewritten.
  if (_chapterFileTimer) return;
  std::weak_ptr<bool> alive = _alive;
  _chapterFileTimer = std::make_unique<Timer>(_chapterFileDelay, [this, alive] {
    if (alive.expired()) return;
    auto done = std::move(_chapterFileTimer);
    writeChapterFiles();
  });
}

void WritingSession::writeChapterFiles() {
  _chapterFileTimer.reset();
  for (const auto& id : std::exchange(_staleChapters, {}))
    for (const auto& chapter : _project->chapters)
      if (chapter->id == id) writeChapterFile(chapter).detach();
}

Task<void> WritingSession::writeChapterFile(std::shared_ptr<Chapter> chapter) {
  std::weak_ptr<bool> alive = _alive;
  Pending pending(*this);
  auto store = _store;
  auto project = _project;
  try {
    auto writing = store.writeChapterFile(project, chapter);
    co_await writing;
  } catch (const std::exception& e) {
    if (alive.expired()) co_return;
    std::fprintf(stderr, "Could not save the chapter file \"%s\": %s\n", chapter->fileName.c_str(), e.what());
    _report("Could not save the chapter file \"" + chapter->fileName + "\": " + e.what());
    chapterChanged(chapter);  // tried again
  }
}

Task<void> WritingSession::savePage(std::shared_ptr<Chapter> chapter, std::shared_ptr<Page> page, std::string text,
                                    std::vector<DocumentOperation> formatting, std::vector<PageComment> comments) {
  auto saving = track(_store.savePage(_project, chapter, page, std::move(text), std::move(formatting),
                                      std::move(comments)),
                      "the page \"" + page->title + "\"");
  if (co_await saving) _saved.emit();
}

Task<bool> WritingSession::track(Task<void> operation, std::string what) {
  // Named, not a temporary of the co_await expression (see the note on GCC 12 in core/task.hpp).
  auto waiting = track(finished(std::move(operation)), std::move(what));
  auto done = co_await waiting;
  co_return done.has_value();
}

void WritingSession::reportFailure(const std::string& what, const std::exception& error) {
  // The writer must know that their text is not on disk; the error output keeps the details.
  std::fprintf(stderr, "Could not save %s: %s\n", what.c_str(), error.what());
  _report("Could not save " + what + ": " + error.what());
  _saveFailure = error.what();
  if (!_retrying) retrySaving().detach();
}

Task<void> WritingSession::retrySaving() {
  std::weak_ptr<bool> alive = _alive;
  _retrying = true;
  // The records hold every change, so one successful write of the whole novel stores them all:
  // a full disk that gets room again, or a folder that becomes writable, loses nothing.
  while (true) {
    co_await delay(_retrySavingEvery);
    if (alive.expired()) co_return;
    auto store = _store;
    auto project = _project;
    try {
      co_await store._saveManifest(project);
    } catch (const std::exception& e) {
      if (alive.expired()) co_return;
      std::fprintf(stderr, "Could not save the novel: %s\n", e.what());
      _report(std::string("Your latest changes are not saved yet: ") + e.what());
      _saveFailure = e.what();
      continue;
    }
    if (alive.expired()) co_return;
    break;
  }
  _retrying = false;
  _saveFailure.reset();
  _report("All changes saved");
}

Task<std::optional<std::string>> WritingSession::flushAndWait(std::chrono::milliseconds limit) {
  std::weak_ptr<bool> alive = _alive;
  flush();
  writeChapterFiles();
  const gint64 deadline = g_get_monotonic_time() + limit.count() * 1000;
  auto project = _project;
  auto writing = [project] {
    return Files::isWriting(project->path + "/" + std::string(ProjectService::kManifestName));
  };
  while (!alive.expired() && (_pendingOperations > 0 || writing()) && g_get_monotonic_time() < deadline)
    co_await delay(20ms);
  if (alive.expired()) co_return std::nullopt;
  if (_pendingOperations > 0 || writing()) co_return std::string("Saving takes longer than expected.");
  if (!_saveFailure) co_return std::nullopt;
  // One more try before the writer is told.
  auto store = _store;
  try {
    co_await store._saveManifest(project);
  } catch (const std::exception& e) {
    co_return std::string(e.what());
  }
  if (!alive.expired()) _saveFailure.reset();
  co_return std::nullopt;
}

}  // namespace plotloom
