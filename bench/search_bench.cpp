// Searching a novel of 1,000,000 words (100 chapters of 10 pages): a rare name, a common word,
// and a whole-word search, the way the novel-wide search runs on every change of its field.
#include "bench_novel.hpp"
#include "services/novel_search.hpp"

#include <benchmark/benchmark.h>

using namespace plotloom;

namespace {

const NovelProject& novel() {
  static const auto made = bench::millionWordNovel();
  return *made;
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
