// Fuzz target: a Markdown file read for importing, whatever its bytes.
#include "import/markdown_reader.hpp"

#include "fuzz_support.hpp"

#include <cstddef>
#include <cstdint>

using namespace plotloom;

// Parses the input as Markdown and checks each paragraph and run that comes back, reporting a
// broken rule through fuzz::fail together with the input. A refusal by ImportRefusedError is a
// proper answer and ends the run quietly; an exception of another type leaves the function.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  ImportedDocument document;
  try {
    document = MarkdownReader::parse(input, ImportProgress());
  } catch (const ImportRefusedError&) {
    return 0;
  }
  // The mark that stands for "~~" while cmark reads never reaches the text.
  const bool marked = input.find("\uFDD0") != std::string_view::npos;
  for (const auto& paragraph : document.paragraphs) {
    if (paragraph.kind == ImportedParagraph::Kind::kPageBreak) fuzz::fail("a page break out of Markdown", input);
    if (paragraph.kind == ImportedParagraph::Kind::kHeading && (paragraph.level < 1 || paragraph.level > 6))
      fuzz::fail("a heading of level " + std::to_string(paragraph.level), input);
    for (const auto& run : paragraph.runs) {
      const std::string* text = run.text();
      // The null test comes first, so that empty() is not called through a null pointer.
      if (!text || text->empty()) fuzz::fail("a run without text", input);
      if (text->find('\n') != std::string::npos) fuzz::fail("a line end inside a paragraph", input);
      // An input with U+FDD0 of its own may keep it, so this holds only for inputs without it.
      if (!marked && text->find("\uFDD0") != std::string::npos) fuzz::fail("the strike mark left in: " + *text, input);
    }
  }
  return 0;
}
