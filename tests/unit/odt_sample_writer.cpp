// Writes sample chapter files for the LibreOffice check: odt_sample_writer <directory>.
#include "core/gio.hpp"
#include "services/export_service.hpp"
#include "services/odt_service.hpp"

#include <glib.h>

#include <cstdio>
#include <map>
#include <exception>
#include <stdexcept>

using namespace plotloom;

// Exits with 2 when it is not given exactly one directory, 1 when something failed and 0 when all
// files are written. The first failure stops the rest; files written before it remain.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  std::string directory = argv[1];
  try {
    // Run edges and line ends do not coincide: the bold run holds "bold\nrun" and so ends one
    // paragraph and begins the next. "&" and "<" have to be escaped in the XML.
    runUntilDone(
        OdtService::saveToFile(directory + "/paragraphs.odt",
                               {DocumentOperation{std::string("First paragraph.\nSecond "), {}},
                                DocumentOperation{std::string("bold\nrun"), {{"bold", true}}},
                                DocumentOperation{std::string(" ends here.\nFish & <chips>\n"), {}}}));
    runUntilDone(OdtService::saveToFile(directory + "/empty.odt", {}));
    using Attributes = std::map<std::string, AttributeValue>;
    auto run = [](std::string text, Attributes attributes = {}) {
      return DocumentOperation{std::move(text), std::move(attributes)};
    };
    // Two pages. A paragraph's format sits on the run of its line end, so "Storm" is a heading
    // through the "\n" after it.
    runUntilDone(OdtService::saveChapter(
        directory + "/chapter.odt",
        {{run("Storm"), run("\n", {{"header", int64_t(1)}}), run("It was "), run("dark", {{"bold", true}}),
          run(" and wet.\n")},
         {run("Morning came."), run("\n", {{"align", std::string("center")}}), run("one"),
          run("\n", {{"list", std::string("bullet")}}), run("two"), run("\n", {{"list", std::string("bullet")}})}}));
    // An exported manuscript with comments: one over "came in" across a bold run's edge, one over
    // two whole lines, one whose words were all deleted.
    Manuscript manuscript;
    manuscript.title = "Tides";
    Manuscript::Chapter chapter;
    chapter.title = "Storm";
    chapter.pages = {{run("The tide "), run("came", {{"bold", true}}), run(" in fast.\nThe boats rose.\nGulls.\n")}};
    // The id comes from the start, so two comments starting at one place would share it.
    auto comment = [](size_t start, size_t end, std::string text) {
      PageComment made;
      made.id = "k" + std::to_string(start);
      made.start = start;
      made.end = end;
      made.text = std::move(text);
      made.createdAt = DateTime::parse("2024-02-01T09:15:00.000");
      return made;
    };
    // Offsets go through the runs' joined text: "The tide " is 9 long, so 9 to 16 is "came in";
    // the second line starts at 23, and 45 is the end of "Gulls.". The range from 45 to 45 covers
    // no words.
    chapter.comments = {{comment(9, 16, "Check the tide tables"), comment(23, 45, "Too slow?\nCut it."),
                         comment(45, 45, "A storm was here")}};
    manuscript.chapters.push_back(std::move(chapter));
    ExportOptions options;
    options.titlePage = false;
    const std::string bytes = ExportService::_odtBytes(manuscript, options);
    if (!g_file_set_contents((directory + "/comments.odt").c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                             nullptr))
      throw std::runtime_error("comments.odt could not be written");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
