// Fuzz target: reading RTF text into paragraphs, as an imported project's texts are read.
#include "import/import_refused_error.hpp"
#include "import/rtf_reader.hpp"

#include "fuzz_support.hpp"

#include <glib.h>

#include <cstddef>
#include <cstdint>

using namespace plotloom;

// Reads the input as RTF and checks the paragraphs, their runs and formats, and last the tally of
// what was left out. A refusal by ImportRefusedError ends the run before these checks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  ImportLeftOut leftOut;
  std::vector<ImportedParagraph> paragraphs;
  try {
    paragraphs = RtfReader::read(input, "“text”", leftOut);
  } catch (const ImportRefusedError&) {
    return 0;
  }
  // What the editor takes as it is: UTF-8 runs without line ends or control characters, each
  // with other formats than the one before it, and only the formats it knows.
  for (const auto& paragraph : paragraphs) {
    // Page breaks are settled here, since the kind check below would report them.
    if (paragraph.kind == ImportedParagraph::Kind::kPageBreak) {
      if (!paragraph.runs.empty() || !paragraph.paragraph.empty()) fuzz::fail("a page break with text", input);
      continue;
    }
    if (paragraph.kind != ImportedParagraph::Kind::kText) fuzz::fail("a paragraph of another kind", input);
    for (size_t i = 0; i < paragraph.runs.size(); ++i) {
      const auto& run = paragraph.runs[i];
      const std::string* text = run.text();
      if (!text || text->empty()) fuzz::fail("an empty run", input);
      // With the length given, a NUL byte inside the run fails too instead of ending the check
      // early.
      if (!g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr))
        fuzz::fail("a run that is not UTF-8", input);
      // The bytes are taken as unsigned: in a signed char 0xE2 would be -30, below 0x20, and
      // ordinary UTF-8 text would be reported.
      for (unsigned char c : *text)
        if ((c < 0x20 && c != '\t') || c == 0x7F) fuzz::fail("a control character in a run", input);
      if (text->find("\u2028") != std::string::npos || text->find("\u2029") != std::string::npos)
        fuzz::fail("a separator in a run", input);
      if (i > 0 && paragraph.runs[i - 1].attributes == run.attributes) fuzz::fail("runs not joined", input);
      // A format that is off must be absent: "bold" stored as false fails just as an unknown key
      // does.
      for (const auto& [key, value] : run.attributes)
        if ((key != "bold" && key != "italic" && key != "underline" && key != "strike") ||
            value != AttributeValue(true))
          fuzz::fail("an unknown character format " + key, input);
    }
    for (const auto& [key, value] : paragraph.paragraph) {
      const auto* name = std::get_if<std::string>(&value);
      // A value that is not a string gives a null name and so counts as unknown. An "align" of
      // "left" fails as well.
      const bool known = name && ((key == "align" && (*name == "center" || *name == "right" || *name == "justify")) ||
                                  (key == "list" && (*name == "bullet" || *name == "ordered")));
      if (!known) fuzz::fail("an unknown paragraph format " + key, input);
    }
  }
  // A kind of which nothing was left out must have no entry, not one of 0.
  for (const auto& [kind, count] : leftOut.counts)
    if (count <= 0) fuzz::fail("a count of nothing: " + kind, input);
  return 0;
}
