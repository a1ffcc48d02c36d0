// The victim of the crash test: opens the project in the given folder and changes it without
// pause, as a writer typing while reorganising chapters would, until it is killed. Every version
// of the manifest is announced on file descriptor 3 before it replaces the old one ("A <hash>")
// and once it has ("R <hash>"), so the judge knows exactly what may be on disk at any instant.
#include "core/files.hpp"
#include "core/files_private.hpp"
#include "core/gio.hpp"
#include "core/text.hpp"
#include "services/export_presets_service.hpp"
#include "novel/novel_files_sync.hpp"
#include "novel/novel_sync.hpp"
#include "services/novel_details_service.hpp"
#include "services/project_service.hpp"
#include "services/snapshot_store.hpp"
#include "services/story_notes_service.hpp"
#include "services/writing_stats_service.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <functional>
#include <random>
#include <string>

using namespace plotloom;
using namespace std::chrono_literals;

namespace {

// The project store these runs write through.
ProjectService store;
// The words written and targets, written far more often than a window would write them.
std::shared_ptr<WritingStatsRecorder> gStats;

// The story notes, an entry added or one's summary typed at each of their changes.
StoryNotes gNotes;
// The history and the story notes are written as an open novel writes them: guarded, through the
// keeper of the files beside the manifest.
std::shared_ptr<NovelFilesSync> gFiles;

std::mt19937 gRandom;

size_t pick(size_t count) {
  return std::uniform_int_distribution<size_t>(0, count - 1)(gRandom);
}

std::string someWords(size_t count) {
  static const char* const kWords[] = {"the", "rain", "\"fell\"", "on", "Élise's", "window,", "and", "she",
                                       "wrote\n", "until", "dawn.", "\t"};
  std::string text;
  for (size_t i = 0; i < count; ++i) text += std::string(kWords[pick(std::size(kWords))]) + " ";
  return text;
}

template <typename Record>
std::vector<std::shared_ptr<Record>> shuffled(std::vector<std::shared_ptr<Record>> records) {
  std::shuffle(records.begin(), records.end(), gRandom);
  return records;
}

void announce(Files::WriteStep step, const std::string& path, std::string_view contents);

// Another computer's version arriving as a sync tool brings it: the novel as last written here,
// with a page rewritten and a chapter renamed there, written under a temporary name and renamed
// over the manifest, all at once on this thread (so no write of ours lies between its two
// announcements). The next save here, or the watch, merges it.
void anotherComputersVersion(const std::shared_ptr<NovelProject>& project) {
  const std::string manifest = project->path + "/" + std::string(ProjectService::kManifestName);
  if (Files::isWriting(manifest)) return;
  std::ifstream in(manifest, std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  auto other = NovelProject::fromJsonString(read.str());
  if (other->chapters.empty()) return;
  auto& chapter = other->chapters[pick(other->chapters.size())];
  if (!chapter->pages.empty()) chapter->pages[pick(chapter->pages.size())]->content = someWords(3 + pick(20));
  if (!pick(3)) chapter->title = "There " + std::to_string(pick(5));
  const std::string text = other->toJsonString();
  char temporary[32];
  std::snprintf(temporary, sizeof temporary, "/.plotloom.%08x", static_cast<unsigned>(gRandom()));
  const std::string path = project->path + temporary;
  std::ofstream(path, std::ios::binary) << text;
  announce(Files::WriteStep::kAboutToReplace, manifest, text);
  if (std::rename(path.c_str(), manifest.c_str()) != 0) std::abort();
  announce(Files::WriteStep::kReplaced, manifest, text);
}

// One change of the kinds a writer makes; most of them are autosaves.
Task<void> change(std::shared_ptr<NovelProject> project) {
  auto& chapters = project->chapters;
  if (chapters.empty()) {
    co_await store.createChapter(project, "Chapter");
    co_return;
  }
  auto chapter = chapters[pick(chapters.size())];
  auto page = chapter->pages.empty() ? nullptr : chapter->pages[pick(chapter->pages.size())];
  switch (pick(22)) {
    case 0: co_await store.createChapter(project, "Chapter <" + std::to_string(pick(5)) + ">"); break;
    case 1: co_await store.renameChapter(project, chapter, "Renamed " + std::to_string(pick(5))); break;
    case 2:
      if (chapters.size() > 3) co_await store.deleteChapter(project, chapter);
      break;
    case 3: co_await store.reorderChapters(project, shuffled(chapters)); break;
    case 4: co_await store.createPage(project, chapter, "Page " + std::to_string(pick(100))); break;
    case 5:
      if (page) co_await store.renamePage(project, chapter, page, someWords(2));
      break;
    case 6:
      if (page && chapter->pages.size() > 1) {
        // As the workspace does: the page is kept as a snapshot before it goes.
        auto keeping =
            SnapshotStore::take(project->path, *chapter, *page, "", Snapshot::Reason::kPageDeleted);
        co_await keeping;
        co_await store.deletePage(project, chapter, page);
      }
      break;
    case 7: co_await store.reorderPages(project, chapter, shuffled(chapter->pages)); break;
    case 8: {
      auto target = pick(3) ? std::optional<int64_t>(1 + pick(5000)) : std::nullopt;
      auto setting = gStats->setChapterTarget(chapter->id, target);
      co_await setting;
      break;
    }
    case 9:
      if (page) {
        auto taking =
            SnapshotStore::take(project->path, *chapter, *page, someWords(2), Snapshot::Reason::kManual);
        co_await taking;
      }
      break;
    case 10: {
      auto writing = NovelDetailsService::write(project->path, NovelDetails(someWords(2), someWords(1 + pick(8))));
      co_await writing;
      break;
    }
    case 11: co_await store.retitleProject(project, "Crash " + someWords(2)); break;
    case 12: {
      if (gNotes.size() < 20 && (gNotes.empty() || !pick(4))) {
        auto note = std::make_shared<StoryNote>();
        note->id = "note-" + std::to_string(gNotes.size());
        note->name = someWords(1 + pick(2));
        gNotes.push_back(note);
      } else {
        auto& note = gNotes[pick(gNotes.size())];
        note->summary = note->summary.size() > 500 ? someWords(1) : note->summary + someWords(1);
      }
      auto writing = gFiles->write(std::string(StoryNotesService::kFileName), StoryNotesService::toJsonString(gNotes));
      co_await writing;
      break;
    }
    case 13: {
      ExportPresets presets;
      for (int64_t i = 0, count = 1 + pick(4); i < count; ++i) {
        ExportOptions options(pick(2) ? ExportFormat::kDocx : ExportFormat::kEpub, pick(2) == 0);
        if (pick(2)) options.chapterIds = {chapter->id};
        presets.put(ExportPreset(someWords(1 + pick(2)), options));
      }
      auto writing = ExportPresetsService::write(project->path, presets);
      co_await writing;
      break;
    }
    case 14: anotherComputersVersion(project); break;
    default:
      if (page) {
        // Typing at the end, now and then cutting back, so that pages neither vanish nor
        // grow without end.
        std::string text = page->content;
        if (text.size() > 20000) text.resize(pick(text.size()));
        text += someWords(1 + pick(12));
        gStats->recordEdit(countWords(page->content), countWords(text));
        co_await store.savePage(project, chapter, page, text);
      }
      break;
  }
}

void announce(Files::WriteStep step, const std::string& path, std::string_view contents) {
  // The manifest's steps as A and R, the stats file's as a and r, the details file's as D and d,
  // the story notes' as N and n, the export presets' as P and p.
  const bool about = step == Files::WriteStep::kAboutToReplace;
  char letter = 0;
  if (path.ends_with("/" + std::string(ProjectService::kManifestName)))
    letter = about ? 'A' : 'R';
  else if (path.ends_with("/" + std::string(WritingStatsService::kFileName)))
    letter = about ? 'a' : 'r';
  else if (path.ends_with("/" + std::string(NovelDetailsService::kFileName)))
    letter = about ? 'D' : 'd';
  else if (path.ends_with("/" + std::string(StoryNotesService::kFileName)))
    letter = about ? 'N' : 'n';
  else if (path.ends_with("/" + std::string(ExportPresetsService::kFileName)))
    letter = about ? 'P' : 'p';
  if (!letter) return;
  char line[64];
  int length = std::snprintf(line, sizeof line, "%c %zx\n", letter, std::hash<std::string_view>{}(contents));
  // One write(2) of a short line into a pipe is atomic; nothing is buffered that a kill could lose.
  if (::write(3, line, static_cast<size_t>(length)) != length) std::abort();
}

Task<void> run(std::string folder) {
  auto project = co_await store.openProject(folder);
  if (!project) {
    std::fprintf(stderr, "No project in %s\n", folder.c_str());
    std::exit(2);
  }
  gFiles = std::make_shared<NovelFilesSync>(
      folder, [] { return std::optional<std::string>(); }, [](const std::string&) {});
  gFiles->add(NovelFilesSync::statsFile([] { return gStats ? &gStats->stats() : nullptr; },
                                        [](WritingStats merged) { gStats->takeIn(std::move(merged)); }));
  gFiles->add(NovelFilesSync::storyNotesFile([] { return &gNotes; }, [](StoryNotes merged) { gNotes = std::move(merged); }));
  WritingStatsRecorder::Options options(&DateTime::now, 3ms);
  options.version = gFiles->versionOf(WritingStatsService::kFileName);
  options.write = [](std::string, std::string contents) {
    return gFiles->write(std::string(WritingStatsService::kFileName), std::move(contents));
  };
  auto opening = WritingStatsRecorder::open(folder, std::move(options));
  gStats = co_await opening;
  // Merges as an open novel does: "M" tells each version taken in.
  NovelSync::Hooks hooks;
  hooks.handOver = [] {};
  hooks.taken = [](const NovelSync::Taken&) {
    if (::write(3, "M 0\n", 4) != 4) std::abort();
  };
  hooks.snapshotTaken = [](const std::string&) {};
  hooks.save = [project] {
    [](std::shared_ptr<NovelProject> project) -> Task<void> {
      try {
        co_await store._saveManifest(project);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "The merged novel could not be saved: %s\n", e.what());
        std::exit(3);
      }
    }(project)
                                                  .detach();
  };
  hooks.tell = [](const std::string&) {};
  NovelSync sync(store, project, std::move(hooks));
  // Changes overlap as they do in the workspace: a few in flight at once, a new one every
  // millisecond or so.
  auto inFlight = std::make_shared<int>(0);
  for (;;) {
    if (*inFlight < 4) {
      ++*inFlight;
      [](std::shared_ptr<NovelProject> project, std::shared_ptr<int> inFlight) -> Task<void> {
        try {
          co_await change(project);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "A change failed: %s\n", e.what());
          std::exit(3);
        }
        --*inFlight;
      }(project, inFlight)
                                                                                .detach();
    }
    co_await delay(std::chrono::milliseconds(1 + pick(2)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: crash_writer <project folder> <seed>\n");
    return 2;
  }
  gRandom.seed(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
  FilesTesting::setWriteObserver(announce);
  runUntilDone(run(argv[1]));
  return 0;
}
