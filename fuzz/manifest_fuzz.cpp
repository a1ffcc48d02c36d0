// Fuzz target: reading a manifest, and writing back what was read.
#include "core/errors.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/plain_json_reader_private.hpp"
#include "models/project.hpp"

#include "fuzz_support.hpp"

#include <cstddef>
#include <cstdint>

using namespace plotloom;

namespace {

std::string afresh(const NovelProject& project) {
  JsonWriter out;
  project.toJson(out);
  return out.take();
}

// The plain reading, at every vector width the processor has, takes nothing the full rules
// refuse and reads what it takes as they do; and reading ends as reading by the full rules does.
void compareWithFullRules(std::string_view input) {
  std::shared_ptr<NovelProject> byFullRules;
  std::string fullRulesError = "(none)";
  try {
    simdjson::dom::parser parser;
    byFullRules = NovelProject::fromJson(JsonObjectReader::parseObject(parser, input));
  } catch (const FormatError& e) {
    fullRulesError = e.what();
  }
  for (int bits : {512, 256, 128}) {
    if (PlainJsonReaderTesting::useVectorWidth(bits) != bits) continue;
    if (auto plain = NovelProject::fromPlainJsonString(input)) {
      if (!byFullRules)
        fuzz::fail("read straight from a text the full rules refuse (" + fullRulesError + ") at " +
                       std::to_string(bits) + " bits",
                   input);
      if (!(*plain == *byFullRules))
        fuzz::fail("read straight as another project at " + std::to_string(bits) + " bits", input);
    }
  }
  PlainJsonReaderTesting::useVectorWidth(512);
  std::string error = "(none)";
  try {
    NovelProject::fromJsonString(input);
  } catch (const FormatError& e) {
    error = e.what();
  }
  if (error != fullRulesError)
    fuzz::fail("read otherwise than by the full rules: " + error + " / " + fullRulesError, input);
}

// Changes picked by the input's own bytes, each followed by a write: the kept texts must always
// give what writing afresh gives.
void changeAndCompare(NovelProject& project, std::string_view input) {
  if (project.toJsonString() != afresh(project))
    fuzz::fail("kept text differs from the text written afresh", input);
  for (size_t i = 0; i + 1 < input.size() && i < 64; i += 2) {
    auto pick = static_cast<unsigned char>(input[i]);
    auto value = static_cast<unsigned char>(input[i + 1]);
    if (project.chapters.empty()) break;
    auto& chapter = project.chapters[pick % project.chapters.size()];
    switch (value % 6) {
      case 0:
        if (!chapter->pages.empty())
          chapter->pages[value % chapter->pages.size()]->content = std::string(input.substr(i));
        break;
      case 1:
        if (!chapter->pages.empty()) chapter->pages[value % chapter->pages.size()]->title += input[i];
        break;
      case 2: chapter->wordCount = value; break;
      case 3:
        if (chapter->pages.size() > 1) std::swap(chapter->pages.front(), chapter->pages.back());
        break;
      case 4: project.title = std::string(input.substr(0, value)); break;
      default:
        if (!chapter->pages.empty()) chapter->pages.pop_back();
        break;
    }
    if (project.toJsonString() != afresh(project))
      fuzz::fail("kept text differs from the text written afresh after change " + std::to_string(value % 6),
                 input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  compareWithFullRules(input);
  std::shared_ptr<NovelProject> project;
  try {
    project = NovelProject::fromJsonString(input);
  } catch (const FormatError&) {
    return 0;
  }
  // Read keeping the text, the records keep texts of their own only where they would be
  // written as they stand: the first write gives what writing afresh gives, and so do the writes
  // after changes.
  auto keeping = NovelProject::fromJsonString(std::make_shared<const std::string>(input));
  if (!(*keeping == *project)) fuzz::fail("read keeping the text as another project", input);
  changeAndCompare(*keeping, input);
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
  if (rewritten != written)
    fuzz::fail("writing again changed the text:\n  " + written + "\n  " + rewritten, input);
  changeAndCompare(*project, input);
  return 0;
}
