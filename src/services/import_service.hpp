// ImportService: a book written elsewhere brought into Plotloom, as a new novel or as chapters of
// the open one.
#pragma once

#include "core/errors.hpp"
#include "core/task.hpp"
#include "models/imported_book.hpp"

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace plotloom {

enum class ImportFormat { kDocx, kOdt, kMarkdown, kText, kHtml, kEpub, kScrivener };

// An import refused, before anything was made, with the one line that says why ("“draft.docx”
// is not a Word document.", "The document is empty."): what the writer is shown and the command
// line prints.
class ImportRefusedError : public TracedError {
 public:
  using TracedError::TracedError;
};

// What a reader on a worker thread is told and tells: whether to stop, and how far it is. Copies
// share one state; any thread may call it.
class ImportProgress {
 public:
  // `report` runs on the main loop with fractions from 0 to 1 (each at most once in a while, the
  // last always); a cancelled `cancellable` stops the reader at its next step.
  explicit ImportProgress(GCancellable* cancellable = nullptr, std::function<void(double)> report = nullptr);
  // Throws GlibError G_IO_ERROR_CANCELLED once cancelled; otherwise passes `fraction` on.
  void step(double fraction) const;
  // Throws GlibError G_IO_ERROR_CANCELLED once cancelled.
  void check() const;

 private:
  struct State;
  std::shared_ptr<State> _state;
};

// A file read for importing: what the preview shows and the split is chosen over.
struct ImportSource {
  ImportFormat format = ImportFormat::kText;
  std::string path;
  // A document to be split, or (a project of another tool) a book whose chapters and pages are
  // given by its own structure.
  std::variant<ImportedDocument, ImportedBook> content;
  // The new novel's title: the document's own, else the file's name without its extension.
  std::string title;
};

// Every step reads and checks on a worker thread; nothing blocks the main loop. Readers use
// libxml2 with entities and network access off, cmark for Markdown, libzip for packages (never
// inflating more than kMaxInflatedBytes, counted as inflated, not as declared).
class ImportService {
 public:
  static constexpr uint64_t kMaxInflatedBytes = 1'000'000'000;

  // By the name: ".docx", ".odt", ".md"/".markdown", ".txt"/".text", ".html"/".htm"/".xhtml",
  // ".epub", a ".scriv" folder; nothing for any other.
  static std::optional<ImportFormat> formatOf(std::string_view path);
  // "docx", "odt", "md", "txt", "html", "epub", "scriv": the command line's names.
  static std::optional<ImportFormat> formatNamed(std::string_view name);
  static std::string_view nameOf(ImportFormat format);

  // Reads and checks `path`. Refuses (ImportRefusedError) a file that is not what its name says,
  // a damaged package, one that would inflate beyond the cap, XML with a document type that
  // declares entities or refers outside, an empty document. `progress` hears fractions from 0 to
  // 1 on the main thread; a cancelled `cancellable` ends it with GlibError G_IO_ERROR_CANCELLED.
  static Task<ImportSource> read(std::string path, GCancellable* cancellable = nullptr,
                                 std::function<void(double)> progress = nullptr);

  // The book the split makes of the source (a book of its own is returned as it is). Pure: the
  // preview calls it again for each choice.
  static ImportedBook split(const ImportSource& source, const ImportSplit& split);

  // Makes the book a new novel in `projectsDir`: built in a hidden folder there (the manifest,
  // the chapter files, the story notes when the book has some) and renamed into place at the
  // very end; on failure or cancel the hidden folder is removed and nothing is left. Returns the
  // new novel's folder (named as a new novel's, " (2)" and on when taken).
  static Task<std::string> createNovel(ImportedBook book, std::string projectsDir,
                                       GCancellable* cancellable = nullptr,
                                       std::function<void(double)> progress = nullptr);
};

}  // namespace plotloom
