// What merging another computer's version of the 5,000-page series costs on the main thread,
// and what keeping the base (the manifest's bytes) costs in memory.
#include "bench_novel.hpp"
#include "goals.hpp"
#include "novel/novel_merge.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace plotloom;

// One page rewritten on each side, another on both.
void BM_MergeSeriesWithAnotherComputersVersion(benchmark::State& state) {
  const std::string base = bench::generatedNovel(500)->toJsonString();
  auto theirs = NovelProject::fromJsonString(base);
  theirs->chapters[10]->pages[2]->content = std::string("Rewritten there.\n");
  theirs->chapters[20]->pages[5]->content = std::string("Rewritten on both: there.\n");
  auto was = NovelProject::fromJsonString(base);
  for (auto _ : state) {
    state.PauseTiming();
    auto mine = NovelProject::fromJsonString(base);
    mine->chapters[30]->pages[1]->content = std::string("Rewritten here.\n");
    mine->chapters[20]->pages[5]->content = std::string("Rewritten on both: here.\n");
    state.ResumeTiming();
    auto outcome = NovelMerge::merge(*mine, *was, *theirs);
    benchmark::DoNotOptimize(outcome);
  }
  state.counters["base_MB"] = static_cast<double>(base.size()) / 1e6;
}
BENCHMARK(BM_MergeSeriesWithAnotherComputersVersion)->Iterations(5)->Unit(benchmark::kMillisecond);

// The merge runs on the main loop: all of it is a stall.
const bench::Goals goals = {
    {"BM_MergeSeriesWithAnotherComputersVersion", bench::milliseconds(),
     "another computer's version of 5,000 pages merged (on the main loop)", bench::atMost(16, "ms")},
};

}  // namespace

int main(int argc, char** argv) {
  return plotloom::bench::runBenchmarks(argc, argv);
}
