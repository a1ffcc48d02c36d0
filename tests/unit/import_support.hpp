// Helpers of the import tests: documents and books written short, so that a table shows them.
#pragma once

#include "models/imported_book.hpp"

#include <string>
#include <vector>

namespace plotloom::test {

// A run as the tests write it: its text inside the tags of its formats, "<b>", "<i>", "<u>",
// "<s>", "<code>" in that order.
inline std::string describeRun(const std::string& text, const DocumentAttributes& attributes) {
  std::string open, close;
  for (const char* name : {"bold", "italic", "underline", "strike", "code"}) {
    if (!attributes.count(name)) continue;
    const std::string tag = std::string(name) == "bold"        ? "b"
                            : std::string(name) == "italic"    ? "i"
                            : std::string(name) == "underline" ? "u"
                            : std::string(name) == "strike"    ? "s"
                                                               : "code";
    open += "<" + tag + ">";
    close = "</" + tag + ">" + close;
  }
  return open + text + close;
}

// "h2 Title", "p [bullet] item", "p [quote] words", "break".
inline std::vector<std::string> describe(const ImportedDocument& document) {
  std::vector<std::string> lines;
  for (const auto& paragraph : document.paragraphs) {
    if (paragraph.kind == ImportedParagraph::Kind::kPageBreak) {
      lines.push_back("break");
      continue;
    }
    std::string line = paragraph.kind == ImportedParagraph::Kind::kHeading ? "h" + std::to_string(paragraph.level) : "p";
    if (auto list = paragraph.paragraph.find("list"); list != paragraph.paragraph.end())
      line += " [" + std::get<std::string>(list->second) + "]";
    if (paragraph.paragraph.count("blockquote")) line += " [quote]";
    line += " ";
    for (const auto& run : paragraph.runs) line += describeRun(*run.text(), run.attributes);
    lines.push_back(line);
  }
  return lines;
}

// The document of these paragraphs, each written "h1 Title", "p words", "break" (no formats).
inline ImportedDocument documentOf(const std::vector<std::string>& lines, std::string title = "") {
  ImportedDocument document;
  document.title = std::move(title);
  for (const auto& line : lines) {
    ImportedParagraph paragraph;
    if (line == "break") {
      paragraph.kind = ImportedParagraph::Kind::kPageBreak;
    } else if (line[0] == 'h') {
      paragraph.kind = ImportedParagraph::Kind::kHeading;
      paragraph.level = line[1] - '0';
      paragraph.runs.push_back(DocumentOperation{line.substr(3), {}});
    } else {
      paragraph.runs.push_back(DocumentOperation{line.substr(2), {}});
    }
    document.paragraphs.push_back(std::move(paragraph));
  }
  return document;
}

// A book as "Chapter title: page title | page text lines joined by /" lines, a line a page;
// header lines are written "#N text".
inline std::vector<std::string> describe(const ImportedBook& book) {
  std::vector<std::string> lines;
  for (const auto& chapter : book.chapters) {
    for (const auto& page : chapter.pages) {
      std::string text;
      for (const auto& line : linesOf(page.runs)) {
        if (!text.empty()) text += " / ";
        if (auto header = line.paragraph->find("header"); header != line.paragraph->end())
          text += "#" + std::to_string(std::get<int64_t>(header->second)) + " ";
        for (const auto& [piece, attributes] : line.runs) text += describeRun(piece, *attributes);
      }
      lines.push_back(chapter.title + ": " + page.title + " | " + text);
    }
  }
  return lines;
}

}  // namespace plotloom::test
