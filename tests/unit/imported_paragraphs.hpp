// Imported paragraphs written short in the tests, and shown readably when they differ.
#pragma once

#include "models/imported_book.hpp"

#include <string>
#include <variant>
#include <vector>

namespace plotloom::test {

inline DocumentOperation run(std::string text, DocumentAttributes attributes = {}) {
  return DocumentOperation{std::move(text), std::move(attributes)};
}

// Kind and level keep the type's defaults, which makes this a text paragraph; heading() starts
// from it and sets both.
inline ImportedParagraph paragraph(std::vector<DocumentOperation> runs, DocumentAttributes formats = {}) {
  ImportedParagraph made;
  made.runs = std::move(runs);
  made.paragraph = std::move(formats);
  return made;
}

inline ImportedParagraph heading(int level, std::vector<DocumentOperation> runs, DocumentAttributes formats = {}) {
  ImportedParagraph made = paragraph(std::move(runs), std::move(formats));
  made.kind = ImportedParagraph::Kind::kHeading;
  made.level = level;
  return made;
}

// Has no runs or formats, so describe shows it as "page break:" and nothing more.
inline ImportedParagraph pageBreak() {
  ImportedParagraph made;
  made.kind = ImportedParagraph::Kind::kPageBreak;
  return made;
}

// Every format is written with a space in front, so the result can be appended directly: bold
// gives " bold=true" and no formats give "". A value holds one type at a time, so at most one of
// the three tests matches.
inline std::string describe(const DocumentAttributes& attributes) {
  std::string out;
  for (const auto& [key, value] : attributes) {
    out += " " + key + "=";
    if (auto* flag = std::get_if<bool>(&value)) out += *flag ? "true" : "false";
    if (auto* number = std::get_if<int64_t>(&value)) out += std::to_string(*number);
    if (auto* text = std::get_if<std::string>(&value)) out += *text;
  }
  return out;
}

// One line a paragraph: its kind, its paragraph formats, then each run in brackets with its formats.
inline std::string describe(const std::vector<ImportedParagraph>& paragraphs) {
  // A centred heading with one bold run reads "h1 align=center: [One] bold=true".
  std::string out;
  for (const auto& each : paragraphs) {
    switch (each.kind) {
      case ImportedParagraph::Kind::kText: out += "text"; break;
      case ImportedParagraph::Kind::kHeading: out += "h" + std::to_string(each.level); break;
      case ImportedParagraph::Kind::kPageBreak: out += "page break"; break;
    }
    out += describe(each.paragraph) + ":";
    // text() gives a null pointer for a run that is not text, so it is tested before use and such
    // a run is shown as "<embed>".
    for (const auto& r : each.runs)
      out += " [" + (r.text() ? *r.text() : std::string("<embed>")) + "]" + describe(r.attributes);
    out += "\n";
  }
  return out;
}

}  // namespace plotloom::test
