// Writes sample chapter files for the LibreOffice check: odt_sample_writer <directory>.
#include "core/gio.hpp"
#include "services/odt_service.hpp"

#include <cstdio>
#include <map>
#include <exception>

using namespace plotloom;

// Saves three documents into the directory named by the one argument, one after another: loose
// runs, an empty document and a chapter of two pages. It returns 2 for a wrong argument count, 1
// when an exception stops the saving, with its message on stderr, and 0 when all three were
// written. Files saved before a failure are not removed.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  std::string directory = argv[1];
  try {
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
    // The outer list holds pages, the inner ones runs; heading, alignment and list sit on the line
    // end that closes their paragraph.
    runUntilDone(OdtService::saveChapter(
        directory + "/chapter.odt",
        {{run("Storm"), run("\n", {{"header", int64_t(1)}}), run("It was "), run("dark", {{"bold", true}}),
          run(" and wet.\n")},
         {run("Morning came."), run("\n", {{"align", std::string("center")}}), run("one"),
          run("\n", {{"list", std::string("bullet")}}), run("two"), run("\n", {{"list", std::string("bullet")}})}}));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
