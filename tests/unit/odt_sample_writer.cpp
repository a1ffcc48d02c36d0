// Writes sample chapter files for the LibreOffice check: odt_sample_writer <directory>.
#include "core/gio.hpp"
#include "services/odt_service.hpp"

#include <cstdio>
#include <exception>

using namespace plotloom;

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
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
