// ExportOptions: how a novel goes out of Plotloom (the format, the manuscript's layout, which
// chapters), as the export chooser, a preset or the command line says.
#include "models/export_options.hpp"

namespace plotloom {

namespace {

// formatNamed searches this list, so a new format must be added here as well as to nameOf, or its
// name would be written but not found again. The names differ, so the order does not affect the
// result.
constexpr ExportFormat kFormats[] = {ExportFormat::kOdt,  ExportFormat::kEpub, ExportFormat::kMarkdown,
                                     ExportFormat::kText, ExportFormat::kDocx, ExportFormat::kPdf};
constexpr PageSeparation kSeparations[] = {PageSeparation::kRunOn, PageSeparation::kPageBreak,
                                           PageSeparation::kSeparator};

}  // namespace

std::string_view ExportOptions::nameOf(ExportFormat format) {
  switch (format) {
    case ExportFormat::kOdt: return "odt";
    case ExportFormat::kEpub: return "epub";
    case ExportFormat::kMarkdown: return "md";
    case ExportFormat::kText: return "txt";
    case ExportFormat::kDocx: return "docx";
    case ExportFormat::kPdf: return "pdf";
  }
  return "";
}

// Compares with what nameOf gives, so both directions share one set of names. The match is exact:
// "docx" is found at the fifth entry, while "DOCX" and "markdown" give nothing.
std::optional<ExportFormat> ExportOptions::formatNamed(std::string_view name) {
  for (auto format : kFormats)
    if (nameOf(format) == name) return format;
  return std::nullopt;
}

std::string_view ExportOptions::nameOf(PageSeparation pages) {
  switch (pages) {
    case PageSeparation::kRunOn: return "run-on";
    case PageSeparation::kPageBreak: return "page-break";
    case PageSeparation::kSeparator: return "separator";
  }
  return "";
}

// Works as formatNamed does, over `kSeparations`; an empty name matches none.
std::optional<PageSeparation> ExportOptions::separationNamed(std::string_view name) {
  for (auto pages : kSeparations)
    if (nameOf(pages) == name) return pages;
  return std::nullopt;
}

}  // namespace plotloom
