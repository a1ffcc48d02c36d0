// The outline of the 5,000,000-word series (500 chapters of 10 pages, each page with a synopsis,
// a status, a point of view and a story time) in a window: from handing it the chapters until
// every row is made and the table painted, a sort by each column and a filter by status until
// painted, each with the longest stall of the main loop meanwhile (target 16 ms). Needs a display (make bench
// provides one).
#include "bench_gtk.hpp"
#include "bench_novel.hpp"
#include "stall_watch.hpp"
#include "widgets/outline_view.hpp"

using namespace plotloom;
using bench::Clock;
using bench::StallWatch;

namespace {

const char* const kColumns[] = {"title", "synopsis", "status", "point_of_view", "story_time", "words"};

struct Fixture {
  std::shared_ptr<NovelProject> novel = bench::generatedNovel(500);
  StoryNotes characters;
  std::unique_ptr<Gtk::Window> window = std::make_unique<Gtk::Window>();
  OutlineView* view = Gtk::manage(new OutlineView());

  Fixture() {
    for (int i = 0; i < 6; ++i) {
      auto note = std::make_shared<StoryNote>();
      note->id = "character-" + std::to_string(i);
      note->name = std::string("Character ") + static_cast<char>('A' + i);
      characters.push_back(note);
    }
    const auto& labels = StatusLabel::defaults();
    int n = 0;
    for (const auto& chapter : novel->chapters)
      for (const auto& page : chapter->pages) {
        ++n;
        page->details.synopsis = "Scene " + std::to_string((n * 7919) % 5000) + ": the night was dark";
        page->details.statusId = labels[static_cast<size_t>(n * 31 % 5) % labels.size()].id;
        if (n % 5 == 4) page->details.statusId.clear();
        page->details.pointOfViewId = characters[static_cast<size_t>(n * 13 % 6)]->id;
        page->details.storyTime = StoryTime::parse("Day " + std::to_string((n * 104729) % 900) + ", 06:00");
        page->wordCount = 500 + (n * 37) % 1000;
      }
    view->setStoryNotes(characters);
    window->set_default_size(1200, 800);
    window->add(*view);
    window->show_all();
    bench::drainMainLoop();
  }

  // Runs the main loop until the window has painted a frame after `change` ran, timing both.
  template <typename Change>
  void timed(benchmark::State& state, Change change, const std::function<bool()>& done) {
    GdkFrameClock* frameClock = gtk_widget_get_frame_clock(GTK_WIDGET(window->gobj()));
    bool painted = false;
    gulong handler = g_signal_connect(frameClock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer flag) {
                                        *static_cast<bool*>(flag) = true;
                                      }),
                                      &painted);
    StallWatch watch;
    const auto start = Clock::now();
    change();
    state.counters["call_ms"] = std::max(state.counters["call_ms"].value,
                                         std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    bool finished = false;
    while (!finished) {
      painted = false;
      window->queue_draw();
      while (!painted) g_main_context_iteration(nullptr, TRUE);
      finished = done();
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    state.counters["longest_stall_ms"] = std::max(state.counters["longest_stall_ms"].value, watch.longestMilliseconds());
    g_signal_handler_disconnect(frameClock, handler);
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// The chapters handed over until every row is made and painted; `first_rows_ms`: until the
// first frame with rows.
void BM_ShowOutline(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    double firstFrame = 0;
    const auto start = Clock::now();
    f.timed(
        state, [&] { f.view->setChapters(f.novel->chapters); },
        [&] {
          if (firstFrame == 0) firstFrame = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
          return f.view->filled();
        });
    state.counters["first_rows_ms"] = firstFrame;
  }
  state.counters["pages"] = 5000;
}
BENCHMARK(BM_ShowOutline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A sort by one column (the argument, in the table's order) until it is painted, then back to
// reading order.
void BM_SortOutline(benchmark::State& state) {
  auto& f = fixture();
  f.view->setChapters(f.novel->chapters);
  while (!f.view->filled()) g_main_context_iteration(nullptr, TRUE);
  bench::drainMainLoop();
  const auto column = static_cast<OutlineView::Column>(state.range(0));
  for (auto _ : state) {
    f.timed(state, [&] { f.view->sortBy(column, true); }, [] { return true; });
    f.view->sortBy(std::nullopt);
    bench::drainMainLoop();
  }
  state.SetLabel(kColumns[state.range(0)]);
}
BENCHMARK(BM_SortOutline)->DenseRange(0, 5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Only the pages of one status until painted, then every page again until painted (the time is
// both's).
void BM_FilterOutline(benchmark::State& state) {
  auto& f = fixture();
  f.view->setChapters(f.novel->chapters);
  while (!f.view->filled()) g_main_context_iteration(nullptr, TRUE);
  bench::drainMainLoop();
  for (auto _ : state) {
    f.timed(state, [&] { f.view->filterBy("revised", OutlineView::kAny); }, [] { return true; });
    f.timed(state, [&] { f.view->filterBy(OutlineView::kAny, OutlineView::kAny); }, [] { return true; });
    bench::drainMainLoop();
  }
}
BENCHMARK(BM_FilterOutline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

const bench::Goals goals = {
    {"BM_ShowOutline", bench::counter("longest_stall_ms"), "outline of 5,000 pages shown: longest stall",
     bench::atMost(16, "ms")},
    {"BM_SortOutline/0", bench::counter("longest_stall_ms"), "outline sorted by title: longest stall", bench::atMost(16, "ms")},
    {"BM_SortOutline/1", bench::counter("longest_stall_ms"), "outline sorted by synopsis: longest stall", bench::atMost(16, "ms")},
    {"BM_SortOutline/2", bench::counter("longest_stall_ms"), "outline sorted by status: longest stall", bench::atMost(16, "ms")},
    {"BM_SortOutline/3", bench::counter("longest_stall_ms"), "outline sorted by point of view: longest stall", bench::atMost(16, "ms")},
    {"BM_SortOutline/4", bench::counter("longest_stall_ms"), "outline sorted by story time: longest stall", bench::atMost(16, "ms")},
    {"BM_SortOutline/5", bench::counter("longest_stall_ms"), "outline sorted by words: longest stall", bench::atMost(16, "ms")},
    {"BM_FilterOutline", bench::counter("longest_stall_ms"), "outline filtered and back: longest stall",
     bench::atMost(16, "ms")},
};

int main(int argc, char** argv) {
  return bench::runWithDisplay(argc, argv, "bench_outline");
}
