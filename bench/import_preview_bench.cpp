// The import preview of a 1,000,000-word document: the time from the file read to the chapters
// listed, and from a split chosen to the list made again, with the longest stall of the main
// loop meanwhile (the split runs on a worker thread, the rows go in between frames). Needs a
// display (make bench provides one).
#include "bench_gtk.hpp"
#include "core/gio.hpp"
#include "stall_watch.hpp"
#include "widgets/import_preview_dialog.hpp"

#include <gtkmm/comboboxtext.h>
#include <gtkmm/container.h>

#include <functional>

#include <string>

using namespace plotloom;
using plotloom::bench::Clock;
using plotloom::bench::millisecondsSince;

namespace {

constexpr int kChapters = 200;
constexpr int kScenes = 10;           // per chapter, at scene separators
constexpr int kParagraphs = 5;        // per scene
constexpr int kWordsPerParagraph = 100;  // 200 × 10 × 5 × 100 = 1,000,000 words

ImportedParagraph paragraphOf(ImportedParagraph::Kind kind, int level, std::string text) {
  ImportedParagraph paragraph;
  paragraph.kind = kind;
  paragraph.level = level;
  paragraph.runs.push_back(DocumentOperation{std::move(text), {}});
  return paragraph;
}

const ImportSource& bigSource() {
  static const ImportSource source = [] {
    std::string prose;
    for (int word = 0; word < kWordsPerParagraph; ++word) prose += word ? " harbour" : "The";
    ImportedDocument document;
    for (int chapter = 0; chapter < kChapters; ++chapter) {
      // Level 1 for chapters, level 2 for scenes: every split choice has something to do.
      document.paragraphs.push_back(
          paragraphOf(ImportedParagraph::Kind::kHeading, 1, "Chapter " + std::to_string(chapter + 1)));
      for (int scene = 0; scene < kScenes; ++scene) {
        if (scene) document.paragraphs.push_back(paragraphOf(ImportedParagraph::Kind::kText, 0, "***"));
        document.paragraphs.push_back(
            paragraphOf(ImportedParagraph::Kind::kHeading, 2, "Scene " + std::to_string(scene + 1)));
        for (int paragraph = 0; paragraph < kParagraphs; ++paragraph)
          document.paragraphs.push_back(paragraphOf(ImportedParagraph::Kind::kText, 0, prose));
      }
    }
    ImportSource made;
    made.format = ImportFormat::kDocx;
    made.path = "/books/draft.docx";
    made.title = "draft";
    made.content = std::move(document);
    return made;
  }();
  return source;
}

Task<ImportSource> readBig(std::string, GCancellable*, ImportPreviewDialog::Progress) {
  co_return bigSource();
}

Task<bool> makeNothing(ImportedBook, GCancellable*, ImportPreviewDialog::Progress) {
  co_return false;
}

void runUntil(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

ImportPreviewDialog* shownDialog() {
  for (auto* window : Gtk::Window::list_toplevels())
    if (auto* dialog = dynamic_cast<ImportPreviewDialog*>(window); dialog && dialog->get_visible()) return dialog;
  return nullptr;
}

// Chooses the `index`-th entry of "Chapters at", as the writer does.
void chooseChapters(Gtk::Widget& root, int index) {
  if (auto* combo = dynamic_cast<Gtk::ComboBoxText*>(&root); combo && combo->get_accessible()->get_name() == "Chapters at")
    combo->set_active(index);
  if (auto* container = dynamic_cast<Gtk::Container*>(&root))
    for (auto* child : container->get_children()) chooseChapters(*child, index);
}

void BM_ImportPreview(benchmark::State& state) {
  bigSource();
  for (auto _ : state) {
    bench::StallWatch watch;
    const auto start = Clock::now();
    auto running = ImportPreviewDialog::run(nullptr, "/books/draft.docx", makeNothing, nullptr, readBig);
    ImportPreviewDialog* dialog = nullptr;
    runUntil([&] {
      dialog = shownDialog();
      return dialog && !dialog->splitting() && !dialog->book().chapters.empty();
    });
    const double listed = millisecondsSince(start);
    // Chapters at level 2 headings: the list made again.
    const auto chosen = Clock::now();
    chooseChapters(*dialog, 1);
    runUntil([&] { return !dialog->splitting() && dialog->book().chapters.size() == kChapters * kScenes; });
    const double resplit = millisecondsSince(chosen);
    state.SetIterationTime(listed / 1000.0);
    state.counters["listed_ms"] = listed;
    state.counters["resplit_ms"] = resplit;
    state.counters["longest_stall_ms"] = watch.longestMilliseconds();
    dialog->response(Gtk::RESPONSE_CANCEL);
    runUntil([&] { return running.done(); });
    running.takeResult();
  }
  state.counters["words"] = static_cast<double>(kChapters) * kScenes * kParagraphs * kWordsPerParagraph;
}
BENCHMARK(BM_ImportPreview)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

const bench::Goals goals = {
    {"BM_ImportPreview", bench::counter("longest_stall_ms"), "import preview of 1,000,000 words: longest stall",
     bench::atMost(16, "ms")},
};

int main(int argc, char** argv) {
  return bench::runWithDisplay(argc, argv, "bench_import_preview");
}
