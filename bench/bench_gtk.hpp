// What the benchmarks with widgets share: a main that opens the display, the main loop run dry,
// and the page editor over a novel in a temporary folder.
#pragma once

#include "editing/writing_session.hpp"
#include "goals.hpp"
#include "services/services.hpp"
#include "widgets/editor_widget.hpp"

#include <benchmark/benchmark.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <cstdio>
#include <memory>
#include <string>

namespace plotloom::bench {

// Runs every pending event, idle step and due timer of the main loop.
inline void drainMainLoop() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// One character typed as the keyboard types it: a user action of its own, at the caret.
inline void typeAtCaret(const Glib::RefPtr<Gtk::TextBuffer>& buffer, const Glib::ustring& character) {
  buffer->begin_user_action();
  buffer->insert_at_cursor(character);
  buffer->end_user_action();
}

// The benchmarks' main: GTK needs a display (make bench provides one). The goals are printed
// after the runs.
inline int runWithDisplay(int argc, char** argv, const char* program) {
  Gtk::Main::init_gtkmm_internals();
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "%s needs a display\n", program);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  runSpecifiedBenchmarks(argv[0]);
  benchmark::Shutdown();
  return 0;
}

// The editor in a window of its own, showing pages of one chapter through a writing session, as
// the application does. Saves are re-armed on every keystroke and never come due within a run:
// nothing is written.
struct PageEditor {
  Services services;
  std::shared_ptr<Chapter> chapter = std::make_shared<Chapter>();
  std::shared_ptr<NovelProject> project;
  std::unique_ptr<WritingSession> session;
  std::unique_ptr<Gtk::Window> window = std::make_unique<Gtk::Window>();
  EditorWidget* editor = Gtk::manage(new EditorWidget(services.completion));

  PageEditor() {
    window->set_default_size(1000, 700);
    window->add(*editor);
    window->show_all();
    chapter->id = "chapter";
    gchar* folder = g_dir_make_tmp("plotloom-bench-XXXXXX", nullptr);
    project = std::make_shared<NovelProject>("bench", "Bench", folder,
                                             std::vector<std::shared_ptr<Chapter>>{chapter});
    g_free(folder);
    session = std::make_unique<WritingSession>(services.projects, project, [](const std::string&) {});
  }
  PageEditor(const PageEditor&) = delete;
  PageEditor& operator=(const PageEditor&) = delete;

  // A new page of the chapter holding `content`, shown in the editor.
  std::shared_ptr<Page> open(const std::string& content) {
    auto page = std::make_shared<Page>();
    page->id = "bench-" + std::to_string(chapter->pages.size() + 1);
    page->content = content;
    chapter->pages.push_back(page);
    editor->setDocument(session->open(page));
    return page;
  }
};

}  // namespace plotloom::bench
