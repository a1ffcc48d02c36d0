// ExportOptions: how a novel goes out of Plotloom (the format, the manuscript's layout, which
// chapters), as the export chooser, a preset or the command line says.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plotloom {

enum class ExportFormat { kOdt, kEpub, kMarkdown, kText, kDocx, kPdf };

// What goes out: the book itself, its story notes as a document for an editor or an agent, or
// its synopsis (the plan of the book, page by page).
enum class ExportContent { kManuscript, kStoryNotes, kSynopsis };

// What stands between the pages of a chapter: nothing (they run on), a page break (ODT, DOCX and
// PDF; the formats without pages run on), or a separator line such as "#" (every format).
enum class PageSeparation { kRunOn, kPageBreak, kSeparator };

// A constructor rather than braces: see the note on aggregates in core/task.hpp.
struct ExportOptions {
  ExportOptions() = default;
  explicit ExportOptions(ExportFormat format, bool standardManuscript = false,
                         ExportContent content = ExportContent::kManuscript)
      : format(format), standardManuscript(standardManuscript), content(content) {}

  ExportFormat format = ExportFormat::kOdt;
  // 12 pt, double-spaced, first-line indents, a header with the title and page number, a title
  // page as submissions have it and "#" between scenes that run on (odt, docx and pdf; only for
  // the manuscript).
  bool standardManuscript = false;
  ExportContent content = ExportContent::kManuscript;
  // The chapters that go out, by id, in the book's order whatever the order here; every chapter
  // (those added later too) when empty.
  std::vector<std::string> chapterIds;
  PageSeparation pages = PageSeparation::kRunOn;
  std::string separator = "#";  // the line between pages, for kSeparator
  // The first page naming the book (odt, docx, pdf, and the e-book's title page).
  bool titlePage = true;
  // The pages' comments as numbered notes after each chapter, each marked after its words (EPUB,
  // Markdown and text, which otherwise leave them out; ODT and DOCX always carry them as
  // comments).
  bool commentsAsFootnotes = false;

  bool operator==(const ExportOptions&) const = default;

  // "odt", "epub", "md", "txt", "docx", "pdf" (the names of the command line and of presets).
  static std::string_view nameOf(ExportFormat format);
  static std::optional<ExportFormat> formatNamed(std::string_view name);
  // "run-on", "page-break", "separator".
  static std::string_view nameOf(PageSeparation pages);
  static std::optional<PageSeparation> separationNamed(std::string_view name);
};

}  // namespace plotloom
