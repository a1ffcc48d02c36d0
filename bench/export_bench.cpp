// Exporting a novel of 1,000,000 words (60 chapters of 10 pages, every tenth paragraph with a
// bold run and every page with a heading) to ODT and to EPUB, file written: the time, and the
// peak memory the export adds, next to the size of the novel's manifest.
#include "core/gio.hpp"
#include "models/project.hpp"
#include "services/export_service.hpp"

#include <benchmark/benchmark.h>
#include <glib/gstdio.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <random>

using namespace plotloom;

namespace {

constexpr int kWords = 1000000;
constexpr int kChapters = 60;
constexpr int kPagesPerChapter = 10;

// Builds each page as a list of formatted runs first and derives its plain text from them
// afterwards.
std::shared_ptr<NovelProject> generateNovel() {
  static const char* const kWordList[] = {"the", "night", "was", "dark", "and", "stormy", "she", "said",
                                          "over", "a", "river", "which", "ran", "long", "through", "town"};
  // The fixed seed gives the same book in every process, so the ODT and EPUB runs export equal
  // text.
  std::mt19937 random(11);
  std::uniform_int_distribution<size_t> pick(0, std::size(kWordList) - 1);
  // Integer division: 1,000,000 / 600 gives 1,666, so the pages hold 999,600 generated words,
  // besides headings and bold runs.
  const int wordsPerPage = kWords / (kChapters * kPagesPerChapter);
  std::vector<std::shared_ptr<Chapter>> chapters;
  for (int c = 0; c < kChapters; ++c) {
    auto chapter = std::make_shared<Chapter>();
    chapter->id = "c" + std::to_string(c);
    chapter->title = "Chapter " + std::to_string(c + 1);
    chapter->fileName = chapter->title + ".odt";
    for (int p = 0; p < kPagesPerChapter; ++p) {
      auto page = std::make_shared<Page>();
      page->id = chapter->id + "p" + std::to_string(p);
      page->title = "Page " + std::to_string(p + 1);
      page->formatting.push_back(DocumentOperation{std::string("Scene ") + std::to_string(p + 1), {}});
      // The heading level is carried by the line end, not by the title's own run.
      page->formatting.push_back(DocumentOperation{std::string("\n"), {{"header", int64_t(2)}}});
      std::string paragraph;
      int paragraphs = 0;
      for (int w = 0; w < wordsPerPage; ++w) {
        paragraph += kWordList[pick(random)];
        // The second test flushes the short last paragraph: 1,666 words make 20 paragraphs of 80
        // and one of 66.
        if ((w + 1) % 80 == 0 || w + 1 == wordsPerPage) {
          paragraph += ".\n";
          // Counted before the test, so the bold run goes in front of the 10th and 20th
          // paragraphs, two to a page.
          if (++paragraphs % 10 == 0) {
            page->formatting.push_back(DocumentOperation{std::string("Bold words "), {{"bold", true}}});
          }
          page->formatting.push_back(DocumentOperation{std::move(paragraph), {}});
          // A moved-from string has no specified content, so it is emptied before the next
          // paragraph.
          paragraph.clear();
        } else {
          paragraph += ' ';
        }
      }
      page->content = Page::textOf(page->formatting);
      chapter->pages.push_back(page);
    }
    chapters.push_back(chapter);
  }
  return std::make_shared<NovelProject>("bench", "The Long Book", "/tmp", chapters);
}

const NovelProject& novel() {
  static auto made = generateNovel();
  return *made;
}

// The high-water mark of the whole process, in kilobytes on Linux; it never falls.
long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Resident memory now, in kilobytes, or 0 when no VmRSS line can be read.
long currentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void exportOnce(benchmark::State& state, ExportFormat format) {
  // The first call of novel() generates the book here, before the memory baseline and outside the
  // timed loop.
  const double manifestMegabytes = static_cast<double>(novel().toJsonString().size()) / 1e6;
  gchar* folder = g_dir_make_tmp("plotloom-export-bench-XXXXXX", nullptr);
  const std::string output = std::string(folder) + "/book" + std::string(ExportService::extensionOf(format));
  const long before = currentKilobytes();
  for (auto _ : state) {
    // Gathering the manuscript is timed too, and each iteration writes to the same path.
    runUntilDone(ExportService::exportManuscript(Manuscript::of(novel()), output, ExportOptions{format, false}));
  }
  state.counters["manifest_MB"] = manifestMegabytes;
  state.counters["peak_added_MB"] = static_cast<double>(peakKilobytes() - before) / 1024.0;
  // A missing file counts as 0.
  state.counters["file_MB"] = static_cast<double>(g_file_test(output.c_str(), G_FILE_TEST_EXISTS) ? [&] {
    GStatBuf info;
    g_stat(output.c_str(), &info);
    return info.st_size;
  }() : 0) / 1e6;
  g_remove(output.c_str());
  // Removes only an empty folder, so the book has to go first.
  g_rmdir(folder);
  g_free(folder);
}

// Each format in a process of its own (--benchmark_filter), so the peak is the export's.
void BM_ExportOdt(benchmark::State& state) {
  exportOnce(state, ExportFormat::kOdt);
}
BENCHMARK(BM_ExportOdt)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportEpub(benchmark::State& state) {
  exportOnce(state, ExportFormat::kEpub);
}
BENCHMARK(BM_ExportEpub)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
