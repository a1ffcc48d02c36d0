// Searching a novel of 1,000,000 words (100 chapters of 10 pages): a rare name, a common word,
// and a whole-word search, the way the novel-wide search runs on every change of its field.
#include "services/novel_search.hpp"

#include <benchmark/benchmark.h>

#include <random>

using namespace plotloom;

namespace {

const NovelProject& novel() {
  static const NovelProject made = [] {
    static const char* const kWords[] = {"the",  "night", "was",  "dark",    "and",  "stormy,", "she",   "said.",
                                         "over", "a",     "river", "which",  "ran",  "long",    "through", "town"};
    std::mt19937 random(11);
    std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
    std::vector<std::shared_ptr<Chapter>> chapters;
    for (int c = 0; c < 100; ++c) {
      auto chapter = std::make_shared<Chapter>();
      chapter->id = "chapter-" + std::to_string(c);
      chapter->order = c;
      for (int p = 0; p < 10; ++p) {
        auto page = std::make_shared<Page>();
        page->id = chapter->id + "-page-" + std::to_string(p);
        page->order = p;
        for (int w = 0; w < 1000; ++w) {
          page->content += w == 500 && p == 3 ? "Marenka" : kWords[pick(random)];
          page->content += w % 120 == 119 ? '\n' : ' ';
        }
        chapter->pages.push_back(page);
      }
      chapters.push_back(chapter);
    }
    return NovelProject("bench", "Bench", "/nowhere", chapters);
  }();
  return made;
}

void BM_FindRareName(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(NovelSearch::findInNovel(novel(), "marenka", SearchOptions()));
}
BENCHMARK(BM_FindRareName)->Unit(benchmark::kMillisecond);

void BM_FindCommonWord(benchmark::State& state) {
  size_t matches = 0;
  for (auto _ : state) matches = NovelSearch::findInNovel(novel(), "river", SearchOptions()).size();
  state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(BM_FindCommonWord)->Unit(benchmark::kMillisecond);

void BM_FindWholeWordsExactCase(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(NovelSearch::findInNovel(novel(), "ran", SearchOptions(true, true)));
}
BENCHMARK(BM_FindWholeWordsExactCase)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
