// The timeline of the 5,000-page series, every page with a story time and a point of view among
// ten characters: from handing the view the novel to its first frame painted, one page's story
// time changed, and a screen's scroll sideways. Each reports the longest single step of the main
// loop (what the writer feels as a frozen window; a frame is 16 ms). Needs a display (make bench
// provides one).
#include "bench_gtk.hpp"
#include "bench_novel.hpp"
#include "widgets/timeline_view.hpp"

#include <gtkmm/scrolledwindow.h>

#include <chrono>

using namespace plotloom;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Series {
  std::shared_ptr<NovelProject> novel = bench::generatedNovel(500);
  StoryNotes notes;
  Series() {
    for (int i = 0; i < 10; ++i) {
      auto note = std::make_shared<StoryNote>();
      note->id = "character-" + std::to_string(i);
      note->name = "Character " + std::to_string(i + 1);
      notes.push_back(note);
    }
    // Three pages a day over about four years, at the hours of a day's scenes.
    int n = 0;
    for (const auto& chapter : novel->chapters)
      for (const auto& page : chapter->pages) {
        StoryTime time;
        time.year = 2020 + n / 3 / 365;
        time.month = 1 + (n / 3 / 28) % 12;
        time.day = 1 + (n / 3) % 28;
        time.minuteOfDay = (n % 3) * 300 + 360;
        page->details.storyTime = time;
        page->details.pointOfViewId = "character-" + std::to_string(n % 10);
        ++n;
      }
  }
};

struct Fixture {
  Series series;
  std::unique_ptr<Gtk::Window> window = std::make_unique<Gtk::Window>();
  TimelineView* view = Gtk::manage(new TimelineView());
  bool drawn = false;

  Fixture() {
    window->set_default_size(1280, 720);
    window->add(*view);
    window->signal_draw().connect(
        [this](const Cairo::RefPtr<Cairo::Context>&) {
          drawn = true;
          return false;
        },
        false);
    window->show_all();
    bench::drainMainLoop();
  }

  // Runs the main loop until a frame has been painted and nothing is left to do, timing each
  // step it takes (waiting for the next event is not a step).
  double untilPainted() {
    drawn = false;
    window->queue_draw();
    double longest = 0;
    while (!drawn || g_main_context_pending(nullptr)) {
      if (!g_main_context_pending(nullptr)) {
        g_main_context_iteration(nullptr, TRUE);
        continue;
      }
      const auto start = Clock::now();
      g_main_context_iteration(nullptr, FALSE);
      longest = std::max(longest, millisecondsSince(start));
    }
    return longest;
  }

  // Found through the first page, in sight before the first scroll.
  Gtk::ScrolledWindow& datesScroller() {
    if (scroller) return *scroller;
    const auto& first = view->section(StoryTime::Calendar::kDate)->items.front();
    scroller = dynamic_cast<Gtk::ScrolledWindow*>(view->itemButton(first.page->id)->get_parent()->get_parent());
    return *scroller;
  }
  Gtk::ScrolledWindow* scroller = nullptr;
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BM_ShowSeries(benchmark::State& state) {
  auto& f = fixture();
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.view->setNovel({}, {});
    f.untilPainted();
    state.ResumeTiming();
    const auto start = Clock::now();
    f.view->setNovel(f.series.novel->chapters, f.series.notes);
    longest = std::max(longest, millisecondsSince(start));
    longest = std::max(longest, f.untilPainted());
  }
  state.counters["longest_stall_ms"] = longest;
  state.counters["pages"] = static_cast<double>(f.view->sections().front().items.size());
}
BENCHMARK(BM_ShowSeries)->Unit(benchmark::kMillisecond);

void BM_UpdateOnePage(benchmark::State& state) {
  auto& f = fixture();
  f.view->setNovel(f.series.novel->chapters, f.series.notes);
  f.untilPainted();
  auto page = f.series.novel->chapters[250]->pages[5];
  const auto original = *page->details.storyTime;
  double longest = 0;
  bool moved = false;
  for (auto _ : state) {
    auto time = original;
    time.day = moved ? original.day : (original.day % 28) + 1;
    moved = !moved;
    page->details.storyTime = time;
    const auto start = Clock::now();
    f.view->updatePage(page);
    longest = std::max(longest, millisecondsSince(start));
    longest = std::max(longest, f.untilPainted());
  }
  page->details.storyTime = original;
  f.view->updatePage(page);
  state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_UpdateOnePage)->Unit(benchmark::kMillisecond);

void BM_ScrollAScreen(benchmark::State& state) {
  auto& f = fixture();
  f.view->setNovel(f.series.novel->chapters, f.series.notes);
  f.untilPainted();
  auto adjustment = f.datesScroller().get_hadjustment();
  double longest = 0;
  for (auto _ : state) {
    double next = adjustment->get_value() + adjustment->get_page_size();
    if (next > adjustment->get_upper() - adjustment->get_page_size()) next = 0;
    const auto start = Clock::now();
    adjustment->set_value(next);
    longest = std::max(longest, millisecondsSince(start));
    longest = std::max(longest, f.untilPainted());
  }
  state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_ScrollAScreen)->Unit(benchmark::kMillisecond);

}  // namespace

const bench::Goals goals = {
    {"BM_ShowSeries", bench::counter("longest_stall_ms"), "timeline of 5,000 pages shown: longest stall",
     bench::atMost(16, "ms")},
    {"BM_UpdateOnePage", bench::counter("longest_stall_ms"), "timeline, one story time changed: longest stall",
     bench::atMost(16, "ms")},
    {"BM_ScrollAScreen", bench::counter("longest_stall_ms"), "timeline scrolled a screen: longest stall",
     bench::atMost(16, "ms")},
};

int main(int argc, char** argv) {
  return bench::runWithDisplay(argc, argv, "bench_timeline");
}
