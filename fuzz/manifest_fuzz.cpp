// Fuzz target: reading a manifest, and writing back what was read.
#include "core/errors.hpp"
#include "models/project.hpp"

#include "fuzz_support.hpp"

#include <cstddef>
#include <cstdint>

using namespace plotloom;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<NovelProject> project;
  try {
    project = NovelProject::fromJsonString(input);
  } catch (const FormatError&) {
    return 0;
  }
  // What was read must be written so that it reads back as the same record and text.
  std::string written = project->toJsonString();
  std::shared_ptr<NovelProject> again;
  try {
    again = NovelProject::fromJsonString(written);
  } catch (const FormatError& e) {
    fuzz::fail(std::string("the written manifest cannot be read: ") + e.what() + "\n  written: " + written,
               input);
  }
  if (!(*again == *project)) fuzz::fail("the written manifest reads as another project: " + written, input);
  std::string rewritten = again->toJsonString();
  if (rewritten != written) fuzz::fail("writing again changed the text:\n  " + written + "\n  " + rewritten, input);
  return 0;
}
