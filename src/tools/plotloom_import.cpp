// plotloom-import: a book from another program's file (or a Scrivener project) as a new novel,
// from the command line.
//   plotloom-import [--chapters=h1|h2|page-breaks|chapter-lines] [--pages=scenes|headings|none]
//                   INPUT [PROJECTS_DIR]
// Prints what could not come along, then the new novel's folder as its last line, and exits 0;
// exits 1 with a one-line reason on standard error and nothing made, 2 for a command line it does
// not understand.
#include "core/gio.hpp"
#include "core/text.hpp"
#include "services/import_service.hpp"
#include "services/project_service.hpp"

#include <glib.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace plotloom;

namespace {

// Turns the command line into an ImportSplit and one or two positional arguments, then runs a
// single coroutine that reads the input, splits it into a book, prints the totals and what was
// left out, and creates the novel. Bad arguments are answered in main with exit code 2 before any
// file is touched. A failure after that reaches main as an exception and becomes one line on
// standard error and exit code 1. The folder is printed once the coroutine has ended, which keeps
// it the last line.
constexpr const char* kUsage =
    "usage: plotloom-import [--chapters=h1|h2|page-breaks|chapter-lines] [--pages=scenes|headings|none]\n"
    "                       INPUT [PROJECTS_DIR]\n"
    "INPUT: a .docx, .odt, .md, .txt, .html or .epub file, or a .scriv folder.\n"
    "Chapters begin at level-1 headings (h1, the default), level-2 headings (h2), page breaks, or lines\n"
    "such as \"Chapter 12\" or \"Part II\"; pages begin at scene separators (\"***\", \"* * *\", \"#\",\n"
    "\"\u00A7\"; the default), at the headings one level below the chapters', or not at all. The new novel\n"
    "goes into PROJECTS_DIR (by default the folder of Plotloom's novels); its folder is the last line.\n";

// The match is exact, so "H1" gives nullopt; main can then tell a mistyped value from an option
// that was not given, which keeps the default.
std::optional<ImportSplit::Chapters> chaptersNamed(std::string_view name) {
  if (name == "h1") return ImportSplit::Chapters::kHeading1;
  if (name == "h2") return ImportSplit::Chapters::kHeading2;
  if (name == "page-breaks") return ImportSplit::Chapters::kPageBreaks;
  if (name == "chapter-lines") return ImportSplit::Chapters::kChapterLines;
  return std::nullopt;
}

std::optional<ImportSplit::Pages> pagesNamed(std::string_view name) {
  if (name == "scenes") return ImportSplit::Pages::kSceneSeparators;
  if (name == "headings") return ImportSplit::Pages::kNextHeading;
  if (name == "none") return ImportSplit::Pages::kNone;
  return std::nullopt;
}

// "2 images, 1 footnote"
std::string leftOutText(const ImportLeftOut& leftOut) {
  std::string text;
  for (const auto& [kind, count] : leftOut.counts) {
    // Zero counts are dropped, so a book that lost nothing gives an empty text and run prints no
    // "Left out" line.
    if (count <= 0) continue;
    std::string noun = kind;
    // The s is cut from a copy, since the loop holds the kind by const reference: "tables" with a
    // count of 1 becomes "1 table".
    if (count == 1 && noun.ends_with('s')) noun.pop_back();
    text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + noun;
  }
  return text;
}

// The parameters are taken by value so that they live in the coroutine's frame across each
// co_await. The folder is settled before the input is read, so a wrong PROJECTS_DIR is refused
// without reading the book.
Task<std::string> run(std::string input, std::optional<std::string> projectsDir, ImportSplit split) {
  std::string folder;
  if (projectsDir) {
    if (!g_file_test(projectsDir->c_str(), G_FILE_TEST_IS_DIR))
      throw ImportRefusedError("No folder \"" + *projectsDir + "\" to put the novel in.");
    folder = *projectsDir;
  } else {
    auto finding = ProjectService::_defaultProjectsDir();
    folder = co_await finding;
  }
  auto reading = ImportService::read(input);
  ImportSource source = co_await reading;
  ImportedBook book = ImportService::split(source, split);
  int64_t pages = 0, words = 0;
  for (const auto& chapter : book.chapters) {
    pages += static_cast<int64_t>(chapter.pages.size());
    for (const auto& page : chapter.pages) words += page.words;
  }
  // Printed while the book is still whole: createNovel takes it by move, so whatever is read from
  // it has to come before that call.
  std::printf("\u201C%s\u201D: %zu chapters, %lld pages, %s\n", book.title.c_str(), book.chapters.size(),
              static_cast<long long>(pages), wordCountText(words).c_str());
  if (auto text = leftOutText(book.leftOut); !text.empty()) std::printf("Left out: %s\n", text.c_str());
  for (const auto& missing : book.leftOut.missing) std::printf("Missing: %s\n", missing.c_str());
  auto creating = ImportService::createNovel(std::move(book), folder);
  co_return co_await creating;
}

}  // namespace

// Options and positional arguments may be mixed, and the last of a repeated option wins. Arguments
// are handled from left to right, so --help after a bad option is not reached.
int main(int argc, char** argv) {
  ImportSplit split;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // Takes both "--pages=none" and "--pages none". The second form advances i, captured by
    // reference, so the loop does not meet the value again as a positional argument. With nothing
    // after the option it gives nullopt, which ends in exit code 2.
    auto valueOf = [&](std::string_view option) -> std::optional<std::string> {
      // For "--pages=none" the option is 7 characters long, so the value begins at index 8, just
      // after the equals sign.
      if (argument.rfind(std::string(option) + "=", 0) == 0) return argument.substr(option.size() + 1);
      if (argument == option && i + 1 < argc) return std::string(argv[++i]);
      return std::nullopt;
    };
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argument.rfind("--chapters", 0) == 0) {
      auto named = valueOf("--chapters");
      auto chapters = named ? chaptersNamed(*named) : std::nullopt;
      if (!chapters) {
        std::fprintf(stderr, "plotloom-import: --chapters takes h1, h2, page-breaks or chapter-lines\n%s", kUsage);
        return 2;
      }
      split.chapters = *chapters;
    } else if (argument.rfind("--pages", 0) == 0) {
      auto named = valueOf("--pages");
      auto pages = named ? pagesNamed(*named) : std::nullopt;
      if (!pages) {
        std::fprintf(stderr, "plotloom-import: --pages takes scenes, headings or none\n%s", kUsage);
        return 2;
      }
      split.pages = *pages;
    } else if (argument.rfind("--", 0) == 0) {
      std::fprintf(stderr, "plotloom-import: unknown option %s\n%s", argument.c_str(), kUsage);
      return 2;
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.empty() || positional.size() > 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    const std::optional<std::string> projectsDir =
        positional.size() == 2 ? std::optional<std::string>(positional[1]) : std::nullopt;
    const std::string folder = runUntilDone(run(positional[0], projectsDir, split));
    std::printf("%s\n", folder.c_str());
  } catch (const std::exception& e) {
    // One line: the reason, without the trace some errors carry.
    std::string reason = e.what();
    // Without a newline find gives npos, and substr then keeps the whole message.
    reason = reason.substr(0, reason.find('\n'));
    std::fprintf(stderr, "plotloom-import: %s\n", reason.c_str());
    return 1;
  }
  return 0;
}
