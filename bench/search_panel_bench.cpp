// The novel-wide search as the writer meets it, on a novel of 1,000,000 words: from a keystroke
// in the search field to its results listed (copying the pages, the search on its worker thread,
// the list of results), and what the keystroke itself costs the main thread, which is all the
// field ever waits for. Needs a display (make bench provides one).
#include "bench_gtk.hpp"
#include "bench_novel.hpp"
#include "widgets/novel_search_panel.hpp"

#include <chrono>

using namespace plotloom;

namespace {

Task<std::vector<SearchablePage>> copiedPages(std::shared_ptr<NovelProject> novel) {
  co_return NovelSearch::pagesOf(*novel);
}

struct Fixture {
  std::shared_ptr<NovelProject> novel = bench::millionWordNovel();
  std::unique_ptr<Gtk::Window> window = std::make_unique<Gtk::Window>();
  NovelSearchPanel* panel = Gtk::manage(new NovelSearchPanel());
  bool searched = false;

  Fixture() {
    panel->setPages([this] { return copiedPages(novel); });
    panel->signalSearched().connect([this] { searched = true; });
    window->set_default_size(400, 800);
    window->add(*panel);
    window->show_all();
    bench::drainMainLoop();
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// The last keystroke of a word typed into the field, until the results are on screen: the
// argument picks the word (0: a rare name, 1: a common word with the first results listed).
void BM_KeystrokeToResults(benchmark::State& state) {
  auto& f = fixture();
  const std::string word = state.range(0) == 0 ? "marenka" : "river";
  const std::string typed = word.substr(0, word.size() - 1);
  double longestKeystroke = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.panel->queryEntry().set_text(typed);
    f.searched = false;
    while (!f.searched) g_main_context_iteration(nullptr, TRUE);
    bench::drainMainLoop();
    f.searched = false;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    f.panel->queryEntry().set_text(word);
    const std::chrono::duration<double, std::milli> keystroke = std::chrono::steady_clock::now() - start;
    longestKeystroke = std::max(longestKeystroke, keystroke.count());
    while (!f.searched) g_main_context_iteration(nullptr, TRUE);
    bench::drainMainLoop();
  }
  state.counters["matches"] = static_cast<double>(f.panel->matches().size());
  state.counters["keystroke_ms_max"] = longestKeystroke;
}
BENCHMARK(BM_KeystrokeToResults)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithDisplay(argc, argv, "bench_search_panel");
}
