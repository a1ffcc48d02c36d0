// A long series as the writer meets it, in the real window (the application's root view in a
// GTK window, its real stores on real files): the list of 100 novels of 1,000,000 words, and a
// series of 5,000,000 words (500 chapters of 10 pages, with one page of 20,000 words) opened from
// that list, typed in, saved, and moved about in. Each figure is one run of the whole path; beside
// the times, the longest stall of the main loop while it ran (the longest the window could not
// answer: measured by a 1 ms timer at the highest priority, as the longest gap between its
// ticks) and the memory held. Needs a display (make bench provides one).
#include "app/entry_point.hpp"
#include "app/plotloom_app.hpp"
#include "bench_novel.hpp"
#include "editing/writing_session.hpp"
#include "novel/open_novel.hpp"
#include "screens/main_screen.hpp"
#include "screens/welcome_screen.hpp"
#include "goals.hpp"
#include "stall_watch.hpp"
#include "widgets/editor_widget.hpp"

#include <benchmark/benchmark.h>
#include <gtkmm/listbox.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

using namespace plotloom;
namespace fs = std::filesystem;

namespace {

using bench::Clock;
using bench::millisecondsSince;
using bench::StallWatch;

// Runs the main loop until `done` holds (each iteration waits for an event).
void runUntil(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

void drain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Resident memory with the heap's free space given back, in bytes.
double residentBytes() {
  malloc_trim(0);
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
  return 0;
}

// Bytes the heap has handed out and not had back (every arena).
double heapInUse() {
  struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Points the documents directory (and so the projects folder) at `path`.
void useDocuments(const std::string& path) {
  std::string config = g_get_user_config_dir();
  fs::create_directories(config);
  writeText(config + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + path + "\"\n");
  g_reload_user_special_dirs_cache();
}

struct Generated {
  std::string hundredNovels;  // a documents directory with 100 novels of 1,000,000 words
  std::string series;         // a documents directory with the series alone
  size_t seriesManifestBytes = 0;
  std::string longPageId;     // the page of 20,000 words
};

const Generated& generated() {
  static const Generated made = [] {
    Generated g;
    const std::string root = g_get_home_dir();
    g.hundredNovels = root + "/hundred";
    g.series = root + "/series";
    // One manifest of 1,000,000 words, linked into 100 novel folders (each read on its own).
    auto novel = bench::millionWordNovel();
    const std::string first = g.hundredNovels + "/Plotloom/Novel 000";
    fs::create_directories(first);
    novel->path = first;
    writeText(first + "/.plotloom", novel->toJsonString());
    for (int i = 1; i < 100; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/Plotloom/Novel %03d", i);
      fs::create_directories(g.hundredNovels + name);
      fs::create_hard_link(first + "/.plotloom", g.hundredNovels + name + "/.plotloom");
    }
    // The series, its second chapter's first page 20,000 words long.
    auto series = bench::generatedNovel(500);
    series->title = "Series";
    series->path = g.series + "/Plotloom/Series";
    std::mt19937 random(5);
    auto& longPage = series->chapters[1]->pages[0];
    longPage->content = bench::generatedText(random, 20000);
    longPage->wordCount = 20000;
    g.longPageId = longPage->id;
    fs::create_directories(series->path);
    std::string text = series->toJsonString();
    g.seriesManifestBytes = text.size();
    writeText(series->path + "/.plotloom", text);
    return g;
  }();
  return made;
}

// The application's root view in a window, as the desktop host shows it; one for all the runs,
// first on an empty projects folder.
struct Window {
  Gtk::Window window;
  PlotloomApp* app = nullptr;

  Window() {
    fs::create_directories(std::string(g_get_home_dir()) + "/empty");
    useDocuments(std::string(g_get_home_dir()) + "/empty");
    app = dynamic_cast<PlotloomApp*>(plotloom::main({}));
    window.set_default_size(1280, 800);
    window.add(*app);
    window.show_all();
    runUntil([&] { return welcome() != nullptr; });
    drain();
  }

  WelcomeScreen* welcome() { return dynamic_cast<WelcomeScreen*>(app->currentScreen()); }
  MainScreen* main() { return dynamic_cast<MainScreen*>(app->currentScreen()); }

  // A fresh welcome screen on the projects folder of `documents`, its list read.
  void listNovelsIn(const std::string& documents, size_t count) {
    useDocuments(documents);
    app->replace("/");
    runUntil([&] { return welcome() && welcome()->recentProjects().size() == count; });
    // Every row made (they are made a batch between frames).
    if (count > 0) runUntil([&] { return novelList() && novelList()->get_row_at_index(int(count) - 1); });
  }

  Gtk::ListBox* novelList() {
    std::function<Gtk::ListBox*(Gtk::Widget*)> find = [&](Gtk::Widget* widget) -> Gtk::ListBox* {
      if (auto* box = dynamic_cast<Gtk::ListBox*>(widget); box && box->get_row_at_index(0)) return box;
      if (auto* container = dynamic_cast<Gtk::Container*>(widget))
        for (auto* child : container->get_children())
          if (auto* found = find(child)) return found;
      return nullptr;
    };
    return find(welcome());
  }
};

Window& window() {
  static Window instance;
  return instance;
}

// The list of novels, from a fresh welcome screen to its last row on screen; the memory it holds
// is what the window holds more than with an empty list.
void BM_ListHundredNovels(benchmark::State& state) {
  auto& w = window();
  for (auto _ : state) {
    w.listNovelsIn(std::string(g_get_home_dir()) + "/empty", 0);
    drain();
    const double before = residentBytes();
    const double heapBefore = heapInUse();
    StallWatch watch;
    const auto start = Clock::now();
    w.listNovelsIn(generated().hundredNovels, 100);
    drain();
    state.SetIterationTime(millisecondsSince(start) / 1000.0);
    state.counters["longest_stall_ms"] = watch.longestMilliseconds();
    state.counters["held_MB"] = (residentBytes() - before) / 1e6;
    state.counters["heap_MB"] = (heapInUse() - heapBefore) / 1e6;
  }
}
BENCHMARK(BM_ListHundredNovels)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The series: opened from the list (a click on its row until the first page is in the editor
// on screen), then one keystroke and its autosave, then a move to the page of
// 20,000 words until it is drawn. Memory: the window with the series open, less the same window
// showing the list, against the manifest's size.
void BM_OpenSeriesToTyping(benchmark::State& state) {
  auto& w = window();
  for (auto _ : state) {
    w.listNovelsIn(generated().series, 1);
    drain();
    const double emptyWindow = residentBytes();
    const double emptyHeap = heapInUse();
    StallWatch watch;
    const auto start = Clock::now();
    // The row's own activation, as a click gives it.
    w.novelList()->get_row_at_index(0)->activate();
    runUntil([&] {
      auto* screen = w.main();
      auto* editor = screen ? screen->editor() : nullptr;
      return editor && editor->document() && editor->textView().get_mapped();
    });
    state.SetIterationTime(millisecondsSince(start) / 1000.0);
    drain();
    state.counters["longest_stall_ms"] = watch.longestMilliseconds();
    const double held = residentBytes() - emptyWindow;
    state.counters["held_MB"] = held / 1e6;
    state.counters["manifest_MB"] = generated().seriesManifestBytes / 1e6;
    state.counters["held_per_manifest"] = held / generated().seriesManifestBytes;
    state.counters["heap_MB"] = (heapInUse() - emptyHeap) / 1e6;
    {
      // The records alone, read again as the store reads them, with their kept texts.
      std::ifstream in(w.main()->project()->path + "/.plotloom", std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const double before = heapInUse();
      auto records = NovelProject::fromJsonString(text);
      records->manifestPieces();
      state.counters["records_MB"] = (heapInUse() - before) / 1e6;
    }
  }
}
BENCHMARK(BM_OpenSeriesToTyping)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KeystrokeAndAutosaveInSeries(benchmark::State& state) {
  auto* screen = window().main();
  for (auto _ : state) {
    bool saved = false;
    sigc::connection connection = screen->session().signalSaved().connect([&] { saved = true; });
    StallWatch watch;
    const auto start = Clock::now();
    auto buffer = screen->editor()->buffer();
    buffer->begin_user_action();
    buffer->insert_at_cursor("x");
    buffer->end_user_action();
    runUntil([&] { return saved; });
    connection.disconnect();
    state.SetIterationTime(millisecondsSince(start) / 1000.0);
    state.counters["longest_stall_ms"] = watch.longestMilliseconds();
  }
}
BENCHMARK(BM_KeystrokeAndAutosaveInSeries)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SwitchToLongPage(benchmark::State& state) {
  auto& w = window();
  auto* screen = w.main();
  const auto& chapter = screen->project()->chapters[1];
  for (auto _ : state) {
    screen->novel().selectChapter(chapter);
    drain();
    GdkFrameClock* frameClock = gtk_widget_get_frame_clock(GTK_WIDGET(w.window.gobj()));
    bool drawn = false;
    bool switched = false;
    auto onPaint = [](GdkFrameClock*, gpointer flags) {
      auto* pair = static_cast<std::pair<bool*, bool*>*>(flags);
      if (*pair->first) *pair->second = true;
    };
    std::pair<bool*, bool*> flags(&switched, &drawn);
    gulong handler = g_signal_connect(frameClock, "after-paint", G_CALLBACK(+onPaint), &flags);
    StallWatch watch;
    const auto start = Clock::now();
    std::shared_ptr<Page> longPage;
    for (const auto& page : chapter->pages)
      if (page->id == generated().longPageId) longPage = page;
    screen->novel().selectPage(longPage);
    switched = true;
    w.window.queue_draw();
    runUntil([&] { return drawn; });
    state.SetIterationTime(millisecondsSince(start) / 1000.0);
    g_signal_handler_disconnect(frameClock, handler);
    state.counters["longest_stall_ms"] = watch.longestMilliseconds();
    state.counters["words"] = static_cast<double>(screen->editor()->wordCount());
    // Back to a short page, for the next run.
    screen->novel().selectPage(chapter->pages[1]);
    drain();
  }
}
BENCHMARK(BM_SwitchToLongPage)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

const bench::Goals goals = {
    {"BM_ListHundredNovels", bench::seconds(), "welcome screen listing 100 novels of 1,000,000 words",
     bench::atMost(1, "s")},
    {"BM_ListHundredNovels", bench::counter("longest_stall_ms"), "listing them: longest stall", bench::atMost(16, "ms")},
    {"BM_OpenSeriesToTyping", bench::seconds(), "the 5,000,000-word series opened, to typing", bench::atMost(1, "s")},
    {"BM_OpenSeriesToTyping", bench::counter("longest_stall_ms"), "opening it: longest stall", bench::atMost(16, "ms")},
    {"BM_OpenSeriesToTyping", bench::counter("held_per_manifest"), "memory with it open (resident, more than the list)",
     bench::atMost(3, "\u00d7 the manifest")},
    {"BM_KeystrokeAndAutosaveInSeries", bench::counter("longest_stall_ms"), "a keystroke and its autosave: longest stall",
     bench::atMost(16, "ms")},
    {"BM_SwitchToLongPage", bench::milliseconds(), "switching to its 20,000-word page", bench::atMost(50, "ms")},
    {"BM_SwitchToLongPage", bench::counter("longest_stall_ms"), "switching to it: longest stall", bench::atMost(16, "ms")},
};

int main(int argc, char** argv) {
  // A home of its own, so that nothing of the user's is read or changed.
  gchar* home = g_dir_make_tmp("plotloom-large-XXXXXX", nullptr);
  g_setenv("HOME", home, TRUE);
  g_setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), TRUE);
  g_setenv("XDG_DATA_HOME", (std::string(home) + "/.local/share").c_str(), TRUE);
  g_setenv("XDG_CACHE_HOME", (std::string(home) + "/.cache").c_str(), TRUE);
  g_free(home);
  Gtk::Main kit(argc, argv);
  benchmark::Initialize(&argc, argv);
  generated();
  bench::runSpecifiedBenchmarks(argv[0]);
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(g_get_home_dir(), ignored);
  return 0;
}
