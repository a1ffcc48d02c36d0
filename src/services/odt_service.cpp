// OdtService: writes a chapter as an OpenDocument Text package.
#include "services/odt_service.hpp"

#include "core/files.hpp"
#include "core/gio.hpp"

#include <glib.h>

#include <zip.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace plotloom {

namespace {

constexpr std::string_view kMimeType = "application/vnd.oasis.opendocument.text";

// manifestWithStyles inserts before the closing tag by counting back from the end, so nothing may
// follow that tag here, not even a line end.
constexpr std::string_view kManifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">\n"
    "  <manifest:file-entry manifest:full-path=\"/\" "
    "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>\n"
    "  <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
    "</manifest:manifest>";

constexpr std::string_view kMeta =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\">\n"
    "  <office:meta>\n"
    "    <meta:generator>Plotloom</meta:generator>\n"
    "  </office:meta>\n"
    "</office:document-meta>";

constexpr std::string_view kContentHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\">"
    "<office:body><office:text>";

// Closes the text, the body and the document, in that order. Both _deltaToOdtContent and
// ChapterWriter::finish end with it, so each must have exactly these three elements open when it
// gets there.
constexpr std::string_view kContentTail = "</office:text></office:body></office:document-content>";

constexpr std::string_view kSpanStart = "<text:span text:style-name=\"T1\">";
constexpr std::string_view kSpanEnd = "</text:span>";

// A format counts only when it is stored as a boolean that is true; the same name with false or
// with a value of another type leaves the run plain.
bool isStyled(const DocumentOperation& operation) {
  for (const char* name : {"bold", "italic", "underline", "strike"}) {
    auto found = operation.attributes.find(name);
    if (found == operation.attributes.end()) continue;
    if (const bool* flag = std::get_if<bool>(&found->second); flag && *flag) return true;
  }
  return false;
}

// Serves element text and also attribute values in double quotes, such as a font's name.
// Apostrophes pass unchanged, so the result does not belong in an attribute quoted with them.
void appendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

// The package manifest of a document that has a styles document too.
std::string manifestWithStyles() {
  std::string manifest(kManifest);
  const std::string_view last = "</manifest:manifest>";
  // The new entry has to stand inside the root element, so it goes just before the closing tag.
  manifest.insert(manifest.size() - last.size(),
                  "  <manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>\n");
  return manifest;
}

// Lets a unique_ptr abandon an archive when an exception leaves _zipEntries: discarding frees it
// without writing anything.
struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

[[noreturn]] void failToEncode(const char* detail) {
  throw std::runtime_error(std::string("Failed to encode ODT archive: ") + detail);
}

void addEntry(zip_t* archive, const char* name, std::string_view data, bool compress) {
  // The 0 tells libzip that it does not own the bytes. It keeps only the pointer, so `data` must
  // stay where it is until the archive has been closed.
  zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
  if (!source) failToEncode(zip_strerror(archive));
  zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_GUESS);
  if (index < 0) {
    // zip_file_add takes over the source only when it succeeds; after a failure it is still ours
    // to free.
    zip_source_free(source);
    failToEncode(zip_strerror(archive));
  }
  if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                               compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0)
    failToEncode(zip_strerror(archive));
}

}  // namespace

// Each line end closes one paragraph and opens the next, while runs without one share a paragraph.
// "Hi " followed by a bold "you\nbye" gives two paragraphs, "Hi you" and "bye", with a span in
// each. A line end as the last character leaves an empty paragraph behind it.
std::string OdtService::_deltaToOdtContent(const std::vector<DocumentOperation>& operations) {
  std::string out(kContentHead);
  bool paragraphOpen = false;
  for (const auto& operation : operations) {
    const std::string* text = operation.text();
    if (!text) continue;  // embedded objects leave no trace
    if (!paragraphOpen) out += "<text:p>";
    bool styled = isStyled(operation);
    if (styled) out += kSpanStart;
    std::string_view rest = *text;
    for (bool first = true;; first = false) {
      auto lineEnd = rest.find('\n');
      if (!first) {
        // A span may not reach across paragraphs, so it is closed before the paragraph ends and
        // opened again in the next.
        if (styled) out += kSpanEnd;
        out += "</text:p><text:p>";
        if (styled) out += kSpanStart;
      }
      appendEscaped(out, rest.substr(0, lineEnd));
      if (lineEnd == std::string_view::npos) break;
      rest.remove_prefix(lineEnd + 1);
    }
    if (styled) out += kSpanEnd;
    // Stays false when no run has text, and the body then holds no paragraph at all.
    paragraphOpen = true;
  }
  if (paragraphOpen) out += "</text:p>";
  out += kContentTail;
  return out;
}

std::string OdtService::_encodePackage(const std::vector<DocumentOperation>& operations) {
  return _packageOf(_deltaToOdtContent(operations));
}

std::string OdtService::_packageOf(const std::string& content, const std::string& styles) {
  // The manifest has to list the styles document exactly when it is packed, so this choice and the
  // extra entry below hang on the same condition.
  const std::string manifest = styles.empty() ? std::string(kManifest) : manifestWithStyles();
  // OpenDocument wants the mimetype entry first and uncompressed, so that a program can tell the
  // file's type from its first bytes. Keep its place at the head of the list and its `false`.
  std::vector<PackageEntry> entries = {{"mimetype", kMimeType, false},
                                       {"META-INF/manifest.xml", manifest, true},
                                       {"meta.xml", kMeta, true},
                                       {"content.xml", content, true}};
  if (!styles.empty()) entries.push_back({"styles.xml", styles, true});
  return _zipEntries(entries);
}

// Builds the whole archive in memory: libzip writes into a growable buffer when the archive is
// closed, and the finished bytes are then read back from that buffer.
std::string OdtService::_zipEntries(const std::vector<PackageEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) failToEncode(zip_error_strerror(&error));
  // The archive writes into `buffer`; keep it alive past zip_close to read the bytes back.
  zip_source_keep(buffer);
  // Gives back the extra reference taken by zip_source_keep. It is declared before `archive` and
  // so destroyed after it, which keeps the buffer there while an unfinished archive is discarded.
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> bufferRef(buffer, zip_source_free);
  std::unique_ptr<zip_t, ZipDiscard> archive(zip_open_from_source(buffer, ZIP_TRUNCATE, &error));
  if (!archive) failToEncode(zip_error_strerror(&error));

  // The entries' bytes are read at zip_close: `entries` outlives it.
  for (const auto& entry : entries) addEntry(archive.get(), entry.name.c_str(), entry.data, entry.compress);
  // A failed zip_close leaves the archive open, so its error text can still be read and the
  // deleter still has something to discard. A successful one frees the archive, and the pointer
  // must then be released without calling the deleter.
  if (zip_close(archive.get()) != 0) failToEncode(zip_strerror(archive.get()));
  archive.release();

  std::string bytes;
  if (zip_source_open(buffer) != 0) failToEncode("the archive cannot be read back");
  char chunk[65536];
  zip_int64_t got;
  while ((got = zip_source_read(buffer, chunk, sizeof chunk)) > 0)
    bytes.append(chunk, static_cast<size_t>(got));
  zip_source_close(buffer);
  // Checked after the source is closed, so a failed read closes it as well. An archive with
  // entries is not empty, so no bytes at all counts as a failure too.
  if (got < 0 || bytes.empty()) throw std::runtime_error("Failed to encode ODT archive");
  return bytes;
}

// Builds the package within the coroutine itself, where saveChapter gives that work to a worker
// thread.
Task<void> OdtService::saveToFile(std::string path, std::vector<DocumentOperation> operations) {
  co_await Files::writeAtomically(std::move(path), _encodePackage(operations));
}

// The pages come by value and are moved into the closure, so the worker reads data of its own,
// whatever the caller does with its records meanwhile. Writing begins only once the encoding has
// succeeded; if that throws, the file at `path` has not been touched.
Task<void> OdtService::saveChapter(std::string path, std::vector<std::vector<DocumentOperation>> pages) {
  // Each task named before it is awaited (see the note on GCC 12 in core/task.hpp).
  std::function<std::string()> encode = [pages = std::move(pages)] { return _packageOf(_chapterContent(pages)); };
  auto encoding = onWorkerThread<std::string>(std::move(encode));
  auto bytes = co_await encoding;
  auto writing = Files::writeAtomically(std::move(path), std::move(bytes));
  co_await writing;
}

// --- Chapters with their formatting ----------------------------------------------------------

namespace {

// Must end with the ">" of the opening tag: finish() puts one more namespace just before that last
// character when the document has comments. Unlike kContentHead, it leaves the body unopened,
// because the automatic styles come first.
constexpr std::string_view kChapterHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\">";

using Attributes = DocumentAttributes;

const std::string* stringOf(const Attributes& attributes, const char* key) {
  return stringAttribute(attributes, key);
}

bool isOn(const Attributes& attributes, const char* key) {
  return flagAttribute(attributes, key);
}

// Both uses below pass 1 as the lowest level and read 0 as no level.
int64_t levelOf(const Attributes& attributes, const char* key, int64_t low, int64_t high) {
  return levelAttribute(attributes, key, low, high);
}


// The text properties of a run's character formats, or "" for a plain run.
std::string textProperties(const Attributes& attributes) {
  // Each property brings its own leading space, so the result can follow an element's name
  // directly. The checks run in a fixed order, so equal formats give equal strings, which is what
  // lets styleNamed reuse a style. Asian and complex scripts have weight and slant properties of
  // their own in OpenDocument; without those, bold would not reach Chinese or Arabic text.
  std::string properties;
  if (isOn(attributes, "bold"))
    properties += " fo:font-weight=\"bold\" style:font-weight-asian=\"bold\" style:font-weight-complex=\"bold\"";
  if (isOn(attributes, "italic"))
    properties += " fo:font-style=\"italic\" style:font-style-asian=\"italic\" style:font-style-complex=\"italic\"";
  if (isOn(attributes, "underline"))
    properties += " style:text-underline-style=\"solid\" style:text-underline-width=\"auto\" "
                  "style:text-underline-color=\"font-color\"";
  if (isOn(attributes, "strike")) properties += " style:text-line-through-style=\"solid\"";
  if (isOn(attributes, "code")) properties += " fo:font-family=\"Monospace\"";
  if (const std::string* script = stringOf(attributes, "script")) {
    if (*script == "sub") properties += " style:text-position=\"sub 58%\"";
    if (*script == "super") properties += " style:text-position=\"super 58%\"";
  }
  if (const std::string* size = stringOf(attributes, "size")) {
    char* end = nullptr;
    double points = g_ascii_strtod(size->c_str(), &end);
    // The whole string has to be a number within the range: "12" and "10.5" pass, while "12px",
    // "0.5" and an empty string leave the size out. The g_ascii functions read and write a decimal
    // point even where the locale uses a comma.
    if (!size->empty() && *end == '\0' && points >= 1 && points <= 1000) {
      char text[G_ASCII_DTOSTR_BUF_SIZE];
      properties += " fo:font-size=\"" + std::string(g_ascii_formatd(text, sizeof text, "%g", points)) + "pt\"";
    }
  }
  if (const std::string* font = stringOf(attributes, "font"); font && !font->empty()) {
    properties += " fo:font-family=\"";
    appendEscaped(properties, *font);
    properties += "\"";
  }
  if (auto colour = colourAttribute(attributes, "color")) properties += " fo:color=\"" + *colour + "\"";
  if (auto colour = colourAttribute(attributes, "background")) properties += " fo:background-color=\"" + *colour + "\"";
  return properties;
}

// Grows two strings side by side, `_body` with the text and `_styles` with the automatic styles it
// refers to. A style is defined the moment some text first needs it, so the body can be written in
// one pass, and finish() then puts the styles ahead of it. The order of the calls is the order of
// the document. One writer serves one document, since numbering and known styles carry on from
// page to page.
class ChapterWriter {
 public:
  // With `namedHeadings`, the title and headings take the named styles of a book's styles
  // document; without, every format is an automatic style of the document itself.
  explicit ChapterWriter(bool namedHeadings = false) : _named(namedHeadings) {}

  // A page's lines; its headings `headingShift` levels deeper (under a chapter's heading).
  void addPage(const std::vector<DocumentOperation>& operations, bool newPage, int headingShift = 0,
               const std::vector<PageComment>& comments = {}) {
    auto lines = linesOf(operations);
    std::string openList;  // the list style of the list being written
    // The comments' edges in the order of the text (bytes of the page's text, as the runs are).
    struct Edge {
      size_t at;
      bool opens;  // else it closes a range opened before
      const PageComment* comment;
    };
    std::vector<Edge> edges;
    for (const auto& comment : comments) {
      // A comment on no text has an opening edge only, in keeping with addEdge, which gives it an
      // annotation without a name or an end.
      edges.push_back({comment.start, true, &comment});
      if (comment.end > comment.start) edges.push_back({comment.end, false, &comment});
    }
    // At the same offset closing edges go first, so a comment that ends where another begins does
    // not overlap it. Being stable, the sort leaves equal edges in the order of the comments.
    std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
      return a.at != b.at ? a.at < b.at : (!a.opens && b.opens);
    });
    auto nextEdge = edges.begin();
    // Every edge up to `offset` (all that are left, for the last line).
    auto addEdges = [&](size_t offset) {
      for (; nextEdge != edges.end() && nextEdge->at <= offset; ++nextEdge) addEdge(*nextEdge->comment, nextEdge->opens);
    };
    size_t offset = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      const Attributes& paragraph = *lines[i].paragraph;
      const std::string* list = stringOf(paragraph, "list");
      std::string listStyle = list ? listStyleOf(*list) : "";
      // Neighbouring lines of one kind share a list: two bullet lines and a numbered one give an
      // LB list of two items and then an LN list of one. Ticked and unticked lines have different
      // styles, so they break each other's lists as well. An unknown kind has an empty style and
      // is written as an ordinary paragraph.
      if (listStyle != openList) {
        if (!openList.empty()) _body += "</text:list>";
        if (!listStyle.empty()) _body += "<text:list text:style-name=\"" + listStyle + "\">";
        openList = listStyle;
      }
      if (!openList.empty()) _body += "<text:list-item>";
      // A list line is never a heading, whatever its attributes say.
      int64_t heading = openList.empty() ? levelOf(paragraph, "header", 1, 3) : 0;
      // In a book the shift is 1, so a page's level 1 to 3 becomes 2 to 4, below the chapter's
      // title at level 1.
      if (heading) heading += headingShift;
      // Only the first line carries the page break; on every line it would put each on a page of
      // its own.
      const std::string style = paragraphStyle(paragraph, heading, newPage && i == 0);
      if (heading)
        _body += "<text:h text:outline-level=\"" + std::to_string(heading) + "\"";
      else
        _body += "<text:p";
      if (!style.empty()) _body += " text:style-name=\"" + style + "\"";
      _body += ">";
      bool lineStart = true;
      for (const auto& [text, attributes] : lines[i].runs) {
        const std::string span = textStyle(*attributes);
        if (!span.empty()) _body += "<text:span text:style-name=\"" + span + "\">";
        // Cut where comments begin and end.
        size_t from = 0;
        // For the run "abcdef" with a comment on bytes 2 to 4, this writes "ab", the annotation,
        // "cd" and its end, and the line after the loop writes "ef". An edge exactly at the run's
        // end waits for the next run or the line's end, so it falls outside this span.
        while (nextEdge != edges.end() && nextEdge->at < offset + text.size()) {
          // The maximum keeps the cut from going back over text already written when an edge lies
          // before this run.
          const size_t cut = std::max(nextEdge->at, offset + from) - offset;
          if (cut > from) appendText(text.substr(from, cut - from), lineStart && from == 0);
          from = cut;
          addEdges(offset + cut);
        }
        if (from < text.size()) appendText(text.substr(from), lineStart && from == 0);
        offset += text.size();
        lineStart = false;
        if (!span.empty()) _body += "</text:span>";
      }
      // The last line takes every edge that is left, even one past the end of the text, so that an
      // opened range still gets its end.
      addEdges(i + 1 == lines.size() ? std::string::npos : offset);
      // Comments count the line end as one byte of the page's text; without this step each later
      // line would place its edges one byte off.
      ++offset;  // the line end
      _body += heading ? "</text:h>" : "</text:p>";
      if (!openList.empty()) _body += "</text:list-item>";
    }
    if (!openList.empty()) _body += "</text:list>";
  }

  // A heading of its own (the title of a chapter), or the book's title when `level` is 0.
  void addHeading(const std::string& text, int level, bool newPage) {
    static const Attributes kNone;
    std::string style;
    if (_named)
      style = level == 0 ? "Title" : headingStyle(level);  // Heading 1 starts its page itself
    else
      style = level == 0 ? centredStyle() : paragraphStyle(kNone, level, newPage);
    // The book's title is a paragraph, not a heading, and so stays out of the outline, where the
    // chapters are at level 1.
    if (level == 0)
      _body += "<text:p text:style-name=\"" + style + "\">";
    else
      _body += "<text:h text:outline-level=\"" + std::to_string(level) + "\" text:style-name=\"" + style + "\">";
    appendText(text, true);
    _body += level == 0 ? "</text:p>" : "</text:h>";
  }

  // The title page: the title, then the author and the contact lines, when set. A standard
  // manuscript has the author and the contact lines at the top left, single-spaced, the word
  // count on the first of them at the right margin, the title about halfway down and "by" the
  // author under it.
  void addTitlePage(const OdtService::TitlePage& front) {
    if (_named) {
      addHeading(front.title, 0, false);
      if (!front.author.empty()) addParagraph(front.author, "Subtitle");
      // Styles are defined only when used.
      if (front.contact.empty()) return;
      const std::string style =
          styleNamed(_paragraphStyles, 'P', "paragraph",
                     "<style:paragraph-properties fo:text-align=\"center\" fo:margin-bottom=\"0in\"/>");
      for (const auto& line : front.contact) addParagraph(line, style);
      return;
    }
    // The author leads the block unless the contact lines already begin with the same text, which
    // would print the name twice.
    std::vector<std::string> block = front.contact;
    if (!front.author.empty() && (block.empty() || block.front() != front.author))
      block.insert(block.begin(), front.author);
    if (!front.wordCount.empty()) {
      // The tab stop stands at the right margin: a page 8.5 inches wide less two margins of one
      // inch leaves 6.5. The word count follows a tab and so ends there, even when the block is
      // empty and nothing stands to its left.
      const std::string first =
          styleNamed(_paragraphStyles, 'P', "paragraph",
                     "<style:paragraph-properties fo:text-align=\"start\" fo:text-indent=\"0in\" "
                     "fo:line-height=\"100%\" "
                     "fo:margin-bottom=\"0in\"><style:tab-stops><style:tab-stop style:position=\"6.5in\" "
                     "style:type=\"right\"/></style:tab-stops></style:paragraph-properties>");
      _body += "<text:p text:style-name=\"" + first + "\">";
      appendText(block.empty() ? "" : block.front(), true);
      _body += "<text:tab/>";
      appendText(front.wordCount, false);
      _body += "</text:p>";
      // This line now shares the word count's paragraph, so it must not be printed again below.
      if (!block.empty()) block.erase(block.begin());
    }
    if (!block.empty()) {
      const std::string style = styleNamed(_paragraphStyles, 'P', "paragraph",
                                           "<style:paragraph-properties fo:text-align=\"start\" "
                                           "fo:text-indent=\"0in\" fo:line-height=\"100%\" "
                                           "fo:margin-bottom=\"0in\"/>");
      for (const auto& line : block) addParagraph(line, style);
    }
    // Halfway down the nine inches of text: below the lines above it, about 0.19 in each.
    const size_t lines = block.size() + (front.wordCount.empty() ? 0 : 1);
    // Four lines in all leave 4.25 - 0.76 = 3.49 inches above the title. Twenty would leave 0.45,
    // so the minimum of half an inch applies.
    const double above = std::max(0.5, 4.25 - 0.19 * static_cast<double>(lines));
    char inches[G_ASCII_DTOSTR_BUF_SIZE];
    g_ascii_formatd(inches, sizeof inches, "%.2f", above);
    const std::string title = styleNamed(
        _paragraphStyles, 'P', "paragraph",
        std::string(
            "<style:paragraph-properties fo:text-align=\"center\" fo:text-indent=\"0in\" fo:margin-top=\"") +
            inches + "in\" fo:margin-bottom=\"0in\"/>");
    addParagraph(front.title, title);
    if (!front.author.empty()) addParagraph("by " + front.author, centredStyle());
  }

  // A line of its own between two pages, centred: "#" between the scenes of a manuscript.
  void addSeparator(const std::string& text) { addParagraph(text, centredStyle()); }

  std::string finish() const {
    std::string out(kChapterHead);
    // Comments' dates are Dublin Core's; a document without comments is written as it always was.
    if (_annotations > 0) out.insert(out.size() - 1, " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"");
    out += "<office:automatic-styles>";
    out += _styles;
    out += kListStyles;
    out += "</office:automatic-styles><office:body><office:text>";
    out += _body;
    out += kContentTail;
    return out;
  }

 private:
  // Written into every document, used or not, so the names from listStyleOf resolve without any
  // bookkeeping; the two sets of names must stay the same. Only level 1 is defined, as addPage
  // does not nest lists.
  static constexpr std::string_view kListStyles =
      "<text:list-style style:name=\"LB\"><text:list-level-style-bullet text:level=\"1\" text:bullet-char=\"\u2022\">"
      "<style:list-level-properties text:space-before=\"0.25in\" text:min-label-width=\"0.25in\"/>"
      "</text:list-level-style-bullet></text:list-style>"
      "<text:list-style style:name=\"LN\"><text:list-level-style-number text:level=\"1\" style:num-suffix=\".\" "
      "style:num-format=\"1\"><style:list-level-properties text:space-before=\"0.25in\" text:min-label-width=\"0.25in\"/>"
      "</text:list-level-style-number></text:list-style>"
      "<text:list-style style:name=\"LU\"><text:list-level-style-bullet text:level=\"1\" text:bullet-char=\"\u2610\">"
      "<style:list-level-properties text:space-before=\"0.25in\" text:min-label-width=\"0.25in\"/>"
      "</text:list-level-style-bullet></text:list-style>"
      "<text:list-style style:name=\"LC\"><text:list-level-style-bullet text:level=\"1\" text:bullet-char=\"\u2611\">"
      "<style:list-level-properties text:space-before=\"0.25in\" text:min-label-width=\"0.25in\"/>"
      "</text:list-level-style-bullet></text:list-style>";

  static std::string listStyleOf(const std::string& kind) {
    if (kind == "bullet") return "LB";
    if (kind == "ordered") return "LN";
    if (kind == "unchecked") return "LU";
    if (kind == "checked") return "LC";
    return "";
  }

  // The name of the automatic style with these properties (over the named style `parent`, when
  // one is given), defined on first use.
  std::string styleNamed(std::map<std::string, std::string>& known, char prefix, const char* family,
                         const std::string& definition, const std::string& parent = "") {
    // The parent belongs to the key, because the same properties over two different headings are
    // two styles. The family does not, as each map holds a single one.
    const std::string key = parent + definition;
    auto found = known.find(key);
    if (found != known.end()) return found->second;
    // Numbered by the map's size before the insertion: the first bold run defines T1, an italic
    // one T2, and the next bold run gets T1 again.
    std::string name = prefix + std::to_string(known.size() + 1);
    known.emplace(key, name);
    _styles += "<style:style style:name=\"" + name + "\" style:family=\"" + family + "\"";
    if (!parent.empty()) _styles += " style:parent-style-name=\"" + parent + "\"";
    _styles += ">" + definition + "</style:style>";
    return name;
  }

  // The named style of a heading level in a book's styles document.
  static std::string headingStyle(int64_t level) { return "Heading_20_" + std::to_string(level); }

  void addParagraph(const std::string& text, const std::string& style) {
    _body += "<text:p text:style-name=\"" + style + "\">";
    appendText(text, true);
    _body += "</text:p>";
  }

  // Without the zero indent, the first-line indent that a standard manuscript gives every
  // paragraph would push the text off centre.
  std::string centredStyle() {
    return styleNamed(_paragraphStyles, 'P', "paragraph",
                      "<style:paragraph-properties fo:text-align=\"center\" fo:text-indent=\"0in\"/>");
  }

  std::string textStyle(const Attributes& attributes) {
    std::string properties = textProperties(attributes);
    // An empty name tells addPage to write the run without a span.
    if (properties.empty()) return "";
    return styleNamed(_textStyles, 'T', "text", "<style:text-properties" + properties + "/>");
  }

  std::string paragraphStyle(const Attributes& attributes, int64_t heading, bool newPage) {
    std::string paragraph;
    if (const std::string* align = stringOf(attributes, "align")) {
      if (*align == "center") paragraph += " fo:text-align=\"center\"";
      if (*align == "right") paragraph += " fo:text-align=\"end\"";
      if (*align == "justify") paragraph += " fo:text-align=\"justify\"";
    }
    const bool quote = isOn(attributes, "blockquote");
    // A quotation counts as one more step of half an inch: indent 2 inside a quotation gives 3
    // steps, a left margin of 1.5 inches.
    const int64_t indent = levelOf(attributes, "indent", 1, 8) + (quote ? 1 : 0);
    if (indent > 0) {
      char text[G_ASCII_DTOSTR_BUF_SIZE];
      paragraph += " fo:margin-left=\"" + std::string(g_ascii_formatd(text, sizeof text, "%g", 0.5 * indent)) + "in\"";
    }
    if (quote) paragraph += " fo:margin-right=\"0.5in\"";
    if (newPage) paragraph += " fo:break-before=\"page\"";
    // A named heading style carries the size and spacing of its level.
    const bool named = _named && heading;
    // Keeping it with the next paragraph stops a heading from being left alone at the foot of a
    // page.
    if (heading && !named)
      paragraph += " fo:margin-top=\"0.17in\" fo:margin-bottom=\"0.08in\" fo:text-indent=\"0in\" fo:keep-with-next=\"always\"";
    std::string text;
    if (heading && !named) {
      // Levels 1, 2 and 3 in turn; anything deeper takes the last, so level 4, a page's third
      // level under a chapter, is set at 117% too.
      static constexpr const char* kSizes[] = {"200%", "150%", "117%"};
      text = std::string(" fo:font-size=\"") + kSizes[std::min<int64_t>(heading, 3) - 1] +
             "\" fo:font-weight=\"bold\" style:font-weight-asian=\"bold\" style:font-weight-complex=\"bold\"";
    }
    if (quote) text += " fo:font-style=\"italic\"";
    const std::string parent = named ? headingStyle(heading) : "";
    // With nothing of its own, a heading uses the named style directly, and an ordinary paragraph
    // gets an empty name, which addPage writes as no style attribute.
    if (paragraph.empty() && text.empty()) return parent;
    std::string definition;
    if (!paragraph.empty()) definition += "<style:paragraph-properties" + paragraph + "/>";
    if (!text.empty()) definition += "<style:text-properties" + text + "/>";
    // A centred heading of a book therefore becomes an automatic style over its named one, and
    // keeps that style's size and its place in the outline.
    return styleNamed(_paragraphStyles, 'P', "paragraph", definition, parent);
  }

  // Escaped; runs of spaces, leading spaces and tabs as their elements (XML would collapse
  // them), and characters XML cannot hold as U+FFFD.
  // A comment's start (the annotation, with its text, one paragraph a line, and its date) or its
  // end. A comment without words is an annotation at its place alone.
  void addEdge(const PageComment& comment, bool opens) {
    // The comment's address ties the two ends of its range to one name. The comments passed to
    // addPage must therefore stay at distinct addresses for as long as the writer is used: another
    // comment at a reused address would take over the old name.
    auto& name = _annotationNames[&comment];
    if (name.empty()) name = "comment" + std::to_string(++_annotations);
    if (!opens) {
      _body += "<office:annotation-end office:name=\"" + name + "\"/>";
      return;
    }
    // An annotation with a name is waiting for an end of the same name; a comment on no text has
    // none and so goes without.
    _body += comment.end > comment.start ? "<office:annotation office:name=\"" + name + "\">" : "<office:annotation>";
    _body += "<dc:date>" + comment.createdAt.toIsoString() + "</dc:date>";
    std::string_view rest = comment.text;
    // Runs at least once, so a comment without words still gets one empty paragraph. "a\nb" gives
    // two paragraphs, and a line end after the last line adds no third.
    do {
      const size_t lineEnd = std::min(rest.find('\n'), rest.size());
      _body += "<text:p>";
      appendEscaped(_body, rest.substr(0, lineEnd));
      _body += "</text:p>";
      rest.remove_prefix(std::min(rest.size(), lineEnd + 1));
    } while (!rest.empty());
    _body += "</office:annotation>";
  }

  void appendText(const std::string& text, bool lineStart) {
    size_t spaces = 0;
    // Three spaces within a line become a plain space and an element that counts 2. At the start
    // of a line, where a plain space would be lost, the element counts all 3.
    auto flushSpaces = [&] {
      if (spaces == 0) return;
      // The first space of a run stays a space, unless the line starts with it.
      if (!lineStart) {
        _body += ' ';
        --spaces;
      }
      if (spaces == 1) _body += "<text:s/>";
      else if (spaces > 1) _body += "<text:s text:c=\"" + std::to_string(spaces) + "\"/>";
      spaces = 0;
    };
    // Unsigned, because the bytes of a character beyond ASCII would be negative in a signed char
    // and would fall under the test for control characters below.
    for (unsigned char c : text) {
      if (c == ' ') {
        ++spaces;
        continue;
      }
      flushSpaces();
      lineStart = false;
      switch (c) {
        case '\t': _body += "<text:tab/>"; break;
        case '&': _body += "&amp;"; break;
        case '<': _body += "&lt;"; break;
        case '>': _body += "&gt;"; break;
        case '"': _body += "&quot;"; break;
        default:
          if (c < 0x20) _body += "\uFFFD";
          else _body += static_cast<char>(c);
      }
    }
    // Spaces at the end of the text have no character after them to set off the flush in the loop.
    flushSpaces();
  }

  bool _named;
  // From a style's definition to its name. The sizes of this map and the next number the new
  // names, so taking an entry out would hand out a name twice.
  std::map<std::string, std::string> _textStyles;
  std::map<std::string, std::string> _paragraphStyles;
  std::map<const PageComment*, std::string> _annotationNames;
  // Numbers the names of the annotations, and being above 0 tells finish() to declare the
  // namespace of their dates.
  int _annotations = 0;
  std::string _styles;
  std::string _body;
};

}  // namespace

// Headings are automatic styles here, because saveChapter packs this content without a styles
// document and named ones would have no definition. Every page after the first starts on a new
// page, and comments are not written.
std::string OdtService::_chapterContent(const std::vector<std::vector<DocumentOperation>>& pages) {
  ChapterWriter writer;
  for (size_t i = 0; i < pages.size(); ++i) writer.addPage(pages[i], i > 0);
  return writer.finish();
}

std::string OdtService::_manuscriptContent(const TitlePage& front, const std::vector<OdtChapter>& chapters,
                                           const ExportOptions& options) {
  const bool standard = options.standardManuscript;
  // Has to agree with _manuscriptStyles, which defines the title and heading styles only when
  // `standard` is false. Content and styles must therefore be made with the same choice.
  ChapterWriter writer(!standard);
  if (options.titlePage) writer.addTitlePage(front);
  // Scenes that run on in a manuscript are told apart as submissions expect.
  const bool separated =
      options.pages == PageSeparation::kSeparator || (standard && options.pages == PageSeparation::kRunOn);
  // A separator the user chose wins, in a standard manuscript too; the "#" serves only the scenes
  // that would otherwise run on.
  const std::string separator = options.pages == PageSeparation::kSeparator ? options.separator : "#";
  for (const auto& chapter : chapters) {
    writer.addHeading(chapter.title, 1, true);
    for (size_t i = 0; i < chapter.pages.size(); ++i) {
      if (i > 0 && separated) writer.addSeparator(separator);
      // `comments` may be shorter than `pages`, and a page beyond its end has no comments.
      static const std::vector<PageComment> kNone;
      writer.addPage(chapter.pages[i], i > 0 && options.pages == PageSeparation::kPageBreak, 1,
                     i < chapter.comments.size() ? chapter.comments[i] : kNone);
    }
  }
  return writer.finish();
}

namespace {

// A book's named paragraph styles: the title page's, and a heading style for each level with its
// own size, Heading 1 (a chapter) starting a new page. Their names are the ones word processors
// know, so the headings are headings there (and in the DOCX converted from the document).
std::string bookStyles() {
  const std::string bold =
      " fo:font-weight=\"bold\" style:font-weight-asian=\"bold\" style:font-weight-complex=\"bold\"";
  // Sets the size for Western, Asian and complex scripts alike, since OpenDocument keeps the three
  // apart.
  auto size = [](const char* points) {
    return std::string(" fo:font-size=\"") + points + "\" style:font-size-asian=\"" + points +
           "\" style:font-size-complex=\"" + points + "\"";
  };
  // Styles inherit along a chain: Standard, then Heading, then Title, Subtitle and the numbered
  // headings. Heading brings the bold and the spacing, so Subtitle has to set its weight back to
  // normal.
  std::string out =
      "<style:style style:name=\"Standard\" style:family=\"paragraph\" style:class=\"text\"/>"
      "<style:style style:name=\"Heading\" style:family=\"paragraph\" style:parent-style-name=\"Standard\" "
      "style:class=\"text\"><style:paragraph-properties fo:margin-top=\"0.17in\" fo:margin-bottom=\"0.08in\" "
      "fo:text-indent=\"0in\" fo:keep-with-next=\"always\"/><style:text-properties" + bold + "/></style:style>"
      "<style:style style:name=\"Title\" style:family=\"paragraph\" style:parent-style-name=\"Heading\" "
      "style:class=\"chapter\"><style:paragraph-properties fo:text-align=\"center\" fo:margin-top=\"2in\" "
      "fo:margin-bottom=\"0.25in\"/><style:text-properties" + size("24pt") + "/></style:style>"
      "<style:style style:name=\"Subtitle\" style:family=\"paragraph\" style:parent-style-name=\"Heading\" "
      "style:class=\"chapter\"><style:paragraph-properties fo:text-align=\"center\" fo:margin-top=\"0in\" "
      "fo:margin-bottom=\"0.5in\"/><style:text-properties" + size("16pt") +
      " fo:font-weight=\"normal\" style:font-weight-asian=\"normal\" style:font-weight-complex=\"normal\"/>"
      "</style:style>";
  // Four sizes, because a page's three heading levels move one down under the chapter's title.
  static constexpr const char* kSizes[] = {"20pt", "18pt", "16pt", "14pt"};
  for (int level = 1; level <= 4; ++level) {
    const std::string number = std::to_string(level);
    // "_20_" is how OpenDocument writes a space in a style's name, and the display name shows it
    // as a real one. headingStyle builds the same name for the body, so the two must change
    // together.
    out += "<style:style style:name=\"Heading_20_" + number + "\" style:display-name=\"Heading " + number +
           "\" style:family=\"paragraph\" style:parent-style-name=\"Heading\" style:default-outline-level=\"" + number +
           "\" style:class=\"text\">";
    if (level == 1) out += "<style:paragraph-properties fo:break-before=\"page\"/>";
    out += "<style:text-properties" + size(kSizes[level - 1]) + "/></style:style>";
  }
  // Headings without numbers.
  out += "<text:outline-style style:name=\"Outline\">";
  // All ten outline levels get an empty number format, which is what keeps numbers off.
  for (int level = 1; level <= 10; ++level)
    out += "<text:outline-level-style text:level=\"" + std::to_string(level) + "\" style:num-format=\"\"/>";
  out += "</text:outline-style>";
  return out;
}

}  // namespace

std::string OdtService::_manuscriptStyles(const TitlePage& front, bool standard) {
  // The defaults every paragraph takes, and the page: a standard manuscript is 12 pt,
  // double-spaced, with first-line indents, and a header with the title and the page number.
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"><office:styles>"
      "<style:default-style style:family=\"paragraph\"><style:paragraph-properties";
  // A standard manuscript marks its paragraphs by an indent, a book by a small gap after each.
  // Being defaults, these hold wherever a style does not say otherwise, which is why the centred
  // and title styles reset the indent.
  out += standard ? " fo:line-height=\"200%\" fo:text-indent=\"0.5in\"" : " fo:margin-bottom=\"0.08in\"";
  out += "/><style:text-properties style:font-name=\"Liberation Serif\" fo:font-family=\"'Liberation Serif'\" fo:font-size=\"12pt\"/>"
         "</style:default-style>";
  if (standard)
    out += "<style:style style:name=\"Header\" style:family=\"paragraph\"><style:paragraph-properties "
           "fo:text-align=\"end\" fo:text-indent=\"0in\" fo:line-height=\"100%\"/></style:style>";
  else
    out += bookStyles();
  // These measures leave a text area of 6.5 by 9 inches. addTitlePage relies on both figures, for
  // the tab stop of the word count and for the height of the title, so a new page size or margin
  // means changes there too.
  out += "</office:styles><office:automatic-styles><style:page-layout style:name=\"Manuscript\">"
         "<style:page-layout-properties fo:page-width=\"8.5in\" fo:page-height=\"11in\" fo:margin-top=\"1in\" "
         "fo:margin-bottom=\"1in\" fo:margin-left=\"1in\" fo:margin-right=\"1in\"/>";
  if (standard) out += "<style:header-style><style:header-footer-properties fo:min-height=\"0in\" fo:margin-bottom=\"0.2in\"/></style:header-style>";
  out += "</style:page-layout></office:automatic-styles><office:master-styles>"
         "<style:master-page style:name=\"Standard\" style:page-layout-name=\"Manuscript\">";
  if (standard) {
    // "Author / Title / 3", as agents and editors expect; the title alone without an author.
    out += "<style:header><text:p text:style-name=\"Header\">";
    // Without an author the slash goes as well, so the header does not begin with a stray one.
    if (!front.author.empty()) {
      appendEscaped(out, front.author);
      out += " / ";
    }
    appendEscaped(out, front.title);
    out += " / <text:page-number text:select-page=\"current\">1</text:page-number></text:p></style:header>";
  }
  out += "</style:master-page></office:master-styles></office:document-styles>";
  return out;
}

}  // namespace plotloom
