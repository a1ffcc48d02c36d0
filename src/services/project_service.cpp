// ProjectService: the only component that touches project files.
#include "services/project_service.hpp"

#include "core/async_event.hpp"
#include "core/errors.hpp"
#include "core/files.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "services/export_presets_service.hpp"
#include "services/novel_details_service.hpp"
#include "services/novel_lock_service.hpp"
#include "services/odt_service.hpp"
#include "services/snapshot_store.hpp"
#include "services/story_notes_service.hpp"
#include "services/writing_stats_service.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <unordered_map>
#include <utility>

namespace plotloom {

// What copies of one store share.
struct ProjectService::State {
  using Turns = std::unordered_map<std::string, std::shared_ptr<AsyncEvent>>;
  // The last change of each chapter's file (by chapter id): the next one waits for it.
  Turns turns;
  // The last save of each manifest (by path) to hand its text to the writer: the next one waits
  // for that, so that the texts, joined on worker threads, reach the writer in order.
  Turns manifestTurns;
  // Moves of projects to their conflict copies under way, by the manifest version whose write
  // was refused: the other operations that hit the same refusal wait for the move instead of
  // making copies of their own.
  std::unordered_map<const FileVersion*, std::shared_ptr<AsyncEvent>> copies;
  // The merge of each open project, by its record.
  std::unordered_map<const NovelProject*, Merge> merges;
  sigc::signal<void(std::shared_ptr<NovelProject>, std::string)> conflictCopy;
};

ProjectService::ProjectService() : _state(std::make_shared<State>()) {}

namespace {

std::string documentsDirectory() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  const char* home = g_get_home_dir();
  // A documents directory set to the home directory itself means "none" to the desktop.
  if (documents && *documents && g_strcmp0(documents, home) != 0) return documents;
  return std::string(home) + "/Documents";
}

std::string canonicalPath(const std::string& path) {
  char* canonical = g_canonicalize_filename(path.c_str(), nullptr);
  std::string result(canonical);
  g_free(canonical);
  return result;
}

template <typename Record>
void renumber(std::vector<std::shared_ptr<Record>>& records) {
  for (size_t i = 0; i < records.size(); ++i) records[i]->order = static_cast<int64_t>(i);
}

void sumWordCounts(Chapter& chapter) {
  int64_t total = 0;
  for (const auto& page : chapter.pages) total += page->wordCount;
  chapter.wordCount = total;
}

// The records that exist now, in the order `wanted` gives them. `wanted` may have been put
// together before a create or delete finished: a record created since is kept (after the
// others, in its own order), one deleted since stays deleted, and each record is taken from
// `current`, never from the list.
template <typename Record>
std::vector<std::shared_ptr<Record>> inWantedOrder(const std::vector<std::shared_ptr<Record>>& current,
                                                   const std::vector<std::shared_ptr<Record>>& wanted) {
  std::unordered_map<std::string, std::shared_ptr<Record>> existing;
  for (const auto& record : current) existing.emplace(record->id, record);
  std::vector<std::shared_ptr<Record>> ordered;
  ordered.reserve(current.size());
  for (const auto& record : wanted) {
    auto found = existing.find(record->id);
    if (found == existing.end()) continue;
    ordered.push_back(found->second);
    existing.erase(found);  // named twice: the first place counts
  }
  std::vector<std::shared_ptr<Record>> rest;
  for (const auto& record : current)
    if (existing.count(record->id)) rest.push_back(record);
  std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
  ordered.insert(ordered.end(), rest.begin(), rest.end());
  return ordered;
}

// The chapter's file, when its name is one the store may touch and a file (not a folder) is
// there.
Task<std::optional<std::string>> existingChapterFile(std::string directory, std::string fileName) {
  if (!ProjectService::isPlainFileName(fileName)) co_return std::nullopt;
  std::string path = directory + "/" + fileName;
  GFileType type = co_await Files::typeOf(path);
  if (type == G_FILE_TYPE_UNKNOWN || type == G_FILE_TYPE_DIRECTORY) co_return std::nullopt;
  co_return path;
}

// What must not overlap takes turns: one chapter's file changes (renames, the delete; two of
// them in flight at once would each look for the file where it was when they started), and the
// hand-over of one manifest's texts to the writer.
class Turn {
 public:
  Turn(std::shared_ptr<ProjectService::State> store,
       ProjectService::State::Turns ProjectService::State::*turns, std::string key)
      : _store(std::move(store)), _turns(turns), _key(std::move(key)) {
    auto& last = ((*_store).*_turns)[_key];
    _previous = std::exchange(last, _mine);
  }
  ~Turn() { release(); }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  // Waits until the one before this (if any) has released its turn, however it ended.
  Task<void> wait() {
    if (auto previous = std::move(_previous)) co_await previous->wait();
  }

  // Lets the next one go; at the latest when this turn ends.
  void release() {
    if (_mine->isSet()) return;
    _mine->succeed();
    auto& turns = (*_store).*_turns;
    if (auto found = turns.find(_key); found != turns.end() && found->second == _mine) turns.erase(found);
  }

 private:
  std::shared_ptr<ProjectService::State> _store;
  ProjectService::State::Turns ProjectService::State::*_turns;
  std::string _key;
  std::shared_ptr<AsyncEvent> _mine = std::make_shared<AsyncEvent>();
  std::shared_ptr<AsyncEvent> _previous;
};

// Renames like Files::renameNoReplace; nothing when `from` is gone by now (deleted or moved by
// another program between the look and the rename).
Task<std::optional<bool>> renameIfStillThere(std::string from, std::string to) {
  try {
    co_return co_await Files::renameNoReplace(from, to);
  } catch (const GlibError& e) {
    if (!e.matches(G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) throw;
  }
  co_return std::nullopt;
}

// Deletes the file unless another change deleted it first.
Task<void> removeIfStillThere(std::string path) {
  try {
    co_await Files::remove(path);
  } catch (const GlibError& e) {
    if (!e.matches(G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) throw;
  }
}

}  // namespace

std::string ProjectService::cleanFileName(std::string_view title) {
  std::string name(title);
  for (char& c : name) {
    switch (c) {
      case '<':
      case '>':
      case '"':
      case '/':
      case '\\':
      case '|':
      case '?':
      case '*': c = '_'; break;
      default: break;
    }
  }
  return name;
}

std::string ProjectService::withSuffix(const std::string& plain, int counter, std::string_view extension) {
  std::string name = plain;
  if (counter > 0) name += " (" + std::to_string(counter) + ")";
  name += extension;
  return name;
}

bool ProjectService::isPlainFileName(std::string_view fileName) {
  return !fileName.empty() && fileName != "." && fileName != ".." &&
         fileName.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Task<std::string> ProjectService::_defaultProjectsDir() {
  std::string folder = documentsDirectory() + "/Plotloom";
  co_await Files::makeDirectoryWithParents(folder);
  co_return folder;
}

namespace {

std::string manifestPathIn(const std::string& directory) {
  return directory + "/" + std::string(ProjectService::kManifestName);
}

// The directory a project was opened from, which becomes its path when its manifest records
// another one (a copy must never write into the original's files).
std::string pathOpenedFrom(const std::string& directory, const std::string& recorded) {
  std::string openedFrom = canonicalPath(directory);
  if (canonicalPath(recorded) == openedFrom) return recorded;
  // The manifest holds text only: a path that is not UTF-8 could never be read back.
  if (!g_utf8_validate(openedFrom.data(), static_cast<gssize>(openedFrom.size()), nullptr))
    throw FormatError("The project folder \"" + openedFrom +
                      "\" has a name that is not UTF-8 text; rename it to open the project");
  return openedFrom;
}

// The summary of the project in `directory`, or nullptr when it has no manifest. The manifest is
// read and summed up on a worker thread; only the summary reaches the main thread.
Task<std::shared_ptr<NovelSummary>> readSummary(std::string directory) {
  const std::string manifestPath = manifestPathIn(directory);
  std::shared_ptr<NovelSummary> summary;
  std::function<void(std::string&&)> summarize = [&summary, manifestPath](std::string&& text) {
    summary = withFormatContext("Cannot read the manifest \"" + manifestPath + "\"",
                                [&] { return NovelSummary::fromJsonString(text); });
  };
  auto reading = Files::readOnWorkerThread(manifestPath, std::move(summarize));
  if (!co_await reading) co_return nullptr;
  summary->path = pathOpenedFrom(directory, summary->path);
  auto locking = NovelLockService::openElsewhere(directory);
  if (auto lock = co_await locking) summary->openElsewhere = lock->openElsewhereMessage(DateTime::now());
  co_return summary;
}

}  // namespace

Task<std::vector<std::shared_ptr<NovelSummary>>> ProjectService::listRecentProjects() {
  std::string folder = co_await _defaultProjectsDir();
  auto entries = co_await Files::listDirectory(folder);

  // All manifests are read at once (each on a worker thread, as many at a time as GIO's pool
  // runs); the results are taken in listing order.
  std::vector<std::string> paths;
  std::vector<Task<std::shared_ptr<NovelSummary>>> reads;
  for (const auto& entry : entries) {
    // Hidden folders are the program's own work in progress (a restore being unpacked).
    if (entry.type != G_FILE_TYPE_DIRECTORY || entry.name.starts_with(".")) continue;
    paths.push_back(folder + "/" + entry.name);
    reads.push_back(readSummary(paths.back()));
  }
  std::vector<std::shared_ptr<NovelSummary>> projects;
  for (size_t i = 0; i < reads.size(); ++i) {
    try {
      if (auto project = co_await reads[i]) projects.push_back(std::move(project));
    } catch (const std::exception& e) {
      // One broken project must not hide the others.
      std::fprintf(stderr, "Skipping the project in \"%s\": %s\n", paths[i].c_str(), e.what());
    }
  }
  std::stable_sort(projects.begin(), projects.end(),
                   [](const auto& a, const auto& b) { return a->lastModified > b->lastModified; });
  co_return projects;
}

Task<std::shared_ptr<NovelProject>> ProjectService::openProject(std::string path) {
  const std::string manifestPath = manifestPathIn(path);
  auto version = FileVersion::keepingContents();
  // Read and parsed on a worker thread: a long novel's manifest never holds up the window.
  std::shared_ptr<NovelProject> project;
  std::function<void(std::string&&)> parse = [&project, manifestPath, version](std::string&& text) {
    project = withFormatContext("Cannot read the manifest \"" + manifestPath + "\"",
                                [&] { return NovelProject::fromJsonString(text); });
    // The records' texts are written once here, so that the first save after opening costs what
    // changed too, not the whole novel on the main thread; and kept in the bytes the version
    // keeps for a merge, which are the same text when the file is in our own layout.
    project->manifestPieces();
    project->keepManifestIn(version->contents());
  };
  auto reading = Files::readOnWorkerThread(manifestPath, std::move(parse), version);
  if (!co_await reading) co_return nullptr;
  project->manifestVersion = std::move(version);
  project->path = pathOpenedFrom(path, project->path);
  co_return project;
}

Task<std::shared_ptr<NovelProject>> ProjectService::createProject(std::string title) {
  ProjectService self = *this;  // the handle may go while the change runs
  std::string folder = co_await _defaultProjectsDir();
  std::string plain = folder + "/" + cleanFileName(title);
  std::string path = plain;
  // Creating the directory is the test: it fails when anything is already there.
  for (int counter = 1; !co_await Files::makeDirectory(path); ++counter)
    path = withSuffix(plain, counter, "");
  auto project = std::make_shared<NovelProject>(generateUuidV4(), std::move(title), std::move(path),
                                                std::vector<std::shared_ptr<Chapter>>{});
  co_await self._saveManifest(project);
  co_return project;
}

Task<void> ProjectService::retitleProject(std::shared_ptr<NovelProject> project, std::string title) {
  ProjectService self = *this;  // the handle may go while the change runs
  project->title = std::move(title);
  project->lastModified = DateTime::now();
  co_await self._saveManifest(project);
}

Task<std::shared_ptr<Chapter>> ProjectService::createChapter(std::shared_ptr<NovelProject> project,
                                                             std::string title) {
  ProjectService self = *this;  // the handle may go while the change runs
  const std::string directory = project->path;
  const std::string plain = cleanFileName(title);
  // The name is claimed by creating the file exclusively, so two new chapters never share one.
  std::string fileName = withSuffix(plain, 0, ".odt");
  for (int counter = 1; !co_await Files::createEmptyFile(directory + "/" + fileName); ++counter)
    fileName = withSuffix(plain, counter, ".odt");

  auto page = std::make_shared<Page>();
  page->id = generateUuidV4();
  page->title = "Page 1";
  page->lastModified = DateTime::now();

  auto chapter = std::make_shared<Chapter>();
  chapter->id = generateUuidV4();
  chapter->title = std::move(title);
  chapter->fileName = fileName;
  chapter->pages.push_back(page);
  chapter->lastModified = DateTime::now();

  std::string filePath = directory + "/" + fileName;
  std::exception_ptr failure;
  try {
    std::vector<DocumentOperation> emptyDocument;
    co_await OdtService::saveToFile(filePath, std::move(emptyDocument));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Leave no empty file behind for a chapter that never joined the project.
    try {
      co_await Files::remove(filePath);
    } catch (const std::exception&) {
    }
    std::rethrow_exception(failure);
  }
  // Counted now rather than before the wait: another change may have come in meanwhile.
  chapter->order = static_cast<int64_t>(project->chapters.size());
  project->chapters.push_back(chapter);
  project->lastModified = DateTime::now();
  co_await self._saveManifest(project);
  co_return chapter;
}

namespace {

// The pages of a chapter as its file holds them.
std::vector<std::vector<DocumentOperation>> pagesOf(const Chapter& chapter) {
  std::vector<std::vector<DocumentOperation>> pages;
  pages.reserve(chapter.pages.size());
  for (const auto& page : chapter.pages)
    pages.push_back(page->formatting.empty() ? std::vector<DocumentOperation>{DocumentOperation{page->content, {}}}
                                             : page->formatting);
  return pages;
}

}  // namespace

Task<void> ProjectService::addChapters(std::shared_ptr<NovelProject> project,
                                       std::vector<std::shared_ptr<Chapter>> chapters) {
  ProjectService self = *this;  // the handle may go while the change runs
  const std::string directory = project->path;
  std::vector<std::string> claimed;
  std::exception_ptr failure;
  try {
    for (const auto& chapter : chapters) {
      const std::string plain = cleanFileName(chapter->title);
      std::string fileName = withSuffix(plain, 0, ".odt");
      for (int counter = 1; !co_await Files::createEmptyFile(directory + "/" + fileName); ++counter)
        fileName = withSuffix(plain, counter, ".odt");
      claimed.push_back(directory + "/" + fileName);
      chapter->fileName = fileName;
      auto writing = OdtService::saveChapter(claimed.back(), pagesOf(*chapter));
      co_await writing;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // No file is left behind for chapters that never joined the project.
    for (const auto& path : claimed) {
      try {
        co_await Files::remove(path);
      } catch (const std::exception&) {
      }
    }
    std::rethrow_exception(failure);
  }
  const DateTime now = DateTime::now();
  for (const auto& chapter : chapters) {
    renumber(chapter->pages);
    sumWordCounts(*chapter);
    chapter->lastModified = now;
    chapter->order = static_cast<int64_t>(project->chapters.size());
    project->chapters.push_back(chapter);
  }
  project->lastModified = now;
  co_await self._saveManifest(project);
}

Task<void> ProjectService::renameChapter(std::shared_ptr<NovelProject> project,
                                         std::shared_ptr<Chapter> chapter, std::string title) {
  ProjectService self = *this;  // the handle may go while the change runs
  Turn turn(self._state, &State::turns, chapter->id);
  co_await turn.wait();
  const std::string directory = project->path;
  const std::string plain = cleanFileName(title);
  auto oldFile = co_await existingChapterFile(directory, chapter->fileName);

  // The first free name of the unique-name search; the chapter's own name is always free
  // for it. A file of another chapter (or anything else) is never overwritten.
  std::string fileName;
  for (int counter = 0;;) {
    fileName = withSuffix(plain, counter, ".odt");
    if (fileName == chapter->fileName) break;
    std::string target = directory + "/" + fileName;
    if (oldFile) {
      auto moved = co_await renameIfStillThere(*oldFile, target);
      if (!moved) {
        // Something else moved or deleted the file meanwhile: follow the chapter's file name.
        oldFile = co_await existingChapterFile(directory, chapter->fileName);
        continue;
      }
      if (*moved) break;
    } else if (co_await Files::typeOf(target) == G_FILE_TYPE_UNKNOWN) {
      break;
    }
    ++counter;
  }

  chapter->title = std::move(title);
  chapter->fileName = fileName;
  chapter->lastModified = DateTime::now();
  project->lastModified = DateTime::now();
  co_await self._saveManifest(project);
}

Task<void> ProjectService::deleteChapter(std::shared_ptr<NovelProject> project,
                                         std::shared_ptr<Chapter> chapter) {
  ProjectService self = *this;  // the handle may go while the change runs
  Turn turn(self._state, &State::turns, chapter->id);
  co_await turn.wait();
  if (auto file = co_await existingChapterFile(project->path, chapter->fileName))
    co_await removeIfStillThere(*file);
  std::erase_if(project->chapters, [&](const auto& other) { return other->id == chapter->id; });
  renumber(project->chapters);
  project->lastModified = DateTime::now();
  co_await self._saveManifest(project);
}

Task<void> ProjectService::reorderChapters(std::shared_ptr<NovelProject> project,
                                           std::vector<std::shared_ptr<Chapter>> chapters) {
  ProjectService self = *this;  // the handle may go while the change runs
  project->chapters = inWantedOrder(project->chapters, chapters);
  renumber(project->chapters);
  project->lastModified = DateTime::now();
  co_await self._saveManifest(project);
}

Task<std::shared_ptr<Page>> ProjectService::createPage(std::shared_ptr<NovelProject> project,
                                                       std::shared_ptr<Chapter> chapter, std::string title) {
  ProjectService self = *this;  // the handle may go while the change runs
  auto page = std::make_shared<Page>();
  page->id = generateUuidV4();
  page->title = std::move(title);
  page->lastModified = DateTime::now();
  page->order = static_cast<int64_t>(chapter->pages.size());
  chapter->pages.push_back(page);
  chapter->lastModified = DateTime::now();
  project->lastModified = DateTime::now();
  co_await self._saveManifest(project);
  co_return page;
}

Task<void> ProjectService::renamePage(std::shared_ptr<NovelProject> project, std::shared_ptr<Chapter> chapter,
                                      std::shared_ptr<Page> page, std::string title) {
  ProjectService self = *this;  // the handle may go while the change runs
  page->title = std::move(title);
  page->lastModified = DateTime::now();
  chapter->lastModified = DateTime::now();
  project->lastModified = DateTime::now();
  co_await self._saveManifest(project);
}

Task<void> ProjectService::deletePage(std::shared_ptr<NovelProject> project, std::shared_ptr<Chapter> chapter,
                                      std::shared_ptr<Page> page) {
  ProjectService self = *this;  // the handle may go while the change runs
  std::erase_if(chapter->pages, [&](const auto& other) { return other->id == page->id; });
  renumber(chapter->pages);
  sumWordCounts(*chapter);
  chapter->lastModified = DateTime::now();
  project->lastModified = DateTime::now();
  co_await self._saveManifest(project);
}

Task<void> ProjectService::reorderPages(std::shared_ptr<NovelProject> project,
                                        std::shared_ptr<Chapter> chapter,
                                        std::vector<std::shared_ptr<Page>> pages) {
  ProjectService self = *this;  // the handle may go while the change runs
  chapter->pages = inWantedOrder(chapter->pages, pages);
  renumber(chapter->pages);
  chapter->lastModified = DateTime::now();
  project->lastModified = DateTime::now();
  co_await self._saveManifest(project);
}

Task<void> ProjectService::savePage(std::shared_ptr<NovelProject> project, std::shared_ptr<Chapter> chapter,
                                    std::shared_ptr<Page> page, std::string content,
                                    std::vector<DocumentOperation> formatting,
                                    std::optional<std::vector<PageComment>> comments) {
  ProjectService self = *this;  // the handle may go while the change runs
  if (!setPageText(*project, *chapter, *page, std::move(content), std::move(formatting), std::move(comments)))
    co_return;
  co_await self._saveManifest(project);
}

bool ProjectService::setPageText(NovelProject& project, Chapter& chapter, Page& page, std::string content,
                                 std::vector<DocumentOperation> formatting,
                                 std::optional<std::vector<PageComment>> comments) {
  // Formatting is kept only when there is some, and only for the text it was made for.
  if (!Page::isFormattingFor(formatting, content)) formatting.clear();
  // The text the page already holds (an editor hands it back with the final line end every
  // document has), formatted as it is: nothing is written and no time is stamped, but the counts
  // the editor set while typing are brought back in line with the text.
  const bool sameText = content == page.content || content == page.content + '\n';
  // Comments lie on the text the page holds once saved.
  const std::string_view kept = sameText && formatting.empty() ? std::string_view(page.content) : content;
  std::vector<PageComment> settled = comments ? std::move(*comments) : page.comments;
  for (auto& comment : settled) comment.clampTo(kept);
  PageComment::sortInReadingOrder(settled);
  if (sameText && formatting == page.formatting && settled == page.comments) {
    page.wordCount = countWords(page.content);
    sumWordCounts(chapter);
    return false;
  }
  // Formatting's text is the content, to the last line end.
  if (!sameText || !formatting.empty()) page.content = std::move(content);
  page.formatting = std::move(formatting);
  page.comments = std::move(settled);
  page.wordCount = countWords(page.content);
  sumWordCounts(chapter);
  page.lastModified = DateTime::now();
  chapter.lastModified = DateTime::now();
  project.lastModified = DateTime::now();
  return true;
}

Task<void> ProjectService::setPageDetails(std::shared_ptr<NovelProject> project, std::shared_ptr<Chapter> chapter,
                                          std::shared_ptr<Page> page, PageDetails details) {
  ProjectService self = *this;  // the handle may go while the change runs
  page->details = std::move(details);
  page->lastModified = DateTime::now();
  chapter->lastModified = DateTime::now();
  project->lastModified = DateTime::now();
  co_await self._saveManifest(project);
}

Task<void> ProjectService::setStatusLabels(std::shared_ptr<NovelProject> project, std::vector<StatusLabel> labels) {
  ProjectService self = *this;  // the handle may go while the change runs
  project->statusLabels = std::move(labels);
  for (const auto& chapter : project->chapters) {
    for (const auto& page : chapter->pages) {
      if (page->details.statusId.empty() || project->hasLabel(page->details.statusId)) continue;
      page->details.statusId.clear();
      page->lastModified = DateTime::now();
      chapter->lastModified = DateTime::now();
    }
  }
  project->lastModified = DateTime::now();
  co_await self._saveManifest(project);
}

Task<void> ProjectService::movePage(std::shared_ptr<NovelProject> project, std::shared_ptr<Page> page,
                                    std::shared_ptr<Chapter> to, size_t index) {
  ProjectService self = *this;  // the handle may go while the change runs
  const auto& chapters = project->chapters;
  if (std::find(chapters.begin(), chapters.end(), to) == chapters.end()) co_return;
  std::shared_ptr<Chapter> from;
  std::shared_ptr<Page> moved;
  for (const auto& chapter : chapters)
    for (const auto& each : chapter->pages)
      if (!moved && each->id == page->id) {
        from = chapter;
        moved = each;
      }
  if (!moved) co_return;
  std::erase_if(from->pages, [&](const auto& other) { return other->id == moved->id; });
  renumber(from->pages);
  sumWordCounts(*from);
  to->pages.insert(to->pages.begin() + static_cast<std::ptrdiff_t>(std::min(index, to->pages.size())), moved);
  renumber(to->pages);
  sumWordCounts(*to);
  from->lastModified = DateTime::now();
  to->lastModified = DateTime::now();
  project->lastModified = DateTime::now();
  co_await self._saveManifest(project);
}

Task<void> ProjectService::writeChapterFile(std::shared_ptr<NovelProject> project, std::shared_ptr<Chapter> chapter) {
  ProjectService self = *this;
  Turn turn(self._state, &State::turns, chapter->id);
  co_await turn.wait();
  const auto& chapters = project->chapters;
  if (std::find(chapters.begin(), chapters.end(), chapter) == chapters.end() || !isPlainFileName(chapter->fileName))
    co_return;
  // Taken now, on the main thread: the worker that encodes them must not read the records.
  auto writing = OdtService::saveChapter(project->path + "/" + chapter->fileName, pagesOf(*chapter));
  co_await writing;
}

void ProjectService::setMerge(const NovelProject& project, Merge merge) {
  if (merge)
    _state->merges[&project] = std::move(merge);
  else
    _state->merges.erase(&project);
}

sigc::signal<void(std::shared_ptr<NovelProject>, std::string)>& ProjectService::signalConflictCopy() {
  return _state->conflictCopy;
}

namespace {

// Copies the folder `from` into `to` (made when missing), its sub-folders too; only plain files
// are copied. Nothing happens when there is no folder at `from`.
Task<void> copyFolder(std::string from, std::string to) {
  if (co_await Files::typeOf(from) != G_FILE_TYPE_DIRECTORY) co_return;
  co_await Files::makeDirectoryWithParents(to);
  for (const auto& entry : co_await Files::listDirectory(from)) {
    const std::string source = from + "/" + entry.name, target = to + "/" + entry.name;
    const GFileType type = co_await Files::typeOf(source);  // links are not followed
    if (type == G_FILE_TYPE_DIRECTORY)
      co_await copyFolder(source, target);
    else if (type == G_FILE_TYPE_REGULAR)
      if (auto bytes = co_await Files::readIfExists(source)) co_await Files::writeAtomically(target, std::move(*bytes));
  }
}

// Makes the conflict copy of `project` beside `original` and moves the project into it.
Task<void> moveToConflictCopy(std::shared_ptr<ProjectService::State> store, std::shared_ptr<NovelProject> project,
                              std::string original) {
  const std::string plain = original + std::string(ProjectService::kConflictCopySuffix);
  std::string directory = plain;
  for (int counter = 2; !co_await Files::makeDirectory(directory); ++counter)
    directory = original + " (conflict copy " + std::to_string(counter) + ")";
  // The chapters' files come along, so that renaming or deleting a chapter in the copy finds
  // them; a file that cannot be copied is only missing from the copy.
  for (const auto& chapter : project->chapters) {
    if (!ProjectService::isPlainFileName(chapter->fileName)) continue;
    try {
      if (auto bytes = co_await Files::readIfExists(original + "/" + chapter->fileName))
        co_await Files::writeAtomically(directory + "/" + chapter->fileName, std::move(*bytes));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Could not copy the file of the chapter \"%s\" into \"%s\": %s\n",
                   chapter->title.c_str(), directory.c_str(), e.what());
    }
  }
  // So do the snapshots, the writing history, the details, the story notes and the export presets:
  // the copy is the whole novel as this window has it.
  try {
    co_await copyFolder(original + "/" + std::string(SnapshotStore::kFolderName),
                        directory + "/" + std::string(SnapshotStore::kFolderName));
    for (std::string_view name : {WritingStatsService::kFileName, NovelDetailsService::kFileName,
                                  StoryNotesService::kFileName, ExportPresetsService::kFileName}) {
      const std::string beside = "/" + std::string(name);
      if (auto bytes = co_await Files::readIfExists(original + beside))
        co_await Files::writeAtomically(directory + beside, std::move(*bytes));
    }
  } catch (const std::exception& e) {
    std::fprintf(
        stderr,
        "Could not copy the snapshots, the writing history, the details, the story notes or the export "
        "presets into \"%s\": %s\n",
        directory.c_str(), e.what());
  }
  project->path = directory;
  project->title += ProjectService::kConflictCopySuffix;
  project->manifestVersion = FileVersion::keepingContents();
  project->lastModified = DateTime::now();
  std::fprintf(stderr, "\"%s\" was changed by another window or program; this window's version is kept in \"%s\"\n",
               manifestPathIn(original).c_str(), directory.c_str());
  store->conflictCopy.emit(project, original);
  co_await Files::writeAtomically(manifestPathIn(directory), project->toJsonString(), std::nullopt,
                                  project->manifestVersion);
}

}  // namespace

Task<void> ProjectService::_saveManifest(std::shared_ptr<NovelProject> project) {
  ProjectService self = *this;  // the handle may go while the write runs
  const std::string directory = project->path;
  const auto guard = project->manifestVersion;
  bool refused = false;
  try {
    // The text is taken now, so this write holds every change made to the records so far: in
    // pieces, of which only the changed records cost work here; a worker thread joins them. The
    // saves of one manifest hand their texts to the writer in the order they began.
    Turn turn(self._state, &State::manifestTurns, manifestPathIn(directory));
    auto pieces = std::make_shared<const ManifestPieces>(project->manifestPieces());
    auto hash = std::make_shared<size_t>(0);
    std::function<std::string()> join = [pieces, hash] {
      std::string joined = pieces->join();
      *hash = std::hash<std::string_view>{}(joined);
      return joined;
    };
    auto joining = onWorkerThread<std::string>(std::move(join));
    std::string text = co_await joining;
    co_await turn.wait();
    auto writing = Files::writeAtomically(manifestPathIn(directory), std::move(text), std::nullopt, guard);
    turn.release();
    co_await writing;
    // The version keeps the bytes written for a merge; when they are this write's (a later one
    // may have taken its place), the records' texts are kept there too, rather than in a second
    // copy of the manifest.
    if (project->manifestVersion == guard && guard->contentHash() == *hash)
      project->keepWrittenIn(*pieces, guard->contents());
  } catch (const FileConflictError&) {
    refused = true;
  }
  if (!refused) co_return;

  // Another version was taken in meanwhile (the records hold it, and the write goes on from it),
  // or the project moved to its copy already (the copy takes the write).
  auto movedOn = [&] { return project->path != directory || project->manifestVersion != guard; };
  auto& copies = self._state->copies;
  if (!copies.contains(guard.get()) && !movedOn()) {
    if (auto found = self._state->merges.find(project.get()); found != self._state->merges.end()) {
      Merge merge = found->second;
      auto merging = merge(guard);
      if (co_await merging && !movedOn())
        throw FileConflictError("The merge of \"" + manifestPathIn(directory) + "\" took nothing in");
    }
  }
  if (auto underWay = copies.find(guard.get()); underWay != copies.end()) {
    auto moved = underWay->second;
    co_await moved->wait();
    co_await self._saveManifest(project);
  } else if (movedOn()) {
    co_await self._saveManifest(project);
  } else {
    auto moved = std::make_shared<AsyncEvent>();
    copies.emplace(guard.get(), moved);
    try {
      co_await moveToConflictCopy(self._state, project, directory);
    } catch (...) {
      copies.erase(guard.get());
      moved->fail(std::current_exception());
      throw;
    }
    copies.erase(guard.get());
    moved->succeed();
  }
}

}  // namespace plotloom
