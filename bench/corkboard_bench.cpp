// The corkboard in a window of its own, with the application's look: a chapter of 200 pages
// (`/200`) and the series of 5,000 pages in 500 chapters (`/5000`), every page with a synopsis, a
// status and most with a point of view. BM_CorkboardShow: from handing the board its novel to
// the first frame with cards on screen (`first_frame_ms`) and to the last card made and painted
// (the time); beside it the longest stall of the main loop meanwhile, and the frames painted and
// the longest work of one. BM_CorkboardScroll: the
// board scrolled from top to bottom and back (of the series, its first 8,000 pixels), 60 pixels
// a frame, as a wheel or a drag of the scroll bar does: the frames painted, the longest and mean
// work of one (layout and painting), and the longest stall. BM_CorkboardMove and
// BM_CorkboardUpdatePage: the series handed again after a move, and one card changed (below).
// Needs a display (make bench provides one).
#include "bench_gtk.hpp"
#include "bench_novel.hpp"
#include "stall_watch.hpp"
#include "widgets/corkboard_view.hpp"
#include "widgets/theme.hpp"

#include <gtkmm/adjustment.h>

#include <functional>
#include <utility>

using namespace plotloom;
using bench::Clock;
using bench::millisecondsSince;

namespace {

struct Novel {
  std::vector<std::shared_ptr<Chapter>> chapters;
  StoryNotes notes;
};

// `chapterCount` chapters of `pagesEach` pages; each page's synopsis one to four sentences, its
// status one of the four, its point of view one of five characters or none.
Novel plannedNovel(int chapterCount, int pagesEach) {
  std::mt19937 random(7);
  Novel novel;
  for (const char* name : {"Maren", "Ansel", "Ilse", "Tobiah", "Kestrel"}) {
    auto note = std::make_shared<StoryNote>();
    note->id = std::string("character-") + name;
    note->name = name;
    novel.notes.push_back(note);
  }
  std::uniform_int_distribution<int> words(12, 60);
  int n = 0;
  for (int c = 0; c < chapterCount; ++c) {
    auto chapter = std::make_shared<Chapter>();
    chapter->id = "chapter-" + std::to_string(c);
    chapter->title = "Chapter " + std::to_string(c + 1);
    chapter->order = c;
    for (int p = 0; p < pagesEach; ++p, ++n) {
      auto page = std::make_shared<Page>();
      page->id = chapter->id + "-page-" + std::to_string(p);
      page->title = "Scene " + std::to_string(p + 1);
      page->order = p;
      page->wordCount = 800 + n % 900;
      page->details.synopsis = bench::generatedText(random, words(random));
      page->details.statusId = StatusLabel::defaults()[n % 4].id;
      if (n % 6 != 5) page->details.pointOfViewId = novel.notes[n % 5]->id;
      chapter->wordCount += page->wordCount;
      chapter->pages.push_back(page);
    }
    novel.chapters.push_back(chapter);
  }
  return novel;
}

const Novel& novelOf(int pages) {
  static const Novel chapter = plannedNovel(1, 200);
  static const Novel series = plannedNovel(500, 10);
  return pages == 200 ? chapter : series;
}

void runUntil(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// The window, and a board made afresh for each run.
struct Window {
  Gtk::Window window;
  CorkboardView* board = nullptr;

  Window() {
    Theme::install();
    Theme::attach(window);
    window.set_default_size(1280, 800);
    window.show_all();
    bench::drainMainLoop();
  }
  GdkFrameClock* frameClock() { return gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj())); }

  void freshBoard() {
    if (board) window.remove();
    board = Gtk::manage(new CorkboardView());
    window.add(*board);
    board->show();
    bench::drainMainLoop();
  }
  // Runs the main loop until a frame has been painted after `done` holds.
  void paintedAfter(const std::function<bool()>& done) {
    bool painted = false;
    auto onPaint = +[](GdkFrameClock*, gpointer flag) { *static_cast<bool*>(flag) = true; };
    gulong handler = 0;
    runUntil([&] {
      if (!handler && done()) {
        handler = g_signal_connect(frameClock(), "after-paint", G_CALLBACK(onPaint), &painted);
        window.queue_draw();
      }
      return painted;
    });
    g_signal_handler_disconnect(frameClock(), handler);
  }
};

Window& window() {
  static Window instance;
  return instance;
}

void BM_CorkboardShow(benchmark::State& state) {
  auto& w = window();
  const Novel& novel = novelOf(static_cast<int>(state.range(0)));
  const std::string firstPage = novel.chapters.front()->pages.front()->id;
  for (auto _ : state) {
    w.freshBoard();
    bench::StallWatch watch;
    bench::FrameWatch frames(w.frameClock());
    const auto start = Clock::now();
    w.board->setNovel(novel.chapters, {}, novel.notes);
    w.paintedAfter([&] {
      auto* card = w.board->cardOf(firstPage);
      return card && card->get_mapped();
    });
    const double firstFrame = millisecondsSince(start);
    w.paintedAfter([&] { return !w.board->building(); });
    state.SetIterationTime(millisecondsSince(start) / 1000.0);
    state.counters["first_frame_ms"] = firstFrame;
    state.counters["longest_stall_ms"] = watch.longestMilliseconds();
    state.counters["frames"] = frames.frames();
    state.counters["longest_frame_ms"] = frames.longestMilliseconds();
  }
  state.counters["cards"] = static_cast<double>(novel.chapters.size() * novel.chapters.front()->pages.size());
}
BENCHMARK(BM_CorkboardShow)->Arg(200)->Arg(5000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CorkboardScroll(benchmark::State& state) {
  auto& w = window();
  const Novel& novel = novelOf(static_cast<int>(state.range(0)));
  w.freshBoard();
  w.board->setNovel(novel.chapters, {}, novel.notes);
  w.paintedAfter([&] { return !w.board->building(); });
  auto adjustment = w.board->scroller().get_vadjustment();
  // The whole chapter; of the series, far taller, as many pixels.
  const double bottom = std::min(adjustment->get_upper() - adjustment->get_page_size(), 8000.0);
  for (auto _ : state) {
    adjustment->set_value(0);
    w.paintedAfter([] { return true; });
    bench::FrameWatch frames(w.frameClock());
    bench::StallWatch watch;
    const auto start = Clock::now();
    for (int direction : {1, -1}) {
      for (;;) {
        const double next = std::clamp(adjustment->get_value() + 60.0 * direction, 0.0, bottom);
        if (next == adjustment->get_value()) break;
        adjustment->set_value(next);
        w.paintedAfter([] { return true; });
      }
    }
    state.SetIterationTime(millisecondsSince(start) / 1000.0);
    state.counters["frames"] = frames.frames();
    state.counters["longest_frame_ms"] = frames.longestMilliseconds();
    state.counters["mean_frame_ms"] = frames.meanMilliseconds();
    state.counters["longest_stall_ms"] = watch.longestMilliseconds();
  }
  state.counters["scrolled_px"] = 2 * bottom;
}
BENCHMARK(BM_CorkboardScroll)->Arg(200)->Arg(5000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The series on the board, then handed again with one page moved from the first chapter to the
// end of the second (a row more there: every chapter below moves down), and back; and one card's
// page changed, as typed elsewhere. The time from handing it to the board made and painted, and
// the longest stall of the main loop meanwhile.
void BM_CorkboardMove(benchmark::State& state) {
  auto& w = window();
  const Novel& novel = novelOf(static_cast<int>(state.range(0)));
  w.freshBoard();
  w.board->setNovel(novel.chapters, {}, novel.notes);
  w.paintedAfter([&] { return !w.board->building(); });

  auto from = std::make_shared<Chapter>(*novel.chapters[0]);
  auto to = std::make_shared<Chapter>(*novel.chapters[1]);
  auto moved = std::make_shared<Page>(*from->pages.back());
  from->pages.pop_back();
  moved->order = static_cast<int64_t>(to->pages.size());
  to->pages.push_back(moved);
  auto movedNovel = novel.chapters;
  movedNovel[0] = from;
  movedNovel[1] = to;

  double longest = 0;
  for (auto _ : state) {
    bench::StallWatch watch;
    const auto start = Clock::now();
    for (const auto* chapters : {&std::as_const(movedNovel), &novel.chapters}) {
      w.board->setNovel(*chapters, {}, novel.notes);
      w.paintedAfter([&] { return !w.board->building(); });
    }
    state.SetIterationTime(millisecondsSince(start) / 1000.0);
    longest = std::max(longest, watch.longestMilliseconds());
  }
  state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_CorkboardMove)->Arg(5000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CorkboardUpdatePage(benchmark::State& state) {
  auto& w = window();
  const Novel& novel = novelOf(static_cast<int>(state.range(0)));
  w.freshBoard();
  w.board->setNovel(novel.chapters, {}, novel.notes);
  w.paintedAfter([&] { return !w.board->building(); });
  const auto& page = novel.chapters[0]->pages[0];
  const std::string synopsis = page->details.synopsis;
  double longest = 0;
  int n = 0;
  for (auto _ : state) {
    bench::StallWatch watch;
    const auto start = Clock::now();
    page->details.synopsis = synopsis + (++n % 2 ? " And then the rain." : "");
    w.board->updatePage(page);
    w.paintedAfter([] { return true; });
    state.SetIterationTime(millisecondsSince(start) / 1000.0);
    longest = std::max(longest, watch.longestMilliseconds());
  }
  page->details.synopsis = synopsis;
  state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_CorkboardUpdatePage)->Arg(5000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

const bench::Goals goals = {
    {"BM_CorkboardShow/200", bench::counter("longest_stall_ms"), "corkboard of a 200-page chapter shown: longest stall",
     bench::atMost(16, "ms")},
    {"BM_CorkboardShow/5000", bench::counter("longest_stall_ms"), "corkboard of 5,000 pages shown: longest stall",
     bench::atMost(16, "ms")},
    {"BM_CorkboardScroll/200", bench::counter("longest_frame_ms"), "corkboard of 200 scrolled: longest frame",
     bench::atMost(16, "ms")},
    {"BM_CorkboardScroll/200", bench::counter("longest_stall_ms"), "corkboard of 200 scrolled: longest stall",
     bench::atMost(16, "ms")},
    {"BM_CorkboardScroll/5000", bench::counter("longest_frame_ms"), "corkboard of 5,000 scrolled: longest frame",
     bench::atMost(16, "ms")},
    {"BM_CorkboardScroll/5000", bench::counter("longest_stall_ms"), "corkboard of 5,000 scrolled: longest stall",
     bench::atMost(16, "ms")},
    {"BM_CorkboardMove/5000", bench::counter("longest_stall_ms"), "corkboard, a card moved and back: longest stall",
     bench::atMost(16, "ms")},
    {"BM_CorkboardUpdatePage/5000", bench::counter("longest_stall_ms"), "corkboard, one card changed: longest stall",
     bench::atMost(16, "ms")},
};

int main(int argc, char** argv) {
  return bench::runWithDisplay(argc, argv, "bench_corkboard");
}
