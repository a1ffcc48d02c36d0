// Manifest costs on novels of 1,000,000 and 5,000,000 words (100 and 500 chapters of 10 pages of
// 1,000 words; the argument is the number of chapters), each as a ratio to copying the same
// number of bytes ("x_copy", median to median, both measured in the same run), so that the figures
// can be read alone and are steady on a busy machine.
#include "core/gio.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/uuid.hpp"
#include "models/project.hpp"
#include "services/project_service.hpp"
#include "manifest_layouts.hpp"

#include "goals.hpp"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

using namespace plotloom;

namespace {

// The project store these runs write through.
ProjectService store;

constexpr int kPagesPerChapter = 10;
constexpr int kWordsPerPage = 1000;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  auto middle = values.begin() + static_cast<ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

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

std::shared_ptr<NovelProject> generateProject(const std::string& path, int chapterCount,
                                              int pagesPerChapter = kPagesPerChapter, int thousandsOfWords = 1) {
  std::mt19937 random(42);
  std::vector<std::shared_ptr<Chapter>> chapters;
  for (int c = 0; c < chapterCount; ++c) {
    auto chapter = std::make_shared<Chapter>();
    chapter->id = generateUuidV4();
    chapter->title = "Chapter " + std::to_string(c + 1);
    chapter->fileName = chapter->title + ".odt";
    chapter->lastModified = DateTime::now();
    chapter->order = c;
    for (int p = 0; p < pagesPerChapter; ++p) {
      auto page = std::make_shared<Page>();
      page->id = generateUuidV4();
      page->title = "Page " + std::to_string(p + 1);
      for (int piece = 0; piece < thousandsOfWords; ++piece) page->content += generatePage(random);
      page->wordCount = kWordsPerPage * thousandsOfWords;
      page->lastModified = DateTime::now();
      page->order = p;
      chapter->wordCount += page->wordCount;
      chapter->pages.push_back(page);
    }
    chapters.push_back(chapter);
  }
  return std::make_shared<NovelProject>(generateUuidV4(), "A Long Novel", path, std::move(chapters));
}

// One novel and its manifest per size, made once.
struct Novel {
  std::shared_ptr<NovelProject> project;
  std::string manifest;
  double copySeconds = 0;  // one copy of the manifest's bytes into a new string
};

const Novel& novel(int chapterCount) {
  static std::map<int, Novel> novels;
  auto [found, added] = novels.try_emplace(chapterCount);
  Novel& made = found->second;
  if (added) {
    made.project = generateProject("/home/writer/Documents/Plotloom/A Long Novel", chapterCount);
    made.manifest = made.project->toJsonString();
    std::vector<double> copies;
    for (int i = 0; i < 100; ++i) {
      auto start = Clock::now();
      std::string copy(made.manifest);
      benchmark::DoNotOptimize(copy.data());
      benchmark::ClobberMemory();
      copies.push_back(secondsSince(start));
    }
    made.copySeconds = median(std::move(copies));
  }
  return made;
}

// Times the iterations by hand (`time()` runs one and returns its seconds) and reports their
// median as a ratio to the median copy of the manifest's bytes.
template <typename TimeOne>
void timeAgainstCopy(benchmark::State& state, const Novel& novel, TimeOne&& time) {
  std::vector<double> times;
  for (auto _ : state) {
    double seconds = time();
    state.SetIterationTime(seconds);
    times.push_back(seconds);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(novel.manifest.size()));
  state.counters["MB"] = static_cast<double>(novel.manifest.size()) / 1e6;
  state.counters["x_copy"] = median(std::move(times)) / novel.copySeconds;
}

void BM_CopyManifestBytes(benchmark::State& state) {
  const Novel& shared = novel(static_cast<int>(state.range(0)));
  timeAgainstCopy(state, shared, [&] {
    auto start = Clock::now();
    std::string copy(shared.manifest);
    benchmark::DoNotOptimize(copy.data());
    return secondsSince(start);
  });
}
BENCHMARK(BM_CopyManifestBytes)->Arg(100)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same number of bytes copied from where the serialiser reads them: every page's text,
// then padding up to the manifest's size, into one new string.
void BM_GatherManifestBytes(benchmark::State& state) {
  const Novel& shared = novel(static_cast<int>(state.range(0)));
  timeAgainstCopy(state, shared, [&] {
    auto start = Clock::now();
    std::string gathered;
    gathered.reserve(shared.manifest.size());
    for (const auto& chapter : shared.project->chapters)
      for (const auto& page : chapter->pages) gathered += page->content;
    gathered.append(shared.manifest.size() - gathered.size(), ' ');
    benchmark::DoNotOptimize(gathered.data());
    return secondsSince(start);
  });
}
BENCHMARK(BM_GatherManifestBytes)->Arg(100)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every record written afresh: what each save cost before records kept their text.
void BM_ToJsonAfresh(benchmark::State& state) {
  const Novel& shared = novel(static_cast<int>(state.range(0)));
  timeAgainstCopy(state, shared, [&] {
    auto start = Clock::now();
    JsonWriter out(shared.manifest.size());
    shared.project->toJson(out);
    benchmark::DoNotOptimize(out.text().data());
    return secondsSince(start);
  });
}
BENCHMARK(BM_ToJsonAfresh)->Arg(100)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond);

// The manifest after one page's text changed (as an autosave finds it): that page is written
// again, every other record's kept text copied.
void BM_ToJsonStringOnePageChanged(benchmark::State& state) {
  const int chapterCount = static_cast<int>(state.range(0));
  auto project = generateProject("/home/writer/Documents/Plotloom/A Long Novel", chapterCount);
  auto page = project->chapters[chapterCount / 2]->pages[kPagesPerChapter / 2];
  const std::string texts[] = {page->content, page->content + "And then the rain.\n"};
  project->toJsonString();  // every record's text kept once, as the first save after opening does
  int turn = 0;
  timeAgainstCopy(state, novel(chapterCount), [&] {
    page->content = texts[++turn % 2];
    auto start = Clock::now();
    std::string text = project->toJsonString();
    benchmark::DoNotOptimize(text.data());
    return secondsSince(start);
  });
}
BENCHMARK(BM_ToJsonStringOnePageChanged)->Arg(100)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond);

// Reading a manifest as the program writes it.
void BM_FromJsonString(benchmark::State& state) {
  const Novel& shared = novel(static_cast<int>(state.range(0)));
  timeAgainstCopy(state, shared, [&] {
    auto start = Clock::now();
    auto project = NovelProject::fromJsonString(shared.manifest);
    double seconds = secondsSince(start);
    if (!project) state.SkipWithError("nothing read");
    return seconds;
  });
}
BENCHMARK(BM_FromJsonString)->Arg(100)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond);

// Reading the same text by the full rules, as a manifest edited by hand is read.
void BM_FromJsonByFullRules(benchmark::State& state) {
  const Novel& shared = novel(static_cast<int>(state.range(0)));
  timeAgainstCopy(state, shared, [&] {
    auto start = Clock::now();
    simdjson::dom::parser parser;
    auto project = NovelProject::fromJson(JsonObjectReader::parseObject(parser, shared.manifest));
    benchmark::DoNotOptimize(project.get());
    return secondsSince(start);
  });
}
BENCHMARK(BM_FromJsonByFullRules)->Arg(100)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond);

// What an autosave costs the main thread: counting the page, stamping, writing the changed
// records and taking the manifest's pieces, the page's text changing every time. Joining the
// pieces and the write run on worker threads, untimed, and end before the next save.
void BM_SavePageMainThread(benchmark::State& state) {
  const int chapterCount = static_cast<int>(state.range(0));
  // In memory where there is such a folder: the disk's own work after each write would otherwise
  // take turns with the main thread's.
  const std::filesystem::path memory = "/dev/shm";
  std::string directory =
      (std::filesystem::is_directory(memory) ? memory : std::filesystem::temp_directory_path()).string() +
      "/plotloom-bench-XXXXXX";
  g_mkdtemp(directory.data());
  auto project = generateProject(directory, chapterCount);
  auto chapter = project->chapters[chapterCount / 2];
  auto page = chapter->pages[kPagesPerChapter / 2];
  const std::string texts[] = {page->content, page->content + "And then the rain.\n"};
  runUntilDone(store.savePage(project, chapter, page, texts[1]));  // the first save after opening
  int turn = 0;
  timeAgainstCopy(state, novel(chapterCount), [&] {
    auto start = Clock::now();
    auto save = store.savePage(project, chapter, page, texts[turn++ % 2]);
    double seconds = secondsSince(start);
    runUntilDone(std::move(save));
    // What the write left for the main loop is done before the next save, as between autosaves.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return seconds;
  });
  std::filesystem::remove_all(directory);
}
BENCHMARK(BM_SavePageMainThread)
    ->Arg(100)
    ->Arg(500)
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);

// --- Reading manifests of every layout ------------------------------------------------------

// The novel of 1,000,000 words in each layout of test::manifestLayouts(), then the same words
// in 10 pages of 100,000 ("big pages", as written).
struct LaidOut {
  std::string name;
  std::string text;
  double copySeconds = 0;  // one copy of the bytes into a new string
  double readSeconds = 0;
  double firstWriteSeconds = 0;
};

double medianCopy(const std::string& text) {
  std::vector<double> copies;
  for (int i = 0; i < 100; ++i) {
    auto start = Clock::now();
    std::string copy(text);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    copies.push_back(secondsSince(start));
  }
  return median(std::move(copies));
}

std::vector<LaidOut>& laidOut() {
  static std::vector<LaidOut> layouts = [] {
    std::vector<LaidOut> made;
    const std::string& own = novel(100).manifest;
    for (const auto& layout : test::manifestLayouts())
      made.push_back({layout.name, test::ManifestRelayout(layout)(own)});
    made.push_back({"big pages",
                    generateProject("/home/writer/Documents/Plotloom/A Long Novel", 10, 1, 100)->toJsonString()});
    return made;
  }();
  return layouts;
}

// As opening reads it: keeping the text, which the records laid out as written keep theirs in.
void BM_ReadLayout(benchmark::State& state) {
  LaidOut& layout = laidOut()[static_cast<size_t>(state.range(0))];
  state.SetLabel(layout.name);
  const auto text = std::make_shared<const std::string>(layout.text);
  // The copies just before the reads, under the load they run under: back to back, with the
  // bytes in the cache, as the other figures of this program have them.
  layout.copySeconds = medianCopy(*text);
  std::vector<double> times;
  for (auto _ : state) {
    auto start = Clock::now();
    auto project = NovelProject::fromJsonString(text);
    double seconds = secondsSince(start);
    if (!project) state.SkipWithError("nothing read");
    state.SetIterationTime(seconds);
    times.push_back(seconds);
  }
  layout.readSeconds = median(std::move(times));
  state.counters["MB"] = static_cast<double>(layout.text.size()) / 1e6;
  state.counters["x_copy"] = layout.readSeconds / layout.copySeconds;
}
BENCHMARK(BM_ReadLayout)->DenseRange(0, 8)->UseManualTime()->Unit(benchmark::kMillisecond);

// The first whole manifest text after reading (what the first save, or opening's own write of
// the records' texts, costs), against the reading itself.
void BM_FirstWriteAfterRead(benchmark::State& state) {
  LaidOut& layout = laidOut()[static_cast<size_t>(state.range(0))];
  state.SetLabel(layout.name);
  std::vector<double> times;
  const auto text = std::make_shared<const std::string>(layout.text);
  for (auto _ : state) {
    auto project = NovelProject::fromJsonString(text);
    auto start = Clock::now();
    std::string text = project->toJsonString();
    double seconds = secondsSince(start);
    benchmark::DoNotOptimize(text.data());
    state.SetIterationTime(seconds);
    times.push_back(seconds);
  }
  layout.firstWriteSeconds = median(std::move(times));
  state.counters["x_read"] = layout.readSeconds > 0 ? layout.firstWriteSeconds / layout.readSeconds : 0;
}
BENCHMARK(BM_FirstWriteAfterRead)->DenseRange(0, 8)->UseManualTime()->Unit(benchmark::kMillisecond);


}  // namespace

const bench::Goals goals = {
    {"BM_ToJsonStringOnePageChanged/100", bench::counter("x_copy"), "manifest of 1,000,000 words written after one change", bench::atMost(2, "\u00d7 a copy")},
    {"BM_SavePageMainThread/100", bench::counter("x_copy"), "an autosave at 1,000,000 words, on the main thread", bench::atMost(2, "\u00d7 a copy")},
    {"BM_FromJsonString/100", bench::counter("x_copy"), "manifest of 1,000,000 words read", bench::atMost(10, "\u00d7 a copy")},
    {"BM_ToJsonStringOnePageChanged/500", bench::counter("x_copy"), "manifest of 5,000,000 words written after one change", bench::atMost(2, "\u00d7 a copy")},
    {"BM_SavePageMainThread/500", bench::counter("x_copy"), "an autosave at 5,000,000 words, on the main thread", bench::atMost(2, "\u00d7 a copy")},
    {"BM_FromJsonString/500", bench::counter("x_copy"), "manifest of 5,000,000 words read", bench::atMost(10, "\u00d7 a copy")},
};

int main(int argc, char** argv) {
  // Every layout's reading and first write, named as the layouts are.
  const auto& layouts = laidOut();
  for (size_t i = 0; i < layouts.size(); ++i) {
    const std::string n = std::to_string(i);
    bench::goalEntries().push_back({{"BM_ReadLayout/" + n, bench::counter("x_copy"),
                                     "manifest read, " + layouts[i].name, bench::atMost(10, "\u00d7 a copy")},
                                    std::nullopt});
    bench::goalEntries().push_back({{"BM_FirstWriteAfterRead/" + n, bench::counter("x_read"),
                                     "first write after the read, " + layouts[i].name, bench::atMost(1, "\u00d7 the read")},
                                    std::nullopt});
  }
  return bench::runBenchmarks(argc, argv);
}
