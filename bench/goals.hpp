// The goals a benchmark program is held to, printed next to the figures its runs reported once
// they have all run ("what | goal | figure | met"). With PLOTLOOM_BENCH_GOALS naming a file, the
// rows are added to it too, so that `make bench` ends with every program's goals in one table.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace plotloom::bench {

// What a figure must be: below a limit, or at most one.
struct Target {
  enum class Kind { kBelow, kAtMost };
  Kind kind;
  double limit;
  std::string unit;  // printed after the numbers: "ms", "s", "× a copy"

  bool metBy(double figure) const { return kind == Kind::kBelow ? figure < limit : figure <= limit; }
};

inline Target below(double limit, std::string unit) {
  return {Target::Kind::kBelow, limit, std::move(unit)};
}
inline Target atMost(double limit, std::string unit) {
  return {Target::Kind::kAtMost, limit, std::move(unit)};
}

// Where a run's report holds a goal's figure: one of its counters, or (no counter) its time per
// iteration in seconds; times `scale`, into the goal's unit.
struct Figure {
  std::string counter;
  double scale = 1;
};

inline Figure counter(std::string name, double scale = 1) {
  return {std::move(name), scale};
}
inline Figure milliseconds() {
  return {"", 1e3};
}
inline Figure seconds() {
  return {"", 1};
}

struct Goal {
  // The benchmark's name and its arguments as the table prints them ("BM_Typing/1"), without
  // the iterations or manual time.
  std::string benchmark;
  Figure figure;
  std::string what;  // what is measured, in a few words
  Target target;
};

// A number as the goals print it: three figures or so.
inline std::string formatNumber(double value) {
  char text[32];
  const double size = value < 0 ? -value : value;
  std::snprintf(text, sizeof text, size >= 100 ? "%.0f" : size >= 10 ? "%.1f" : "%.2f", value);
  return text;
}

inline std::string targetText(const Target& target) {
  char limit[32];
  std::snprintf(limit, sizeof limit, "%g", target.limit);
  return std::string(target.kind == Target::Kind::kBelow ? "< " : "\u2264 ") + limit + " " + target.unit;
}

// Every goal of the program and the figure last reported for it.
struct GoalEntry {
  Goal goal;
  std::optional<double> figure;
  bool fromMedian = false;  // taken from the median of repetitions, which later runs leave alone
};

inline std::vector<GoalEntry>& goalEntries() {
  static std::vector<GoalEntry> entries;
  return entries;
}

// Goals declared at namespace scope, as benchmarks are; printed in the order declared.
struct Goals {
  Goals(std::initializer_list<Goal> goals) {
    for (const auto& goal : goals) goalEntries().push_back({goal, std::nullopt});
  }
};

// The default display (whatever --benchmark_format chose), with each run's figures taken for
// the goals on the way.
class GoalReporter : public benchmark::BenchmarkReporter {
 public:
  GoalReporter() : _display(benchmark::CreateDefaultDisplayReporter()) {}

  bool ReportContext(const Context& context) override { return _display->ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) take(run);
    _display->ReportRuns(runs);
  }
  void Finalize() override { _display->Finalize(); }

 private:
  static void take(const Run& run) {
    if (run.error_occurred) return;
    const bool median = run.run_type == Run::RT_Aggregate;
    if (median && run.aggregate_name != "median") return;
    std::string name = run.run_name.function_name;
    if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
    for (auto& entry : goalEntries()) {
      if (entry.goal.benchmark != name || (entry.fromMedian && !median)) continue;
      const Figure& figure = entry.goal.figure;
      if (figure.counter.empty()) {
        entry.figure = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * figure.scale;
      } else {
        auto found = run.counters.find(figure.counter);
        if (found == run.counters.end()) continue;
        entry.figure = found->second.value * figure.scale;
      }
      entry.fromMedian = median;
    }
  }

  benchmark::BenchmarkReporter* _display;
};

// Characters, not bytes, for the columns ("≤" and "×" are wider in UTF-8).
inline size_t displayWidth(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

inline std::string padded(const std::string& text, size_t width) {
  return text + std::string(width - std::min(width, displayWidth(text)), ' ');
}

// One row per goal: what, goal, figure ("not run" when its benchmark did not report it) and met.
inline void printGoals(const std::string& program) {
  const auto& entries = goalEntries();
  if (entries.empty()) return;
  std::vector<std::vector<std::string>> rows = {{"what", "goal", "figure", "met"}};
  for (const auto& entry : entries) {
    const auto& goal = entry.goal;
    rows.push_back({goal.what, targetText(goal.target),
                    entry.figure ? formatNumber(*entry.figure) + " " + goal.target.unit : "not run",
                    entry.figure ? (goal.target.metBy(*entry.figure) ? "yes" : "NO") : "-"});
  }
  std::vector<size_t> widths(4, 0);
  for (const auto& row : rows)
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], displayWidth(row[i]));
  std::printf("\nGoals of %s\n", program.c_str());
  for (const auto& row : rows)
    std::printf("%s | %s | %s | %s\n", padded(row[0], widths[0]).c_str(), padded(row[1], widths[1]).c_str(),
                padded(row[2], widths[2]).c_str(), row[3].c_str());
  std::fflush(stdout);
  if (const char* path = std::getenv("PLOTLOOM_BENCH_GOALS"); path && *path) {
    if (std::FILE* file = std::fopen(path, "a")) {
      for (size_t i = 1; i < rows.size(); ++i)
        std::fprintf(file, "%s\t%s\t%s\t%s\t%s\n", program.c_str(), rows[i][0].c_str(), rows[i][1].c_str(),
                     rows[i][2].c_str(), rows[i][3].c_str());
      std::fclose(file);
    }
  }
}

inline std::string programName(const char* argv0) {
  std::string path = argv0 ? argv0 : "benchmark";
  return path.substr(path.find_last_of('/') + 1);
}

// RunSpecifiedBenchmarks(), then the goals next to their figures.
inline size_t runSpecifiedBenchmarks(const char* argv0) {
  GoalReporter reporter;
  const size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
  printGoals(programName(argv0));
  return ran;
}

// A benchmark program's whole main, as BENCHMARK_MAIN's with the goals printed.
inline int runBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  runSpecifiedBenchmarks(argv[0]);
  benchmark::Shutdown();
  return 0;
}

}  // namespace plotloom::bench
