// Comparing a snapshot of a 20,000-word page with the current text, as the snapshots panel does
// when a snapshot is chosen: after 20 scattered edits, and after the page was rewritten whole.
#include "core/word_diff.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

using namespace plotloom;

namespace {

// The raw output of std::mt19937 is fixed by the standard, so a given count and seed yield the
// same words on every platform and runs stay comparable. The table holds sixteen words, a divisor
// of 2^32, so the remainder favours none of them.
std::vector<std::string> prose(size_t count, unsigned seed) {
  static const char* const kWords[] = {"the", "night", "was",  "dark",   "and",   "stormy,",
                                       "she", "said.", "over", "a",      "river", "which",
                                       "ran", "long",  "town", "Élise's"};
  std::mt19937 random(seed);
  std::vector<std::string> words;
  for (size_t i = 0; i < count; ++i) words.push_back(kWords[random() % std::size(kWords)]);
  return words;
}

// Every 120th word ends a line and the others are followed by a space: 20,000 words give 166 line
// breaks, and the text ends in a space.
std::string join(const std::vector<std::string>& words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) text += words[i] + (i % 120 == 119 ? "\n" : " ");
  return text;
}

// "edited" is not among the words prose() picks from, so every hit changes the text, but two draws
// may land on the same word: 20 is the upper limit. Both texts are built before the timed loop.
void BM_ScatteredEdits(benchmark::State& state) {
  auto words = prose(20000, 1);
  const std::string before = join(words);
  std::mt19937 random(2);
  for (int edit = 0; edit < 20; ++edit) words[random() % words.size()] = "edited";
  const std::string after = join(words);
  size_t spans = 0;
  for (auto _ : state) spans = WordDiff::compare(before, after).size();
  state.counters["spans"] = static_cast<double>(spans);
}
BENCHMARK(BM_ScatteredEdits)->Unit(benchmark::kMillisecond);

void BM_RewrittenPage(benchmark::State& state) {
  const std::string before = join(prose(20000, 3));
  const std::string after = join(prose(20000, 4));
  size_t spans = 0;
  for (auto _ : state) spans = WordDiff::compare(before, after).size();
  state.counters["spans"] = static_cast<double>(spans);
}
BENCHMARK(BM_RewrittenPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
