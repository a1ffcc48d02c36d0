// A long series as the writer meets it, in the real window (the application's root view in a
// GTK window, its real stores on real files): the list of 100 novels of 1,000,000 words, and a
// series of 5,000,000 words (500 chapters of 10 pages, its second chapter's first page 20,000
// words long, its third chapter 200 pages) opened from that list and worked on as a writer
// does, one action after another: typed in and saved, moved about in, searched and replaced in,
// restored, backed up, exported, seen in the outline and on the corkboard, changed on disk by
// another computer, closed. It prints one table: for each action its time, the longest stall of
// the main loop while it ran (the longest the window could not answer: measured by a 1 ms timer
// at the highest priority, as the longest gap between its ticks; the goal is one frame, 16 ms),
// and the heap and resident memory after it; then what the open series holds against its
// manifest. Needs a display (make bench provides one).
#include "app/entry_point.hpp"
#include "app/plotloom_app.hpp"
#include "bench_novel.hpp"
#include "editing/name_marker.hpp"
#include "editing/writing_session.hpp"
#include "novel/open_novel.hpp"
#include "screens/main_screen.hpp"
#include "screens/welcome_screen.hpp"
#include "widgets/corkboard_view.hpp"
#include "widgets/novel_search_panel.hpp"
#include "widgets/outline_view.hpp"
#include "stall_watch.hpp"
#include "widgets/editor_widget.hpp"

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
    // Its third chapter of 200 pages, for the corkboard.
    auto& crowded = series->chapters[2];
    for (int p = 10; p < 200; ++p) {
      auto page = std::make_shared<Page>(*crowded->pages[p % 10]);
      page->id = crowded->id + "-page-" + std::to_string(p);
      page->title = "Page " + std::to_string(p + 1);
      page->order = p;
      crowded->wordCount += page->wordCount;
      crowded->pages.push_back(page);
    }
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

// One action of the path, measured once: its time, the longest stall of the main loop while it
// ran (and while what it left to the main loop ran out), and the heap and resident memory after it.
struct Measured {
  std::string action;
  double milliseconds = 0;
  double longestStall = 0;
  double heapMB = 0;
  double residentMB = 0;
};

std::vector<Measured>& table() {
  static std::vector<Measured> rows;
  return rows;
}

void measure(const std::string& action, const std::function<void()>& run) {
  Measured row;
  row.action = action;
  {
    StallWatch watch;
    const auto start = Clock::now();
    run();
    row.milliseconds = millisecondsSince(start);
    drain();
    row.longestStall = watch.longestMilliseconds();
  }
  row.heapMB = heapInUse() / 1e6;
  row.residentMB = residentBytes() / 1e6;
  table().push_back(row);
}

// Runs the main loop until `task` is done.
template <typename T>
void await(Task<T>& task) {
  runUntil([&] { return task.done(); });
}

// Runs the main loop until a frame has been painted after `done` holds.
void paintedAfter(Window& w, const std::function<bool()>& done) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(w.window.gobj()));
  bool painted = false;
  auto onPaint = +[](GdkFrameClock*, gpointer flag) { *static_cast<bool*>(flag) = true; };
  gulong handler = 0;
  runUntil([&] {
    if (!handler && done()) {
      handler = g_signal_connect(clock, "after-paint", G_CALLBACK(onPaint), &painted);
      w.window.queue_draw();
    }
    return painted;
  });
  g_signal_handler_disconnect(clock, handler);
}

std::shared_ptr<Page> pageWithId(MainScreen& screen, const std::string& id) {
  return screen.novel().findPage(id).second;
}

// The whole path, in the order a writer might take it, one row each.
void walkThrough() {
  measure("show the window (an empty list)", [] { window(); });
  auto& w = window();
  const Generated& made = generated();
  const std::string home = g_get_home_dir();

  measure("list 100 novels of 1,000,000 words", [&] { w.listNovelsIn(made.hundredNovels, 100); });
  w.listNovelsIn(made.series, 1);
  drain();
  const double emptyResident = residentBytes();
  const double emptyHeap = heapInUse();

  measure("open the series (click to page on screen)", [&] {
    w.novelList()->get_row_at_index(0)->activate();
    runUntil([&] {
      auto* screen = w.main();
      auto* editor = screen ? screen->editor() : nullptr;
      return editor && editor->document() && editor->textView().get_mapped();
    });
  });
  const double openResident = residentBytes();
  const double openHeap = heapInUse();
  auto& screen = *w.main();
  auto& novel = screen.novel();

  measure("type a letter and autosave", [&] {
    bool saved = false;
    sigc::connection connection = screen.session().signalSaved().connect([&] { saved = true; });
    auto buffer = screen.editor()->buffer();
    buffer->begin_user_action();
    buffer->insert_at_cursor("x");
    buffer->end_user_action();
    runUntil([&] { return saved; });
    connection.disconnect();
  });

  const auto longPage = pageWithId(screen, made.longPageId);
  const auto longChapter = novel.findPage(made.longPageId).first;
  novel.selectChapter(longChapter);
  drain();
  measure("switch to the page of 20,000 words", [&] {
    novel.selectPage(longPage);
    paintedAfter(w, [&] { return screen.editor() && screen.editor()->document()->page() == longPage; });
  });
  novel.selectPage(longChapter->pages[1]);
  drain();

  {
    auto first = novel.createStoryNote(StoryNote::Kind::kCharacter, "Marenka");
    await(first);
    auto second = novel.createStoryNote(StoryNote::Kind::kPlace, "River");
    await(second);
    drain();
  }
  measure("story-note marking of the page of 20,000 words", [&] {
    novel.selectPage(longPage);
    runUntil([&] {
      auto* editor = screen.editor();
      auto* marker = editor ? editor->nameMarker() : nullptr;
      return marker && marker->document()->page() == longPage && marker->pendingLines() == 0;
    });
  });

  measure("search the novel for \"Marenka\"", [&] {
    screen.showSearch();
    bool searched = false;
    sigc::connection connection = screen.searchPanel()->signalSearched().connect([&] { searched = true; });
    screen.searchPanel()->queryEntry().set_text("Marenka");
    runUntil([&] { return searched; });
    connection.disconnect();
  });

  measure("replace all (one in each chapter)", [&] {
    auto finding = novel.findAll(OpenNovel::Search("Marenka", SearchOptions(true, true)));
    await(finding);
    auto found = finding.takeResult();
    auto replacing = novel.replaceAll(std::move(*found), "Marenke");
    await(replacing);
  });

  auto keeping = novel.takeSnapshot(longPage, "Before");
  await(keeping);
  {
    auto buffer = screen.editor()->buffer();
    buffer->begin_user_action();
    buffer->insert_at_cursor("changed ");
    buffer->end_user_action();
  }
  measure("restore a snapshot of the page of 20,000 words", [&] {
    auto listing = novel.snapshotsOf(longPage->id);
    await(listing);
    auto snapshots = listing.takeResult();
    auto restoring = novel.restoreSnapshot(snapshots->front());
    await(restoring);
  });

  measure("back up now", [&] {
    bool backedUp = false;
    sigc::connection connection = novel.signalBackedUp().connect([&](std::string, std::string) { backedUp = true; });
    auto backing = novel.backUpNow();
    await(backing);
    connection.disconnect();
    if (!backedUp) std::fprintf(stderr, "back up now: no backup was made\n");
  });

  measure("export to ODT (start to file written)", [&] {
    auto exporting = novel.exportTo(home + "/series.odt", ExportOptions());
    await(exporting);
  });

  measure("outline of the series", [&] {
    screen.showView("outline");
    paintedAfter(w, [&] { return screen.outline() && screen.outline()->get_mapped(); });
  });

  novel.selectChapter(screen.project()->chapters[2]);
  drain();
  measure("corkboard of the series (a chapter of 200 pages)", [&] {
    screen.showView("corkboard");
    paintedAfter(w, [&] { return screen.corkboard() && !screen.corkboard()->building(); });
  });
  screen.showView("write");
  drain();

  measure("live reload of a manifest changed elsewhere", [&] {
    const std::string manifest = screen.project()->path + "/.plotloom";
    std::ifstream in(manifest, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::string from = "\"Chapter 7\"", to = "\"Chapter Seven\"";
    text.replace(text.find(from), from.size(), to);
    writeText(manifest + ".elsewhere", text);
    fs::rename(manifest + ".elsewhere", manifest);
    const auto& chapter = screen.project()->chapters[6];
    runUntil([&] { return chapter->title == "Chapter Seven"; });
  });

  measure("close the novel (to the list on screen)", [&] {
    auto closing = w.main()->closeAndWait(std::chrono::seconds(10));
    await(closing);
    w.app->replace("/");
    runUntil([&] { return w.welcome() && w.novelList(); });
  });

  std::printf("\n%-52s %10s %16s %9s %12s\n", "action", "time ms", "longest stall ms", "heap MB", "resident MB");
  for (const auto& row : table())
    std::printf("%-52s %10.1f %16.1f %9.1f %12.1f%s\n", row.action.c_str(), row.milliseconds, row.longestStall,
                row.heapMB, row.residentMB, row.longestStall > 16.0 ? "  over 16 ms" : "");
  const double held = openResident - emptyResident;
  std::printf(
      "\nseries open: %.1f MB resident (%.1f MB heap) more than the window with its list, manifest %.1f MB: "
      "%.2f\u00d7 the manifest (goal \u2264 3\u00d7)\n",
      held / 1e6, (openHeap - emptyHeap) / 1e6, made.seriesManifestBytes / 1e6, held / made.seriesManifestBytes);
}

}  // namespace

int main(int argc, char** argv) {
  // A home of its own, so that nothing of the user's is read or changed.
  gchar* home = g_dir_make_tmp("plotloom-large-XXXXXX", nullptr);
  g_setenv("HOME", home, TRUE);
  g_setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), TRUE);
  g_setenv("XDG_DATA_HOME", (std::string(home) + "/.local/share").c_str(), TRUE);
  g_setenv("XDG_CACHE_HOME", (std::string(home) + "/.cache").c_str(), TRUE);
  g_free(home);
  Gtk::Main kit(argc, argv);
  generated();
  walkThrough();
  std::error_code ignored;
  fs::remove_all(g_get_home_dir(), ignored);
  return 0;
}
