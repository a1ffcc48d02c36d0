// ImportService: a book written elsewhere brought into Plotloom, as a new novel or as chapters of
// the open one.
#pragma once

#include "core/task.hpp"
#include "import/import_progress.hpp"
#include "import/import_refused_error.hpp"
#include "models/imported_book.hpp"

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace plotloom {

enum class ImportFormat { kDocx, kOdt, kMarkdown, kText, kHtml, kEpub, kScrivener };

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
// inflating more than kMaxImportedBytes, counted as inflated, not as declared).
class ImportService {
 public:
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
