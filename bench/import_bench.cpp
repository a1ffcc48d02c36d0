// Importing a Word document of 1,000,000 words (60 chapters under level-1 headings, each of ten
// scenes apart by "* * *", paragraphs of 80 words in runs of 10 with fonts, sizes and revision
// marks as word processors write them, every tenth paragraph with a bold and an italic run):
// ImportService::read, split and createNovel, the time of each and in all, and the main loop's
// longest stall meanwhile. The document is made once per run, its XML zipped with libzip.
#include "core/gio.hpp"
#include "services/import_service.hpp"

#include "goals.hpp"
#include "stall_watch.hpp"

#include <benchmark/benchmark.h>
#include <glib.h>
#include <zip.h>

#include <filesystem>
#include <random>

using namespace plotloom;
using namespace plotloom::bench;

namespace {

// With these numbers a scene gets 1,000,000 / (60 × 10) = 1,666 words by integer division, so the
// scenes and chapter titles come to 999,600, a little under the round figure.
constexpr int kWords = 1000000;
constexpr int kChapters = 60;
constexpr int kScenesPerChapter = 10;
constexpr int kWordsPerParagraph = 80;

std::string wordXml() {
  static const char* const kWordList[] = {"the", "night", "was", "dark", "and", "stormy", "she", "said",
                                          "over", "a", "river", "which", "ran", "long", "through", "town"};
  // The fixed seed gives the same text on every run, so that times can be compared from one run to
  // the next.
  std::mt19937 random(29);
  std::uniform_int_distribution<size_t> pick(0, std::size(kWordList) - 1);
  const int wordsPerScene = kWords / (kChapters * kScenesPerChapter);
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document "
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  // Room for 40 bytes a word, 40 MB here, because the markup around a run outweighs its ten words;
  // growing step by step would copy the text again and again.
  xml.reserve(static_cast<size_t>(kWords) * 40);
  // Appends straight to `xml`, whereas `run` below only returns its markup, so that several runs
  // can be gathered before their paragraph is written.
  auto paragraph = [&](const std::string& style, const std::string& runs) {
    xml += "<w:p w:rsidR=\"00A1B2C3\" w:rsidRDefault=\"00D4E5F6\"><w:pPr>";
    if (!style.empty()) xml += "<w:pStyle w:val=\"" + style + "\"/>";
    xml += "<w:jc w:val=\"left\"/></w:pPr>" + runs + "</w:p>";
  };
  // The text keeps its outer spaces through xml:space="preserve"; runs end in the space that parts
  // them from the next run, and without it words could join where runs meet.
  auto run = [](const std::string& properties, const std::string& text) {
    return "<w:r w:rsidRPr=\"00F7A8B9\"><w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\"/>" +
           properties + "<w:sz w:val=\"24\"/></w:rPr><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
  };
  int paragraphs = 0;
  std::string runs;
  for (int c = 0; c < kChapters; ++c) {
    // Chapter titles count as words of the book; the scenes make up the rest.
    paragraph("Heading1", run("", "Chapter " + std::to_string(c + 1)));
    for (int s = 0; s < kScenesPerChapter; ++s) {
      // Separators stand only between scenes, nine to a chapter; none follows the heading
      // directly.
      if (s > 0) paragraph("", run("", "* * *"));
      std::string text;
      // The first scene gives up two words for its title, "Chapter 1", and has 1,664 instead of
      // 1,666.
      for (int w = 0; w < wordsPerScene - (s == 0 ? 2 : 0); ++w) {
        text += kWordList[pick(random)];
        const bool last = w + 1 == wordsPerScene - (s == 0 ? 2 : 0);
        // A scene of 1,666 words makes 20 full paragraphs and one of 66. `last` closes that short
        // one; without it, its runs would spill into the next scene.
        if ((w + 1) % kWordsPerParagraph == 0 || last) {
          text += '.';
          // `paragraphs` counts across scenes and chapters. The bold and italic runs go in before
          // the paragraph's closing run, and their words come on top of the planned count.
          if (++paragraphs % 10 == 0) runs += run("<w:b/>", " Bold words") + run("<w:i/>", " in italics.");
          paragraph("", runs + run("", text));
          runs.clear();
          text.clear();
        } else {
          text += ' ';
          // A full paragraph breaks off here at words 10 to 70, and its last ten words go out with
          // the paragraph itself: eight runs in all.
          if ((w + 1) % 10 == 0) {
            runs += run("", text);
            text.clear();
          }
        }
      }
    }
  }
  xml += "<w:sectPr/></w:body></w:document>";
  return xml;
}

// The first call builds the file and later calls return the same path, so the cost of making it
// falls on whoever calls first.
const std::string& documentPath() {
  static const std::string path = [] {
    gchar* folder = g_dir_make_tmp("plotloom-import-bench-XXXXXX", nullptr);
    std::string file = std::string(folder) + "/The Long Book.docx";
    g_free(folder);
    const std::string document = wordXml();
    const std::string styles =
        "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
        "<w:pPr><w:pageBreakBefore/></w:pPr><w:rPr><w:b/></w:rPr></w:style></w:styles>";
    const std::string types =
        "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // std::pair deduces plain pointers from the literals, so names of different lengths still
    // share one type, as the braced list requires.
    for (const auto& [name, bytes] : {std::pair{"[Content_Types].xml", &types}, std::pair{"word/document.xml", &document},
                                      std::pair{"word/styles.xml", &styles}}) {
      // The 0 leaves the bytes with the caller: libzip neither copies nor frees them, and reads
      // them only in zip_close. The three strings must therefore outlive that call.
      zip_source_t* source = zip_source_buffer(archive, bytes->data(), bytes->size(), 0);
      zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
    }
    // The archive is compressed and written here, so a failure shows up at this point; without a
    // document there is nothing to measure.
    if (zip_close(archive) != 0) std::abort();
    return file;
  }();
  return path;
}

double since(Clock::time_point start) { return millisecondsSince(start); }

void BM_ImportDocx(benchmark::State& state) {
  // Fetched before the loop so that generating and zipping the document stays out of the measured
  // time.
  const std::string& path = documentPath();
  gchar* made = g_dir_make_tmp("plotloom-import-projects-XXXXXX", nullptr);
  const std::string projects = made;
  g_free(made);
  // The times are summed over the iterations and averaged at the end, while the stalls keep the
  // worst single value.
  double read = 0, split = 0, create = 0, stall = 0, stallRead = 0, stallCreate = 0;
  int64_t words = 0;
  size_t chapters = 0, pages = 0;
  for (auto _ : state) {
    StallWatch watch;
    auto start = Clock::now();
    ImportSource source = runUntilDone(ImportService::read(path));
    read += since(start);
    // Taken before the split, which runs on this thread and holds up the main loop; read later,
    // the figure would include that wait.
    const double readStall = watch.longestMilliseconds();

    start = Clock::now();
    ImportedBook book = ImportService::split(source, ImportSplit{});
    split += since(start);
    chapters = book.chapters.size();
    // Set back for each iteration, so the counters describe one book and not the sum of three. The
    // counting must also come before `book` is moved into createNovel.
    pages = 0;
    words = 0;
    for (const auto& chapter : book.chapters) {
      pages += chapter.pages.size();
      for (const auto& page : chapter.pages) words += page.words;
    }

    // A second watch, started after the split, sees only the making of the novel, while `watch`
    // goes on over all three steps for stall_ms.
    StallWatch createWatch;
    start = Clock::now();
    const std::string folder = runUntilDone(ImportService::createNovel(std::move(book), projects));
    create += since(start);
    stallRead = std::max(stallRead, readStall);
    stallCreate = std::max(stallCreate, createWatch.longestMilliseconds());
    stall = std::max(stall, watch.longestMilliseconds());

    // Deleting the novel is kept out of the benchmark's own time, and each iteration finds the
    // projects folder without the previous novel.
    state.PauseTiming();
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["read_ms"] = read / n;
  state.counters["split_ms"] = split / n;
  state.counters["create_ms"] = create / n;
  // The sum of the three steps alone; the counting of pages and words between them is not in it.
  state.counters["total_ms"] = (read + split + create) / n;
  state.counters["stall_read_ms"] = stallRead;
  state.counters["stall_create_ms"] = stallCreate;
  state.counters["stall_ms"] = stall;
  state.counters["words"] = static_cast<double>(words);
  state.counters["chapters"] = static_cast<double>(chapters);
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["docx_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  std::filesystem::remove_all(projects);
}
BENCHMARK(BM_ImportDocx)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// The factor 1e-3 turns milliseconds into the goal's seconds: a total_ms of 9,500 is held against
// 10 as 9.5. The split's time and the overall stall_ms are reported without a goal of their own.
const Goals goals = {
    {"BM_ImportDocx", counter("total_ms", 1e-3), "a 1,000,000-word Word document imported", atMost(10, "s")},
    {"BM_ImportDocx", counter("stall_read_ms"), "importing it: longest stall while reading", atMost(16, "ms")},
    {"BM_ImportDocx", counter("stall_create_ms"), "importing it: longest stall while making the novel",
     atMost(16, "ms")},
};

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  runSpecifiedBenchmarks(argv[0]);
  // Removes the temporary folder along with the document in it, which has to wait until the
  // benchmarks have finished reading the file.
  std::filesystem::remove_all(std::filesystem::path(documentPath()).parent_path());
  benchmark::Shutdown();
  return 0;
}
