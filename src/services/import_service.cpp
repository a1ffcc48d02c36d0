// ImportService: a book written elsewhere brought into Plotloom, as a new novel or as chapters of
// the open one.
#include "services/import_service.hpp"

#include "core/blocking_io.hpp"
#include "core/date_time.hpp"
#include "core/gio.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "import/docx_reader.hpp"
#include "import/epub_reader.hpp"
#include "import/html_reader.hpp"
#include "import/import_limits.hpp"
#include "import/markdown_reader.hpp"
#include "import/odt_reader.hpp"
#include "import/scrivener_reader.hpp"
#include "import/text_reader.hpp"
#include "import/zip_package.hpp"
#include "models/project.hpp"
#include "services/novel_folder.hpp"
#include "services/odt_service.hpp"
#include "services/project_service.hpp"
#include "services/story_notes_service.hpp"

#include <dirent.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

namespace plotloom {

namespace {

// One row ties a format to the name that formatNamed and nameOf exchange and to the phrase
// refuseAsNot puts into its message.
struct Named {
  ImportFormat format;
  std::string_view name;
  std::string_view kind;  // "… is not <kind>."
};

// The lookups scan this table row by row, so a format without a row would get an empty name and an
// empty phrase instead of an error.
constexpr Named kFormats[] = {
    {ImportFormat::kDocx, "docx", "a Word document"},     {ImportFormat::kOdt, "odt", "an OpenDocument text"},
    {ImportFormat::kMarkdown, "md", "a Markdown file"},   {ImportFormat::kText, "txt", "a text file"},
    {ImportFormat::kHtml, "html", "an HTML file"},        {ImportFormat::kEpub, "epub", "an EPUB book"},
    {ImportFormat::kScrivener, "scriv", "a Scrivener project"},
};

// The phrase brings its own article ("a Word document", "an EPUB book"), because refuseAsNot sets
// it straight after "is not ".
std::string_view kindOf(ImportFormat format) {
  for (const auto& each : kFormats)
    if (each.format == format) return each.kind;
  return "";
}

// The path without the slashes a folder may be given with.
std::string_view withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // The last character is kept, so "/" stays "/". The result is a view into the caller's string
  // and must not outlive it.
  return path;
}

// "/books/Draft.scriv/" gives "Draft.scriv". A path without a slash is returned whole, and "/"
// gives an empty string.
std::string baseName(std::string_view path) {
  path = withoutTrailingSlashes(path);
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The file as the refusals name it: "“draft.docx”".
std::string shownNameOf(const std::string& path) {
  return "\u201C" + baseName(path) + "\u201D";
}

// The fallback title when the document has none of its own. Just the last extension goes:
// "My.Book.docx" becomes "My.Book".
std::string titleFromName(const std::string& path) {
  std::string name = baseName(path);
  const size_t dot = name.rfind('.');
  // A dot in first place begins the name rather than an extension, so ".draft" is not erased here;
  // it loses its dot below and becomes "draft".
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  // A novel's folder named ".draft" would be hidden from the list of novels.
  name.erase(0, name.find_first_not_of('.'));
  // A name made of dots alone has nothing left at this point and falls back to "Untitled".
  return name.empty() ? "Untitled" : name;
}

// This does not return, which is why callers close what they hold open before calling it and need
// no branch after it.
[[noreturn]] void refuseAsNot(ImportFormat format, const std::string& shownName) {
  throw ImportRefusedError(shownName + " is not " + std::string(kindOf(format)) + ".");
}

// The first bytes of the file (at most `count`), refusing a file that cannot be read or is not
// a plain file.
std::string headOf(const std::string& path, const std::string& shownName, ImportFormat format, size_t count) {
  // Opening comes first because a missing or unreadable file gets the system's reason, while a
  // file of the wrong kind gets the "is not" message.
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw ImportRefusedError(shownName + " cannot be read: " + g_strerror(errno) + ".");
  // A folder can be opened for reading this way on Linux, so it is told apart here. Asking the
  // open descriptor, not the path, means the file checked is the file read.
  struct stat info {};
  if (::fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fclose(file);
    refuseAsNot(format, shownName);
  }
  std::string head(count, '\0');
  // Cut to what was really read: a two-byte file gives a two-byte head, which then fails the
  // signature test. A count of 0 leaves an empty head and just the checks above.
  head.resize(std::fread(head.data(), 1, count, file));
  std::fclose(file);
  return head;
}

// Both signatures come from the ZIP format: the first opens an archive with entries, the second an
// archive that has none.
bool isZip(std::string_view head) {
  return head.starts_with(std::string_view("PK\x03\x04", 4)) || head.starts_with(std::string_view("PK\x05\x06", 4));
}

// Whether the HTML names its encoding (a meta charset, or the XML declaration's), so that bytes
// other than UTF-8 are still text to its reader.
bool declaresCharset(std::string_view head) {
  // A search for the words in the first 4,096 bytes, not a parse. Lowering the case lets "CHARSET"
  // and "Encoding=" match too.
  std::string lower(head.substr(0, 4096));
  for (char& c : lower) c = g_ascii_tolower(c);
  return lower.find("charset") != std::string::npos || lower.find("encoding=") != std::string::npos;
}

// Checks that the file is what its name says before its reader takes it apart.
void sniff(ImportFormat format, const std::string& path, const std::string& shownName) {
  switch (format) {
    case ImportFormat::kDocx:
    case ImportFormat::kOdt:
    case ImportFormat::kEpub: {
      // Four bytes settle whether this is an archive at all before the package is opened.
      if (!isZip(headOf(path, shownName, format, 4))) refuseAsNot(format, shownName);
      ZipPackage package(path, shownName, kMaxImportedBytes);
      bool right = false;
      if (format == ImportFormat::kDocx) {
        // A Word package is recognised by its main document part; the other two formats declare
        // themselves in a "mimetype" entry.
        right = package.has("word/document.xml");
      } else {
        auto mimetype = package.read("mimetype");
        const std::string_view wanted =
            format == ImportFormat::kOdt ? "application/vnd.oasis.opendocument.text" : "application/epub+zip";
        // A package without the entry fails here as well. Trimming accepts a line end after the
        // type.
        right = mimetype && trimWhiteSpace(*mimetype) == wanted;
      }
      if (!right) refuseAsNot(format, shownName);
      return;
    }
    case ImportFormat::kMarkdown:
    case ImportFormat::kText:
    case ImportFormat::kHtml: {
      // The result is dropped on purpose. The call is made for its refusals, so a folder named
      // "notes.txt" is turned away before its bytes are asked for.
      headOf(path, shownName, format, 0);
      const std::string bytes = TextReader::readBytes(path, shownName);
      const std::string_view view(bytes);
      // Content decides over the extension: a NUL byte, an archive's signature or a PDF's marks a
      // binary file that merely carries a text name.
      bool text = bytes.find('\0') == std::string::npos && !isZip(view) && !view.starts_with("%PDF-");
      if (text && format == ImportFormat::kHtml)
        text = g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr) || declaresCharset(view);
      else if (text)
        text = TextReader::looksLikeText(view);
      // HTML got here by being valid UTF-8 or naming another encoding; Markdown and plain text had
      // to satisfy looksLikeText instead.
      if (!text) refuseAsNot(format, shownName);
      return;
    }
    case ImportFormat::kScrivener: {
      DIR* folder = opendir(std::string(withoutTrailingSlashes(path)).c_str());
      if (!folder) {
        // A path that does not exist is reported as unreadable. A regular file named "x.scriv"
        // fails with a different error and is reported as not being a project.
        if (errno == ENOENT) throw ImportRefusedError(shownName + " cannot be read: " + g_strerror(errno) + ".");
        refuseAsNot(format, shownName);
      }
      // A project is a folder with a ".scrivx" entry directly inside it; subfolders are not
      // searched.
      bool project = false;
      while (dirent* entry = readdir(folder))
        if (std::string_view(entry->d_name).ends_with(".scrivx")) project = true;
      // Closed before the refusal below, which throws and would otherwise leave the folder open.
      closedir(folder);
      if (!project) refuseAsNot(format, shownName);
      return;
    }
  }
}

// Spaces and tabs are dropped before comparing, so "* * *" counts as "***". A heading that reads
// "#" is not a separator, because its kind is checked first.
bool isSceneSeparator(const ImportedParagraph& paragraph) {
  if (paragraph.kind != ImportedParagraph::Kind::kText) return false;
  std::string text;
  for (char c : paragraph.text())
    if (c != ' ' && c != '\t') text += c;
  return text == "***" || text == "#" || text == "\u00A7";
}

// Words as the writer counts them: a scene separator is none.
int64_t wordsOf(const ImportedDocument& document) {
  // Leaving separators out means a document of nothing but "***" lines counts zero words and is
  // refused by readSource.
  int64_t words = 0;
  for (const auto& paragraph : document.paragraphs)
    if (!isSceneSeparator(paragraph)) words += countWords(paragraph.text());
  return words;
}

// The counterpart for a source that arrives already cut into chapters and pages, so it adds up the
// text of the pages' runs.
int64_t wordsOf(const ImportedBook& book) {
  int64_t words = 0;
  for (const auto& chapter : book.chapters)
    for (const auto& page : chapter.pages) words += countWords(Page::textOf(page.runs));
  return words;
}

// Runs on the worker thread started by ImportService::read. The name picks the format, sniff
// confirms it against the content, and then the matching reader is called; a refusal at one step
// keeps the later ones from running.
ImportSource readSource(const std::string& path, const ImportProgress& progress) {
  const std::string shownName = shownNameOf(path);
  const auto format = ImportService::formatOf(path);
  if (!format)
    throw ImportRefusedError(shownName +
                             " is not a kind of file Plotloom imports (DOCX, ODT, Markdown, text, HTML, EPUB or a "
                             "Scrivener project).");
  sniff(*format, path, shownName);
  // A cancel made during the checks is noticed here, before the longer work of reading begins.
  progress.check();
  ImportSource source;
  source.format = *format;
  source.path = path;
  std::string ownTitle;
  int64_t words = 0;
  // The title and the word count are taken before the document is moved into the source, since
  // nothing may be read from it afterwards.
  auto take = [&](ImportedDocument document) {
    ownTitle = document.title;
    words = wordsOf(document);
    source.content = std::move(document);
  };
  switch (*format) {
    case ImportFormat::kDocx: take(DocxReader::read(path, shownName, progress)); break;
    case ImportFormat::kOdt: take(OdtReader::read(path, shownName, progress)); break;
    case ImportFormat::kMarkdown: take(MarkdownReader::read(path, shownName, progress)); break;
    case ImportFormat::kText: take(TextReader::read(path, shownName, progress)); break;
    case ImportFormat::kHtml: take(HtmlReader::read(path, shownName, progress)); break;
    case ImportFormat::kEpub: take(EpubReader::read(path, shownName, progress)); break;
    case ImportFormat::kScrivener: {
      ImportedBook book = ScrivenerReader::read(std::string(withoutTrailingSlashes(path)), shownName, progress);
      // The same order as in `take`: title and words first, then the move.
      ownTitle = book.title;
      words = wordsOf(book);
      source.content = std::move(book);
      break;
    }
  }
  // Refusing here means split and createNovel are not handed a source without words.
  if (words == 0) throw ImportRefusedError(shownName + " has no text to import.");
  // The title is flattened to one line before the test, so one that holds nothing but white space
  // gives way to the file's name.
  const std::string title = oneLine(ownTitle);
  source.title = title.empty() ? titleFromName(path) : title;
  return source;
}

// --- The split ---------------------------------------------------------------------------------

using Paragraph = ImportedParagraph;
using Kind = ImportedParagraph::Kind;

bool isNumberWord(std::string_view word) {
  static const std::set<std::string> kWords = {
      "one",     "two",      "three",     "four",     "five",    "six",     "seven",     "eight",
      "nine",    "ten",      "eleven",    "twelve",   "thirteen", "fourteen", "fifteen", "sixteen",
      "seventeen", "eighteen", "nineteen", "twenty",  "thirty",  "forty",   "fifty",     "sixty",
      "seventy", "eighty",   "ninety",    "hundred",  "first",   "second",  "third",     "last"};
  std::string lower(word);
  for (char& c : lower) c = g_ascii_tolower(c);
  // "Twenty-One"
  for (size_t start = 0;;) {
    const size_t dash = lower.find('-', start);
    // Each part between dashes must be in the list: "Twenty-One" is checked as "twenty", then
    // "one". A trailing dash leaves an empty part, which is not in the list, so "Twenty-" is no
    // number.
    if (!kWords.count(lower.substr(start, dash == std::string::npos ? std::string::npos : dash - start))) return false;
    if (dash == std::string::npos) return true;
    start = dash + 1;
  }
}

// Accepts digits ("12"), Roman numerals ("XII") and words ("Twelve"). Just the letters of a
// numeral are checked, not their order, so "IIII" passes; the limit of eight still admits LXXXVIII
// (88).
bool isNumber(std::string_view token) {
  if (token.empty()) return false;
  if (std::all_of(token.begin(), token.end(), [](char c) { return g_ascii_isdigit(c); })) return true;
  if (token.size() <= 8 &&
      std::all_of(token.begin(), token.end(), [](char c) { return std::string_view("IVXLCDMivxlcdm").find(c) != std::string_view::npos; }))
    return true;
  return isNumberWord(token);
}

// "Chapter 12", "CHAPTER TWELVE: The Flood", "Part II", "Chapter Twenty-One"; a short line, not
// a sentence that begins with the word.
bool isChapterLine(const std::string& line) {
  // The limit is 80 characters, not bytes, so accented or non-Latin titles are not cut short.
  if (g_utf8_strlen(line.data(), static_cast<gssize>(line.size())) > 80) return false;
  // The space after each word keeps "Chapters" and "Partly" from matching.
  for (std::string_view word : {"Chapter ", "CHAPTER ", "Part ", "PART "}) {
    if (!std::string_view(line).starts_with(word)) continue;
    std::string_view rest = std::string_view(line).substr(word.size());
    // "CHAPTER TWELVE: The Flood" leaves "TWELVE: The Flood", cut at the colon to "TWELVE", which
    // is a number. "Part of the trouble" leaves "of", which is not, so the line stays ordinary
    // text.
    const size_t end = rest.find_first_of(" :.,;");
    return isNumber(rest.substr(0, end));
  }
  return false;
}

// A chapter's paragraphs before they are cut into pages.
struct Section {
  std::string title;
  bool titled = false;  // by a heading or line that began it
  bool keepEmpty = false;  // a chapter the document names, kept even without words
  int base = 0;  // the heading level of the chapter's title: the pages' headings lie below it
  // Pointers into the source document's own list, so the document must stay in place and unchanged
  // while sections are in use.
  std::vector<const Paragraph*> paragraphs;
};

// Separators are not left out here, unlike in wordsOf; this decides whether a section or page has
// anything worth keeping.
int64_t wordsIn(const std::vector<const Paragraph*>& paragraphs) {
  int64_t words = 0;
  for (const auto* paragraph : paragraphs) words += countWords(paragraph->text());
  return words;
}

// The paragraphs as a page's runs: each line ended by "\n" carrying its paragraph's formats
// (headings as "header" below `base`), runs of the same formats joined as the editor joins
// them, blank lines at either end left out.
std::vector<DocumentOperation> runsOf(std::vector<const Paragraph*> paragraphs, int base) {
  // The list is taken by value, so trimming its ends does not touch the section it came from.
  auto blank = [](const Paragraph* paragraph) { return trimWhiteSpace(paragraph->text()).empty(); };
  while (!paragraphs.empty() && blank(paragraphs.front())) paragraphs.erase(paragraphs.begin());
  while (!paragraphs.empty() && blank(paragraphs.back())) paragraphs.pop_back();
  std::vector<DocumentOperation> runs;
  auto add = [&](const std::string& text, const DocumentAttributes& attributes) {
    if (text.empty()) return;
    // Text is appended to the last run if the attributes are equal and that run holds text;
    // otherwise a new run begins.
    if (!runs.empty() && runs.back().attributes == attributes)
      if (auto* previous = std::get_if<std::string>(&runs.back().insert)) {
        *previous += text;
        return;
      }
    runs.push_back(DocumentOperation{text, attributes});
  };
  for (const auto* paragraph : paragraphs) {
    // Runs that hold something other than text are passed over.
    for (const auto& run : paragraph->runs)
      if (const std::string* text = run.text()) {
        // A line end inside a run would start a line the split never formatted.
        std::string flat = *text;
        std::replace(flat.begin(), flat.end(), '\n', ' ');
        add(flat, run.attributes);
      }
    // Paragraph formats sit on the line end, not on the words, so they go on the "\n" added last.
    DocumentAttributes lineEnd = paragraph->paragraph;
    // Levels count from the chapter's title and stay within 1 to 3. With base 1, a level 2 heading
    // becomes header 1 and a level 6 heading, five below, becomes header 3.
    if (paragraph->kind == Kind::kHeading)
      lineEnd["header"] = int64_t(std::clamp(paragraph->level - base, 1, 3));
    // A plain line end joins the plain text around it: paragraphs "a" and "b" without formats
    // become the single run "a\nb\n".
    add("\n", lineEnd);
  }
  return runs;
}

ImportedBook::Page makePage(std::string title, const std::vector<const Paragraph*>& paragraphs, int base) {
  ImportedBook::Page page;
  page.title = std::move(title);
  page.runs = runsOf(paragraphs, base);
  // Counted from the finished runs, so the number matches the text the page really holds.
  page.words = countWords(Page::textOf(page.runs));
  return page;
}

// Cuts the chapter's paragraphs at separators or at headings one level below its title, then drops
// the cuts without words. Any other choice of split leaves a single cut, and so one page.
std::vector<ImportedBook::Page> pagesOf(const Section& section, ImportSplit::Pages split) {
  struct Cut {
    std::string title;  // empty: "Page N"
    std::vector<const Paragraph*> paragraphs;
  };
  // One cut exists from the start, so that text before the first separator or heading has a place
  // to go.
  std::vector<Cut> cuts(1);
  const int pageLevel = section.base + 1;
  for (const auto* paragraph : section.paragraphs) {
    // Page breaks have done their work once chapters are split and do not reach a page's text.
    if (paragraph->kind == Kind::kPageBreak) continue;
    if (split == ImportSplit::Pages::kSceneSeparators && isSceneSeparator(*paragraph)) {
      // The separator itself is left out, since the boundary between the pages now stands for it.
      cuts.emplace_back();
      continue;
    }
    if (split == ImportSplit::Pages::kNextHeading && paragraph->kind == Kind::kHeading &&
        paragraph->level == pageLevel) {
      // The heading stays in the page's text: it is the scene's heading in the manuscript too.
      cuts.push_back(Cut{oneLine(paragraph->text()), {}});
    }
    cuts.back().paragraphs.push_back(paragraph);
  }
  std::vector<ImportedBook::Page> pages;
  for (auto& cut : cuts) {
    // Two separators in a row leave an empty cut. It is skipped before numbering, so the pages
    // around it are still "Page 1" and "Page 2".
    if (wordsIn(cut.paragraphs) == 0) continue;
    std::string title = cut.title.empty() ? "Page " + std::to_string(pages.size() + 1) : cut.title;
    pages.push_back(makePage(std::move(title), cut.paragraphs, section.base));
  }
  // A chapter kept for its title alone still gets one page, an empty one.
  if (pages.empty()) pages.push_back(makePage("Page 1", {}, section.base));
  return pages;
}

}  // namespace

// Goes by the name alone and does not touch the disk. Case is ignored and a folder's closing slash
// is allowed: "Novel.DOCX" and "Book.scriv/" are both recognised.
std::optional<ImportFormat> ImportService::formatOf(std::string_view path) {
  std::string name = baseName(path);
  for (char& c : name) c = g_ascii_tolower(c);
  const size_t dot = name.rfind('.');
  // ".docx" is a hidden file without an extension, not a Word document.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  if (extension == "docx") return ImportFormat::kDocx;
  if (extension == "odt") return ImportFormat::kOdt;
  if (extension == "md" || extension == "markdown") return ImportFormat::kMarkdown;
  if (extension == "txt" || extension == "text") return ImportFormat::kText;
  if (extension == "html" || extension == "htm" || extension == "xhtml") return ImportFormat::kHtml;
  if (extension == "epub") return ImportFormat::kEpub;
  if (extension == "scriv") return ImportFormat::kScrivener;
  return std::nullopt;
}

// Matches the table's names exactly, case included. "md" is known here but "markdown" is not,
// although formatOf takes it as an extension.
std::optional<ImportFormat> ImportService::formatNamed(std::string_view name) {
  for (const auto& each : kFormats)
    if (each.name == name) return each.format;
  return std::nullopt;
}

std::string_view ImportService::nameOf(ImportFormat format) {
  for (const auto& each : kFormats)
    if (each.format == format) return each.name;
  return "";
}

// The path is moved into the work itself, because the worker thread may use it after this call has
// returned.
Task<ImportSource> ImportService::read(std::string path, GCancellable* cancellable,
                                       std::function<void(double)> progress) {
  ImportProgress told(cancellable, std::move(progress));
  std::function<ImportSource()> work = [path = std::move(path), told] { return readSource(path, told); };
  return onWorkerThread<ImportSource>(std::move(work));
}

// Works from the source already in memory and does not change it, so the same source can be split
// again with other choices. The paragraphs are first gathered into sections, then each section
// that is kept becomes a chapter with its pages.
ImportedBook ImportService::split(const ImportSource& source, const ImportSplit& split) {
  // A source with chapters of its own ignores the choices in `split`.
  if (const auto* own = std::get_if<ImportedBook>(&source.content)) {
    // Its own chapters and pages; the title the source settled on (the project's, else its name).
    ImportedBook book = *own;
    book.title = source.title;
    return book;
  }
  const auto& document = std::get<ImportedDocument>(source.content);
  ImportedBook book;
  book.title = source.title;
  book.leftOut = document.leftOut;

  const bool byHeading =
      split.chapters == ImportSplit::Chapters::kHeading1 || split.chapters == ImportSplit::Chapters::kHeading2;
  // Zero for the splits that do not go by headings; it then also serves as the base, so level 1
  // headings begin pages.
  const int chapterLevel = split.chapters == ImportSplit::Chapters::kHeading1 ? 1
                           : split.chapters == ImportSplit::Chapters::kHeading2 ? 2
                                                                                  : 0;
  // The first section takes what comes before the first chapter. It has no title and is not kept
  // empty, so it disappears if no words land in it.
  std::vector<Section> sections(1);
  sections.back().base = chapterLevel;
  bool wordsSoFar = false;
  for (const auto& paragraph : document.paragraphs) {
    const std::string line = oneLine(paragraph.text());
    // A heading without words (a styled blank line) begins nothing and says nothing.
    if (paragraph.kind == Kind::kHeading && line.empty()) continue;
    bool starts = false;
    Section next;
    next.base = chapterLevel;
    // Higher headings start a section too: when splitting at level 2, a level 1 heading also ends
    // the chapter before it.
    if (byHeading && paragraph.kind == Kind::kHeading && paragraph.level <= chapterLevel) {
      starts = true;
      next.title = line;
      next.titled = true;
      // A heading above the chapters' (a part, or the book's own title) makes a chapter only of
      // the words under it before the next chapter.
      next.keepEmpty = paragraph.level == chapterLevel;
      // Splitting at level 2, a level 1 "The Flood" before any text names the book if the document
      // has no title. With no words of its own before the first level 2 heading, its section is
      // then dropped instead of becoming a chapter.
      if (paragraph.level < chapterLevel && !wordsSoFar && document.title.empty() && sections.size() == 1 && !line.empty())
        book.title = line;
    } else if (split.chapters == ImportSplit::Chapters::kPageBreaks && paragraph.kind == Kind::kPageBreak) {
      starts = true;
    } else if (split.chapters == ImportSplit::Chapters::kChapterLines && paragraph.kind != Kind::kPageBreak &&
               isChapterLine(line)) {
      starts = true;
      next.title = line;
      next.titled = true;
      next.keepEmpty = true;
      // A chapter line styled as a level 2 heading puts the page headings at level 3; a plain text
      // line gives base 0 and puts them at level 1.
      next.base = paragraph.kind == Kind::kHeading ? paragraph.level : 0;
    }
    if (starts) {
      // The line that began the section is not added to its paragraphs: it is the title already,
      // or a bare page break.
      sections.push_back(std::move(next));
      continue;
    }
    if (countWords(line) > 0) wordsSoFar = true;
    // Keeps a pointer, not a copy. This holds because `document` refers to the content of
    // `source`, which does not change during the split.
    sections.back().paragraphs.push_back(&paragraph);
  }

  for (size_t i = 0; i < sections.size(); ++i) {
    Section& section = sections[i];
    if (split.chapters == ImportSplit::Chapters::kPageBreaks) {
      // Between page breaks, a heading that opens the chapter is its title.
      auto first = std::find_if(section.paragraphs.begin(), section.paragraphs.end(),
                                [](const Paragraph* p) { return !trimWhiteSpace(p->text()).empty(); });
      // The heading becomes the title and is taken out of the text so it does not appear twice;
      // its level becomes the base for the page headings.
      if (first != section.paragraphs.end() && (*first)->kind == Kind::kHeading) {
        section.title = oneLine((*first)->text());
        section.titled = true;
        section.base = (*first)->level;
        section.paragraphs.erase(first);
      }
    }
    // Chapters named at the chosen level stay even without words; wordless stretches between other
    // boundaries are dropped.
    if (!section.keepEmpty && wordsIn(section.paragraphs) == 0) continue;
    ImportedBook::Chapter chapter;
    // Numbers come from the chapters kept so far, so dropped sections leave no gap. Unless
    // splitting at page breaks, untitled text at the start takes the book's title, as does a book
    // that is one chapter throughout.
    if (section.titled && !section.title.empty())
      chapter.title = section.title;
    else if (split.chapters == ImportSplit::Chapters::kPageBreaks)
      chapter.title = "Chapter " + std::to_string(book.chapters.size() + 1);
    else
      chapter.title = i == 0 ? book.title : "Chapter " + std::to_string(book.chapters.size() + 1);
    chapter.pages = pagesOf(section, split.pages);
    book.chapters.push_back(std::move(chapter));
  }
  return book;
}

namespace {

// Builds the novel in a hidden folder of `projectsDir` and renames it into place. Blocking.
std::string buildNovel(const ImportedBook& book, const std::string& given, const ImportProgress& progress) {
  // The manifest records where the novel is, as an absolute path.
  gchar* absolute = g_canonicalize_filename(given.c_str(), nullptr);
  const std::string projectsDir = absolute;
  g_free(absolute);
  const std::string what = "Could not create the novel in";
  // The folder exists from here on, so the work that follows sits inside the try block, whose
  // handler removes it.
  const std::string hidden = NovelFolder::makeHidden(projectsDir, "import", what);
  try {
    // One moment is used for the novel, its chapters and its pages, so their times agree.
    const DateTime now = DateTime::now();
    const std::string title = oneLine(book.title).empty() ? "Untitled" : oneLine(book.title);
    NovelProject project(generateUuidV4(), title, hidden, {}, now, now);
    std::set<std::string> fileNames;
    const size_t count = std::max<size_t>(book.chapters.size(), 1);
    for (const auto& imported : book.chapters) {
      // Chapters fill the first nine tenths. With four of them the steps are 0, 0.225, 0.45 and
      // 0.675, and 1 is told after the notes are written.
      progress.step(0.9 * static_cast<double>(project.chapters.size()) / static_cast<double>(count));
      auto chapter = std::make_shared<Chapter>();
      chapter->id = generateUuidV4();
      chapter->title = oneLine(imported.title).empty() ? "Chapter " + std::to_string(project.chapters.size() + 1)
                                                       : oneLine(imported.title);
      const std::string plain = ProjectService::cleanFileName(chapter->title);
      chapter->fileName = ProjectService::withSuffix(plain, 0, ".odt");
      // Two chapters with the same title would share a file. The counter rises until the name is
      // unused, so the second does not collide with the first.
      for (int counter = 1; fileNames.count(chapter->fileName); ++counter)
        chapter->fileName = ProjectService::withSuffix(plain, counter, ".odt");
      fileNames.insert(chapter->fileName);
      chapter->lastModified = now;
      // The chapter is not in the list yet, so the list's size is its place counted from 0. Pages
      // get theirs the same way.
      chapter->order = static_cast<int64_t>(project.chapters.size());
      std::vector<std::vector<DocumentOperation>> pageRuns;
      for (const auto& importedPage : imported.pages) {
        auto page = std::make_shared<Page>();
        page->id = generateUuidV4();
        page->title = importedPage.title;
        page->content = Page::textOf(importedPage.runs);
        page->wordCount = countWords(page->content);
        page->lastModified = now;
        page->order = static_cast<int64_t>(chapter->pages.size());
        // Runs are stored when they carry formatting; a plain page keeps just its text.
        if (Page::hasFormatting(importedPage.runs)) page->formatting = importedPage.runs;
        page->details.synopsis = importedPage.synopsis;
        chapter->wordCount += page->wordCount;
        // The chapter's file needs runs for every page, so a plain page is given as a single run
        // without attributes. The order matches that of the chapter's pages.
        pageRuns.push_back(page->formatting.empty()
                               ? std::vector<DocumentOperation>{DocumentOperation{page->content, {}}}
                               : std::vector<DocumentOperation>(page->formatting));
        chapter->pages.push_back(std::move(page));
      }
      // The whole chapter file is made in memory before it is written, one file per chapter.
      const std::string bytes = OdtService::_packageOf(OdtService::_chapterContent(pageRuns));
      const std::string filePath = hidden + "/" + chapter->fileName;
      BlockingIo::writeNewFile(
          filePath, [&](int fd) { BlockingIo::writeAll(fd, bytes.data(), bytes.size(), filePath); }, what);
      project.chapters.push_back(std::move(chapter));
    }
    // A book without notes gets no notes file.
    if (!book.notes.empty()) {
      StoryNotes notes;
      for (const auto& imported : book.notes) {
        auto note = std::make_shared<StoryNote>();
        note->id = generateUuidV4();
        note->kind = StoryNote::Kind::kNote;
        // A note without a name still needs one to be listed under, so it becomes "Untitled".
        note->name = oneLine(imported.name).empty() ? "Untitled" : oneLine(imported.name);
        note->notes = imported.text;
        notes.push_back(std::move(note));
      }
      const std::string text = StoryNotesService::toJsonString(notes);
      const std::string notesPath = StoryNotesService::pathIn(hidden);
      BlockingIo::writeNewFile(
          notesPath, [&](int fd) { BlockingIo::writeAll(fd, text.data(), text.size(), notesPath); }, what);
    }
    progress.step(1);
    // The last moment a cancel takes everything back.
    progress.check();
    return NovelFolder::moveIntoPlace(hidden, projectsDir, project, what);
  } catch (...) {
    // Catches a cancel as well as a failure, including one while moving into place. The half-built
    // folder goes, and the same exception travels on to the caller.
    NovelFolder::remove(hidden);
    throw;
  }
}

}  // namespace

// The book and the folder are moved into the work, so it does not depend on the caller's copies.
// The task gives back what moveIntoPlace returns.
Task<std::string> ImportService::createNovel(ImportedBook book, std::string projectsDir, GCancellable* cancellable,
                                             std::function<void(double)> progress) {
  ImportProgress told(cancellable, std::move(progress));
  std::function<std::string()> work = [book = std::move(book), projectsDir = std::move(projectsDir), told] {
    return buildNovel(book, projectsDir, told);
  };
  return onWorkerThread<std::string>(std::move(work));
}

}  // namespace plotloom
