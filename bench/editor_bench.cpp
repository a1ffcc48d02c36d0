// What one keystroke costs the main thread in the page editor on a page of 100,000 words: the
// whole path of a change (the document's word count and undo record, the writing session's
// counts and save re-arm, the editor's caret, ghost text and completion check, the spell
// checker's marking of the changed words), with the buffer's own insert and the work it leaves
// for the main loop (the checker's and the view's). The argument: spell checking off (0) or on
// (1). BM_TypingAmongComments the same with 200 comments on the page, the one being typed in
// among them, their cards in the page's margin (the window wide enough), placed again after each
// keystroke. Needs a display (make bench provides one).
#include "bench_gtk.hpp"
#include "services/ai_service_private.hpp"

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

struct Fixture : bench::PageEditor {
  std::shared_ptr<Page> page;

  Fixture() {
    page = open(generatePage());
    session->signalCountsChanged().connect([page = page] { benchmark::DoNotOptimize(page->wordCount); });
    // Suggestions on, so the completion check runs in full (no server: nothing is sent).
    AICompletionServiceTesting::useSettings(services.completion, AISettings("", "m", "", 0.7, true, 50, 500));
    bench::drainMainLoop();
    // Typing in the middle of the page, at the end of a paragraph.
    auto buffer = editor->buffer();
    auto caret = buffer->get_iter_at_offset(buffer->size() / 2);
    caret.forward_to_line_end();
    buffer->place_cursor(caret);
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void typeCharacter(const Glib::RefPtr<Gtk::TextBuffer>& buffer, const Glib::ustring& character) {
  bench::typeAtCaret(buffer, character);
  // What the keystroke left for the main loop: checking the changed words, laying out the line.
  bench::drainMainLoop();
}

// Seconds per keystroke, for the table (printed as a time, e.g. "600u").
benchmark::Counter perKeystroke(const benchmark::State& state, int keystrokes) {
  return benchmark::Counter(static_cast<double>(state.iterations() * keystrokes),
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void useSpellChecking(const benchmark::State& state) {
  fixture().editor->applySettings(PageSettings("Serif 13", 70, 1.5, 12, state.range(0) != 0, "en_US"));
  bench::drainMainLoop();
}

// Prose as a writer types it, a character at a time, in paragraphs of a hundred words: words
// are checked as they end, and every space (re)arms the completion request.
const Glib::ustring kProse =
    "She walked down to the harbor and waited for the boat. The wind had turned, and the gulls "
    "were quiet over the water. Nobody came, and still she waited until the lamps were lit along "
    "the quay and the last of the fishermen had gone home to their suppers. Her coat was thin, "
    "and the cold came up from the stones through the soles of her shoes. She thought of the "
    "letter in her pocket, folded so many times that the words had worn through at the creases, "
    "and of the man who had written it, who had promised that he would come on the evening tide "
    "and had never once broken a promise to her.\n";

void BM_Typing(benchmark::State& state) {
  useSpellChecking(state);
  auto buffer = fixture().editor->buffer();
  size_t next = 0;
  for (auto _ : state) {
    typeCharacter(buffer, kProse.substr(next, 1));
    next = (next + 1) % kProse.size();
  }
  state.counters["words"] = static_cast<double>(fixture().editor->wordCount());
  state.counters["per_keystroke"] = perKeystroke(state, 1);
  fixture().editor->clearSuggestion();
}
BENCHMARK(BM_Typing)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Another page of 100,000 words in the bench's chapter, for the side beside.
std::shared_ptr<Page> anotherPage() {
  static std::shared_ptr<Page> another = [] {
    auto page = std::make_shared<Page>();
    page->id = "bench-beside";
    page->content = generatePage();
    fixture().chapter->pages.push_back(page);
    return page;
  }();
  return another;
}

// The same with a second page open beside, in an editor of its own (spell checking on): another
// page of 100,000 words (0), or the same page, a second view of its document laid out too (1).
void BM_TypingWithAPageBeside(benchmark::State& state) {
  auto& editor = fixture();
  Gtk::Window window;
  window.set_default_size(1000, 700);
  auto* beside = Gtk::manage(new EditorWidget(editor.services.completion));
  window.add(*beside);
  window.show_all();
  beside->setDocument(editor.session->openBeside(state.range(0) ? editor.page : anotherPage()));
  beside->applySettings(PageSettings("Serif 13", 70, 1.5, 12, true, "en_US"));
  fixture().editor->applySettings(PageSettings("Serif 13", 70, 1.5, 12, true, "en_US"));
  bench::drainMainLoop();
  auto buffer = editor.editor->buffer();
  size_t next = 0;
  for (auto _ : state) {
    typeCharacter(buffer, kProse.substr(next, 1));
    next = (next + 1) % kProse.size();
  }
  state.counters["per_keystroke"] = perKeystroke(state, 1);
  editor.editor->clearSuggestion();
  beside->setDocument({});
  editor.session->openBeside(nullptr);
}
BENCHMARK(BM_TypingWithAPageBeside)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// With 200 comments on the page and the split view open (another page beside, spell checking on
// both sides or neither).
void BM_TypingAmongComments(benchmark::State& state) {
  static const Glib::ustring kProse = "The lamps were lit along the quay and still nobody came.\n";
  useSpellChecking(state);
  auto document = fixture().editor->document();
  // 200 comments spread over the page, each on a few words; the caret's paragraph in one.
  std::vector<std::string> ids;
  const int length = document->get_char_count();
  for (int i = 0; i < 200; ++i) {
    const int start = length / 200 * i;
    ids.push_back(document->addComment(document->get_iter_at_offset(start), document->get_iter_at_offset(start + 30),
                                       "Check this"));
  }
  auto caret = document->get_insert()->get_iter();
  auto paragraph = caret;
  paragraph.set_line_offset(0);
  ids.push_back(document->addComment(paragraph, caret, "Too slow?"));
  // Wide enough for the cards to stand in the margin, beside their lines.
  auto& cards = fixture().editor->commentsColumn();
  fixture().window->resize(1700, 700);
  const gint64 giveUp = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!cards.inMargin() && g_get_monotonic_time() < giveUp) g_main_context_iteration(nullptr, TRUE);
  Gtk::Window window;
  window.set_default_size(1000, 700);
  auto* beside = Gtk::manage(new EditorWidget(fixture().services.completion));
  window.add(*beside);
  window.show_all();
  beside->setDocument(fixture().session->openBeside(anotherPage()));
  beside->applySettings(PageSettings("Serif 13", 70, 1.5, 12, state.range(0) != 0, "en_US"));
  bench::drainMainLoop();
  auto buffer = fixture().editor->buffer();
  size_t next = 0;
  for (auto _ : state) {
    typeCharacter(buffer, kProse.substr(next, 1));
    next = (next + 1) % kProse.size();
  }
  state.counters["comments"] = static_cast<double>(document->comments().size());
  state.counters["in_margin"] = cards.inMargin() ? 1 : 0;
  state.counters["per_keystroke"] = perKeystroke(state, 1);
  for (const auto& id : ids) document->removeComment(id);
  fixture().window->resize(1000, 700);
  bench::drainMainLoop();
  fixture().editor->clearSuggestion();
  beside->setDocument({});
  fixture().session->openBeside(nullptr);
}
BENCHMARK(BM_TypingAmongComments)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CaretMove(benchmark::State& state) {
  auto buffer = fixture().editor->buffer();
  int offset = buffer->size() / 3;
  for (auto _ : state) buffer->place_cursor(buffer->get_iter_at_offset(offset++));
}
BENCHMARK(BM_CaretMove)->Unit(benchmark::kMicrosecond);

}  // namespace

const bench::Goals goals = {
    {"BM_Typing/0", bench::counter("per_keystroke", 1e3), "a keystroke on a 100,000-word page", bench::below(2, "ms")},
    {"BM_Typing/1", bench::counter("per_keystroke", 1e3), "a keystroke on a 100,000-word page, spelling checked",
     bench::below(2, "ms")},
    {"BM_TypingWithAPageBeside/0", bench::counter("per_keystroke", 1e3), "the same, another such page open beside",
     bench::below(2, "ms")},
    {"BM_TypingWithAPageBeside/1", bench::counter("per_keystroke", 1e3), "the same, the same page open beside",
     bench::below(2, "ms")},
    {"BM_TypingAmongComments/0", bench::counter("per_keystroke", 1e3),
     "among 200 comments in the margin, a page beside", bench::below(2, "ms")},
    {"BM_TypingAmongComments/1", bench::counter("per_keystroke", 1e3),
     "among 200 comments in the margin, a page beside, spelling checked", bench::below(2, "ms")},
};

int main(int argc, char** argv) {
  return bench::runWithDisplay(argc, argv, "bench_editor");
}
