// What one keystroke costs the main thread in the page editor on a page of 100,000 words: the
// whole path of a change (the document's word count and undo record, the writing session's
// counts and save re-arm, the editor's caret, ghost text and completion check), with the
// buffer's own insert. Needs a display (make bench provides one).
#include "editing/writing_session.hpp"
#include "services/ai_service_private.hpp"
#include "services/services.hpp"
#include "widgets/editor_widget.hpp"

#include <benchmark/benchmark.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <random>

using namespace plotloom;

namespace {

constexpr int kWords = 100000;

std::string generatePage() {
  static const char* const kWordList[] = {"the", "night", "was",     "dark", "and",   "stormy,",
                                          "she", "said.", "over",    "a",    "river", "which",
                                          "ran", "long",  "through", "town"};
  std::mt19937 random(7);
  std::uniform_int_distribution<size_t> pick(0, std::size(kWordList) - 1);
  std::uniform_int_distribution<int> paragraph(40, 160);
  std::string text;
  int left = paragraph(random);
  for (int i = 0; i < kWords; ++i) {
    text += kWordList[pick(random)];
    text += --left == 0 ? '\n' : ' ';
    if (left == 0) left = paragraph(random);
  }
  return text;
}

struct Fixture {
  Services services;
  std::shared_ptr<NovelProject> project;
  std::unique_ptr<WritingSession> session;
  std::unique_ptr<Gtk::Window> window;
  EditorWidget* editor = nullptr;
  std::shared_ptr<Page> page;
};

Fixture& fixture() {
  static Fixture instance = [] {
    Fixture made;
    made.window = std::make_unique<Gtk::Window>();
    made.window->set_default_size(1000, 700);
    made.editor = Gtk::manage(new EditorWidget(made.services.completion));
    made.window->add(*made.editor);
    made.window->show_all();
    made.page = std::make_shared<Page>();
    made.page->id = "bench";
    made.page->content = generatePage();
    auto chapter = std::make_shared<Chapter>();
    chapter->id = "chapter";
    chapter->pages.push_back(made.page);
    // Saves are re-armed on every keystroke and never come due within a run: nothing is written.
    gchar* folder = g_dir_make_tmp("plotloom-bench-XXXXXX", nullptr);
    made.project = std::make_shared<NovelProject>("bench", "Bench", folder,
                                                  std::vector<std::shared_ptr<Chapter>>{chapter});
    g_free(folder);
    made.session = std::make_unique<WritingSession>(made.services.projects, made.project, [](const std::string&) {});
    made.session->signalCountsChanged().connect([page = made.page] { benchmark::DoNotOptimize(page->wordCount); });
    made.editor->setDocument(made.session->open(made.page));
    // Suggestions on, so the completion check runs in full (no server: nothing is sent).
    AICompletionServiceTesting::useSettings(made.services.completion, AISettings("", "m", "", 0.7, true, 50, 500));
    while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
    // Typing in the middle of the page, at the end of a paragraph.
    auto buffer = made.editor->buffer();
    auto caret = buffer->get_iter_at_offset(buffer->size() / 2);
    caret.forward_to_line_end();
    buffer->place_cursor(caret);
    return made;
  }();
  return instance;
}

void typeCharacter(const Glib::RefPtr<Gtk::TextBuffer>& buffer, const Glib::ustring& character) {
  buffer->begin_user_action();
  buffer->insert_at_cursor(character);
  buffer->end_user_action();
}

void BM_KeystrokeLetter(benchmark::State& state) {
  auto buffer = fixture().editor->buffer();
  for (auto _ : state) typeCharacter(buffer, "e");
  state.counters["words"] = static_cast<double>(fixture().editor->wordCount());
}
BENCHMARK(BM_KeystrokeLetter)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeSpace(benchmark::State& state) {
  // A space after a word: the completion request is (re)armed as well.
  auto buffer = fixture().editor->buffer();
  for (auto _ : state) {
    typeCharacter(buffer, "w");
    typeCharacter(buffer, " ");
  }
  fixture().editor->clearSuggestion();
}
BENCHMARK(BM_KeystrokeSpace)->Unit(benchmark::kMicrosecond);

void BM_CaretMove(benchmark::State& state) {
  auto buffer = fixture().editor->buffer();
  int offset = buffer->size() / 3;
  for (auto _ : state) buffer->place_cursor(buffer->get_iter_at_offset(offset++));
}
BENCHMARK(BM_CaretMove)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  Gtk::Main::init_gtkmm_internals();
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "bench_editor needs a display\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
