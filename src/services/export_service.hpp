// ExportService: the whole manuscript out of Plotloom, as one file in a format others read.
#pragma once

#include "core/task.hpp"
#include "models/document_operation.hpp"
#include "models/export_options.hpp"
#include "models/novel_details.hpp"
#include "models/project.hpp"
#include "models/story_note.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plotloom {

// The book as it is to be written out: taken from the records on the main thread, so that the
// work on a worker thread reads nothing the writer may change meanwhile.
struct Manuscript {
  struct Chapter {
    std::string id;
    std::string title;
    std::vector<std::vector<DocumentOperation>> pages;  // each page's runs, formatting kept
    // Each page's comments, by its place (none for a page beyond the list). Only ODT (and DOCX,
    // made from it) carries them; EPUB, Markdown and text leave them out.
    std::vector<std::vector<PageComment>> comments = {};
  };
  std::string id;
  std::string title;
  std::string author;                // empty when none is set
  std::vector<std::string> contact;  // the lines for the title page
  std::vector<Chapter> chapters;

  static Manuscript of(const NovelProject& project, const NovelDetails& details = NovelDetails());
  // The story notes as a document titled after the novel: each kind that has entries a chapter
  // ("Characters", "Places", "Things", "Notes", in that order) holding its entries in the
  // writer's order, each its name as a heading, then its other names, its summary and its notes'
  // paragraphs.
  static Manuscript ofStoryNotes(const std::string& novelTitle, const StoryNotes& notes,
                                 const NovelDetails& details = NovelDetails());
  // The synopsis as a document titled after the novel: its chapters, each page in them its title
  // as a heading, then its status (the label's name) and its synopsis' paragraphs, when it has
  // them.
  static Manuscript ofSynopsis(const NovelProject& project, const NovelDetails& details = NovelDetails());
};

// Each export builds the whole file on a worker thread and writes it atomically: a failed export
// leaves nothing at the destination (an older file there stays as it was). DOCX and PDF are
// converted from the ODT by LibreOffice, run headless without a shell. Failures are ExportError
// with a one-line reason the writer can act on.
class ExportService {
 public:
  // "odt", "epub", "md", "txt", "docx", "pdf" (the command line's names), or nothing.
  static std::optional<ExportFormat> formatNamed(std::string_view name);
  static std::string_view nameOf(ExportFormat format);
  // The file name extension, with its dot.
  static std::string_view extensionOf(ExportFormat format);
  // Whether `content` goes out in `format`: the story notes and the synopsis only as Markdown and
  // ODT.
  static bool offers(ExportContent content, ExportFormat format);

  // Writes `manuscript` to `destination`. `progress` hears fractions from 0 to 1 on the main
  // thread.
  static Task<void> exportManuscript(Manuscript manuscript, std::string destination, ExportOptions options,
                                     std::function<void(double)> progress = nullptr);

  // The chapters of `manuscript` that `chapterIds` names, in the book's order (all of them when
  // it names none). Throws ExportError when it names chapters and none of them is there any
  // more.
  static Manuscript chaptersChosen(Manuscript manuscript, const std::vector<std::string>& chapterIds);
  // "about 87,000 words", as a manuscript's first page gives it: to the nearest 1,000 from
  // 40,000 words (a novel), to the nearest 100 below (at least 100); nothing for no words.
  static std::string roughWordCount(int64_t words);

  // The bytes of the chosen chapters in options.format (an ODT for DOCX and PDF, which
  // LibreOffice converts), built as the options say.
  static std::string _bytes(const Manuscript& manuscript, const ExportOptions& options);
  // The bytes of each format LibreOffice is not needed for, of every chapter of `manuscript`.
  static std::string _odtBytes(const Manuscript& manuscript, const ExportOptions& options);
  static std::string _odtBytes(const Manuscript& manuscript, bool standardManuscript);
  static std::string _epubBytes(const Manuscript& manuscript, const ExportOptions& options = ExportOptions());
  static std::string _markdown(const Manuscript& manuscript, const ExportOptions& options = ExportOptions());
  static std::string _text(const Manuscript& manuscript, const ExportOptions& options = ExportOptions());
};

class ExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace plotloom
