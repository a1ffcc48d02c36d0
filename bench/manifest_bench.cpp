// Manifest costs on a novel of 1,000,000 words (100 chapters of 10 pages), each next to a
// baseline that copies the same number of bytes, so the ratios can be read from one run.
#include "core/gio.hpp"
#include "core/uuid.hpp"
#include "models/project.hpp"
#include "services/project_service.hpp"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <random>

using namespace plotloom;

namespace {

// The project store these runs write through.
ProjectService store;

constexpr int kChapters = 100;
constexpr int kPagesPerChapter = 10;
constexpr int kWordsPerPage = 1000;

// Prose as novels have it: paragraphs of 40 to 120 words, dialogue in straight quotation
// marks, punctuation, an apostrophe here and there, and a few accented letters.
std::string generatePage(std::mt19937& random) {
  static const char* const kWords[] = {
      "the",  "night",   "was",   "dark",  "and",   "stormy",     "she",  "said",    "caf\u00e9",
      "over", "a",       "river", "which", "ran",   "na\u00efve", "long", "through", "town",
      "then", "silence", "of",    "it's",  "never", "when",       "him",  "her",     "light"};
  std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
  std::uniform_int_distribution<int> paragraphLength(40, 120);
  std::uniform_int_distribution<int> chance(0, 99);
  std::string text;
  text.reserve(kWordsPerPage * 7);
  int left = paragraphLength(random);
  bool inDialogue = false;
  for (int w = 0; w < kWordsPerPage; ++w) {
    if (!inDialogue && chance(random) < 3) {
      text += '"';
      inDialogue = true;
    }
    text += kWords[pick(random)];
    if (inDialogue && chance(random) < 12) {
      text += ",\"";
      inDialogue = false;
    } else if (chance(random) < 8) {
      text += '.';
    }
    if (--left == 0 || w + 1 == kWordsPerPage) {
      if (inDialogue) text += '"';
      inDialogue = false;
      text += '\n';
      left = paragraphLength(random);
    } else {
      text += ' ';
    }
  }
  return text;
}

std::shared_ptr<NovelProject> generateProject(const std::string& path) {
  std::mt19937 random(42);
  std::vector<std::shared_ptr<Chapter>> chapters;
  for (int c = 0; c < kChapters; ++c) {
    auto chapter = std::make_shared<Chapter>();
    chapter->id = generateUuidV4();
    chapter->title = "Chapter " + std::to_string(c + 1);
    chapter->fileName = chapter->title + ".odt";
    chapter->lastModified = DateTime::now();
    chapter->order = c;
    for (int p = 0; p < kPagesPerChapter; ++p) {
      auto page = std::make_shared<Page>();
      page->id = generateUuidV4();
      page->title = "Page " + std::to_string(p + 1);
      page->content = generatePage(random);
      page->wordCount = kWordsPerPage;
      page->lastModified = DateTime::now();
      page->order = p;
      chapter->wordCount += page->wordCount;
      chapter->pages.push_back(page);
    }
    chapters.push_back(chapter);
  }
  return std::make_shared<NovelProject>(generateUuidV4(), "A Long Novel", path, std::move(chapters));
}

const std::shared_ptr<NovelProject>& sharedProject() {
  static auto project = generateProject("/home/writer/Documents/Plotloom/A Long Novel");
  return project;
}

const std::string& sharedManifest() {
  static std::string text = sharedProject()->toJsonString();
  return text;
}

void BM_CopyManifestBytes(benchmark::State& state) {
  const std::string& source = sharedManifest();
  for (auto _ : state) {
    std::string copy(source);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_CopyManifestBytes)->Unit(benchmark::kMillisecond);

// The same number of bytes copied from where the serialiser reads them: every page's text,
// then padding up to the manifest's size, into one new string.
void BM_GatherManifestBytes(benchmark::State& state) {
  const auto& project = sharedProject();
  const size_t size = sharedManifest().size();
  for (auto _ : state) {
    std::string gathered;
    gathered.reserve(size);
    for (const auto& chapter : project->chapters)
      for (const auto& page : chapter->pages) gathered += page->content;
    gathered.append(size - gathered.size(), ' ');
    benchmark::DoNotOptimize(gathered.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_GatherManifestBytes)->Unit(benchmark::kMillisecond);

void BM_ToJsonString(benchmark::State& state) {
  const auto& project = sharedProject();
  for (auto _ : state) {
    std::string text = project->toJsonString();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sharedManifest().size()));
}
BENCHMARK(BM_ToJsonString)->Unit(benchmark::kMillisecond);

void BM_FromJsonString(benchmark::State& state) {
  const std::string& text = sharedManifest();
  for (auto _ : state) {
    auto project = NovelProject::fromJsonString(text);
    benchmark::DoNotOptimize(project.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_FromJsonString)->Unit(benchmark::kMillisecond);

// What an autosave costs the main thread: counting the page, stamping, serialising the
// project and queueing the write. The write itself runs on a worker thread, untimed.
void BM_SavePageMainThread(benchmark::State& state) {
  std::string directory = std::filesystem::temp_directory_path().string() + "/plotloom-bench-XXXXXX";
  g_mkdtemp(directory.data());
  auto project = generateProject(directory);
  auto chapter = project->chapters[kChapters / 2];
  auto page = chapter->pages[kPagesPerChapter / 2];
  std::string content = page->content;
  for (auto _ : state) {
    auto save = store.savePage(project, chapter, page, content);
    state.PauseTiming();
    runUntilDone(std::move(save));
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sharedManifest().size()));
  std::filesystem::remove_all(directory);
}
BENCHMARK(BM_SavePageMainThread)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
