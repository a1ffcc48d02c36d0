/*
 * Turns an HTML page into paragraphs of formatted runs. BodyWalker goes down the parsed tree: text
 * is gathered into runs, and a block's start or end, a line break or a rule closes the paragraph
 * being gathered. Formats pass down in a Context copied at each element, so they reach its
 * children and not its siblings. A caller with several pages calls readBody for each with the same
 * Notes, then finish once, so that marks and notes in different pages are weighed together.
 */
#include "import/html_reader.hpp"

#include "core/blocking_io.hpp"
#include "import/import_progress.hpp"
#include "import/import_refused_error.hpp"
#include "import/safe_xml.hpp"

#include <fcntl.h>
#include <glib.h>
#include <libxml/HTMLparser.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

namespace plotloom {

namespace {

constexpr const char* kOps = "http://www.idpf.org/2007/ops";
// Deeper than any page is written; past it an element's text comes along without its formats, so
// that a hostile nesting cannot exhaust the stack.
constexpr int kMaxDepth = 256;

// ASCII white space; a no-break space is other bytes in UTF-8, so it survives the collapsing done
// with this.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Whole tokens are compared: "footnote" is not found in "footnotes", which notesIn relies on to
// tell a note from a block of notes.
bool hasToken(std::string_view list, std::string_view token) {
  size_t at = 0;
  while (at < list.size()) {
    while (at < list.size() && isSpace(list[at])) ++at;
    size_t end = at;
    while (end < list.size() && !isSpace(list[end])) ++end;
    if (end > at && list.substr(at, end - at) == token) return true;
    at = end;
  }
  return false;
}

// The element's epub:type (namespaced in XHTML, a plain attribute so named in HTML) and its role.
bool isOfType(const xmlNode* node, std::initializer_list<std::string_view> types) {
  // Joined by a space so that one token search covers both spellings. A role is matched with its
  // prefix, "noteref" as "doc-noteref".
  const std::string epubType = SafeXml::attribute(node, "type", kOps) + " " + SafeXml::attribute(node, "epub:type");
  const std::string role = SafeXml::attribute(node, "role");
  for (std::string_view type : types)
    if (hasToken(epubType, type) || hasToken(role, "doc-" + std::string(type))) return true;
  return false;
}

// The declarations of an inline style, property names and values in lower case.
std::map<std::string, std::string> styleOf(const xmlNode* node) {
  // "Text-Align: Center !important; color" gives the value "center" for "text-align"; the piece
  // without a colon is skipped. A property given twice keeps its last value.
  std::map<std::string, std::string> declarations;
  const std::string style = SafeXml::attribute(node, "style");
  size_t at = 0;
  while (at < style.size()) {
    size_t end = style.find(';', at);
    if (end == std::string::npos) end = style.size();
    std::string_view declaration = std::string_view(style).substr(at, end - at);
    if (size_t colon = declaration.find(':'); colon != std::string_view::npos) {
      std::string value = lowered(trimmed(declaration.substr(colon + 1)));
      if (size_t important = value.find("!important"); important != std::string::npos)
        value = std::string(trimmed(std::string_view(value).substr(0, important)));
      declarations[lowered(trimmed(declaration.substr(0, colon)))] = value;
    }
    at = end + 1;
  }
  return declarations;
}

const std::string* declared(const std::map<std::string, std::string>& style, const char* property) {
  auto it = style.find(property);
  return it == style.end() ? nullptr : &it->second;
}

bool breaksPage(const std::map<std::string, std::string>& style, const char* legacy, const char* modern) {
  for (const char* property : {legacy, modern})
    if (const std::string* value = declared(style, property))
      if (*value == "always" || *value == "page" || *value == "left" || *value == "right" || *value == "recto" ||
          *value == "verso")
        return true;
  return false;
}

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view each : names)
    if (name == each) return true;
  return false;
}

// Expects a name in lower case. A name listed here makes element() end the paragraph before and
// after it, so table cells and list items do not run together.
bool isBlock(std::string_view name) {
  return isOneOf(name, {"address", "article", "aside",  "blockquote", "body",      "caption",  "center", "dd",
                        "details", "dialog",  "dir",    "div",        "dl",        "dt",       "fieldset", "figcaption",
                        "figure",  "footer",  "form",   "h1",         "h2",        "h3",       "h4",     "h5",
                        "h6",      "header",  "hgroup", "html",       "legend",    "li",       "listing", "main",
                        "menu",    "nav",     "ol",     "p",          "plaintext", "pre",      "section", "summary",
                        "table",   "tbody",   "td",     "tfoot",      "th",        "thead",    "tr",     "ul",
                        "xmp"});
}

// What a page holds that is no text of the book (a menu or a table of contents, in <nav>, is not).
bool isSkipped(std::string_view name) {
  return isOneOf(name, {"head", "title", "script", "style", "template", "noscript", "iframe", "object", "embed",
                        "video", "audio", "canvas", "map", "select", "textarea", "button", "nav"});
}

// The only element among the node's children, white space aside; nullptr when there is text or
// more than one.
const xmlNode* onlyElement(const xmlNode* node) {
  const xmlNode* found = nullptr;
  for (const xmlNode* c = node->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      if (found) return nullptr;
      found = c;
    } else if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      if (!trimmed(c->content ? SafeXml::chars(c->content) : "").empty()) return nullptr;
    }
  }
  return found;
}

// A "#" anywhere in the href is enough, since "notes.xhtml#n1" leads to a note kept in another
// file of a book.
bool isLocalLink(const xmlNode* node) {
  return SafeXml::is(node, nullptr, "a") && SafeXml::attribute(node, "href").find('#') != std::string::npos;
}

// A note's mark in the text: a link typed so, or a superscript link ("<sup><a href="#n1">1</a></sup>",
// "<a href="#n1"><sup>1</sup></a>").
bool isNoteReference(const xmlNode* node) {
  if (SafeXml::is(node, nullptr, "a") && isOfType(node, {"noteref"})) return true;
  if (SafeXml::is(node, nullptr, "sup")) return isLocalLink(onlyElement(node));
  // A "#" link with neither a note type nor a superscript is an ordinary cross-reference, and its
  // text stays.
  if (isLocalLink(node)) return SafeXml::is(onlyElement(node), nullptr, "sup");
  return false;
}

// A note itself, or a block of them (how many: its items, at least one).
int64_t notesIn(const xmlNode* node) {
  if (isOfType(node, {"footnote", "endnote", "rearnote", "note"})) return 1;
  if (!isOfType(node, {"footnotes", "endnotes", "rearnotes"})) return 0;
  int64_t count = 0;
  for (const xmlNode* list = node->children; list; list = list->next)
    if (SafeXml::is(list, nullptr, "ol") || SafeXml::is(list, nullptr, "ul")) {
      for (const xmlNode* item = list->children; item; item = item->next) count += SafeXml::is(item, nullptr, "li");
    } else if (list->type == XML_ELEMENT_NODE) {
      count += isOfType(list, {"footnote", "endnote", "rearnote"});
    }
  // A block with three list items counts 3. One whose notes are not recognised counts 1, because 0
  // would tell the caller to read it as text.
  return count > 0 ? count : 1;
}

// The formats a page's text has at some element: inherited by the elements inside it.
struct Context {
  // A format that is off is absent rather than stored as false, so that append() finds equal
  // formats equal.
  DocumentAttributes characters;
  const char* list = nullptr;  // the nearest list's kind
  const char* item = nullptr;  // inside a list item: its list's kind
  bool quote = false;
  std::string align;
  int heading = 0;
  bool pre = false;
};

// A paragraph lives in _runs until end() moves it out. For a p holding "One " and a bold "two",
// element() first closes what came before, gathers two runs, and puts them out when the p closes.
// Text must be ended with the context of its own block, because alignment, list, quote and heading
// are taken from there.
class BodyWalker {
 public:
  BodyWalker(ImportedDocument& into, HtmlReader::Notes& notes) : _into(into), _notes(notes) {}

  void children(const xmlNode* node, const Context& context, int depth) {
    for (const xmlNode* c = node->children; c; c = c->next) {
      switch (c->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
          if (c->content) text(SafeXml::chars(c->content), context);
          break;
        case XML_ENTITY_REF_NODE:
          // XHTML naming HTML's entities without their document type (never loaded) keeps them
          // as references: the character is HTML's.
          if (const htmlEntityDesc* entity = htmlEntityLookup(c->name)) text(utf8(entity->value), context);
          break;
        case XML_ELEMENT_NODE: element(c, context, depth + 1); break;
        default: break;
      }
    }
  }

  // What is dropped returns without ending the paragraph, so a sentence runs on across a note mark
  // or a picture. The display test comes before the note test, so hidden notes are not counted.
  void element(const xmlNode* node, const Context& outer, int depth) {
    const std::string name = lowered(SafeXml::chars(node->name));
    if (isSkipped(name)) return;
    if (name == "img" || name == "svg" || name == "image") {
      ++_into.leftOut.counts["images"];
      return;
    }
    const auto style = styleOf(node);
    if (const std::string* display = declared(style, "display"); display && *display == "none") return;
    if (int64_t notes = notesIn(node)) {
      _notes.bodies += notes;
      return;
    }
    if (isNoteReference(node)) {
      ++_notes.references;
      return;
    }
    // A line break ends a paragraph, and two in a row leave an empty one: "a", br, br, "b" gives
    // "a", "" and "b". A br that closes a block adds nothing more, as the block's own end() puts
    // out no empty paragraph.
    if (name == "br") {
      // A title broken over two lines is still one title.
      if (outer.heading)
        text(" ", outer);
      else
        end(outer, true);
      return;
    }
    if (name == "hr") {
      end(outer, false);
      ImportedParagraph separator;
      separator.runs.push_back(DocumentOperation{std::string("***"), {}});
      _into.paragraphs.push_back(std::move(separator));
      return;
    }
    if (depth > kMaxDepth) {
      text(SafeXml::textOf(node), outer);
      return;
    }

    // Tags come first and the inline style after, so that the style wins: a b element with
    // font-weight normal is not bold.
    Context context = outer;
    if (name == "b" || name == "strong") context.characters["bold"] = true;
    if (name == "i" || name == "em" || name == "cite" || name == "dfn" || name == "var") context.characters["italic"] = true;
    if (name == "u" || name == "ins") context.characters["underline"] = true;
    if (name == "s" || name == "strike" || name == "del") context.characters["strike"] = true;
    if (const std::string* weight = declared(style, "font-weight")) {
      // atoi gives 0 for a word, and 0 sets nothing by itself: "700" sets bold, "400" clears it,
      // "inherit" leaves what was there.
      const int number = std::atoi(weight->c_str());
      if (*weight == "bold" || *weight == "bolder" || number >= 600) context.characters["bold"] = true;
      if (*weight == "normal" || *weight == "lighter" || (number > 0 && number < 600)) context.characters.erase("bold");
    }
    if (const std::string* slant = declared(style, "font-style")) {
      if (*slant == "italic" || slant->starts_with("oblique")) context.characters["italic"] = true;
      if (*slant == "normal") context.characters.erase("italic");
    }
    // A decoration cannot be taken off inside the element that draws it: only added.
    for (const char* property : {"text-decoration", "text-decoration-line"})
      if (const std::string* decoration = declared(style, property)) {
        if (hasToken(*decoration, "underline")) context.characters["underline"] = true;
        if (hasToken(*decoration, "line-through")) context.characters["strike"] = true;
      }

    const bool block = isBlock(name);
    if (block) {
      // The text gathered so far belongs to the parent, so it ends with the parent's context. It
      // must go out before the page break, which would otherwise land ahead of it.
      end(outer, false);
      if (breaksPage(style, "page-break-before", "break-before")) HtmlReader::pageBreak(_into);
      // The table is counted for its lost layout; its cells are still read as paragraphs.
      if (name == "table") ++_into.leftOut.counts["tables"];
      // A table's own align places the table, not its text.
      std::string align = name == "table" ? "" : lowered(SafeXml::attribute(node, "align"));
      // Later lines win: text-align over the align attribute, and a center element over both. A
      // value not named below keeps the inherited alignment, while left or start clears it.
      if (const std::string* textAlign = declared(style, "text-align")) align = *textAlign;
      if (name == "center") align = "center";
      if (align == "center" || align == "right" || align == "justify") context.align = align;
      if (align == "end") context.align = "right";
      if (align == "left" || align == "start") context.align.clear();
      if (name == "blockquote") context.quote = true;
      if (name == "ul" || name == "menu" || name == "dir") context.list = "bullet";
      if (name == "ol") context.list = "ordered";
      // The list alone marks no text: a paragraph directly in a ul gets no bullet, one inside its
      // li does. An li outside a list is taken as a bullet.
      if (name == "li") context.item = context.list ? context.list : "bullet";
      if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') context.heading = name[1] - '0';
      if (name == "pre" || name == "listing" || name == "xmp" || name == "plaintext") {
        context.pre = true;
        // Tells text() to drop one line end if it comes first; the next text clears it.
        _preStarts = true;
      }
    }
    children(node, context, depth);
    if (block) {
      // Text after the last inner block is still this element's, so its own context ends it, and
      // the page break follows once that paragraph is out.
      end(context, false);
      if (breaksPage(style, "page-break-after", "break-after")) HtmlReader::pageBreak(_into);
    }
  }

  // Ends the paragraph being gathered; an empty one only when a line break asks for it.
  void end(const Context& context, bool evenEmpty) {
    if (!context.pre) {
      // A browser shows no space at a line's end.
      while (!_runs.empty()) {
        // A run of nothing but spaces is removed and the one before it trimmed in turn: "Hi "
        // followed by a run " " would leave "Hi". The get holds because append() stores text
        // alone.
        std::string& last = std::get<std::string>(_runs.back().insert);
        while (!last.empty() && last.back() == ' ') last.pop_back();
        if (!last.empty()) break;
        _runs.pop_back();
      }
    }
    // Block edges pass false, so a div around a p leaves no empty paragraphs. A heading is not put
    // out empty even when asked.
    if (_runs.empty() && (!evenEmpty || context.heading)) return;
    ImportedParagraph paragraph;
    if (context.heading) {
      paragraph.kind = ImportedParagraph::Kind::kHeading;
      paragraph.level = context.heading;
    }
    paragraph.runs = std::move(_runs);
    // A moved-from vector has no promised contents, and the next paragraph must start empty.
    _runs.clear();
    if (!context.align.empty()) paragraph.paragraph["align"] = context.align;
    if (context.item) paragraph.paragraph["list"] = std::string(context.item);
    if (context.quote) paragraph.paragraph["blockquote"] = true;
    _into.paragraphs.push_back(std::move(paragraph));
  }

 private:
  static std::string utf8(unsigned int code) {
    // GLib writes at most 6 bytes and no terminator, so the returned length sets the string's
    // size.
    char buffer[8] = {};
    return std::string(buffer, static_cast<size_t>(g_unichar_to_utf8(static_cast<gunichar>(code), buffer)));
  }

  void text(std::string_view raw, const Context& context) {
    if (context.pre) {
      // As in a browser, a line end right after <pre> is not shown.
      if (_preStarts && raw.starts_with("\r\n")) raw.remove_prefix(2);
      if (_preStarts && raw.starts_with("\n")) raw.remove_prefix(1);
      _preStarts = false;
      // Each line end closes a paragraph, even a blank one: "a\n\nb" puts out "a" and an empty
      // paragraph, and leaves "b" gathered until more text or the block's end.
      for (;;) {
        const size_t line = raw.find('\n');
        std::string_view part = raw.substr(0, line);
        if (line != std::string_view::npos && part.ends_with('\r')) part.remove_suffix(1);
        append(part, context.characters);
        if (line == std::string_view::npos) break;
        end(context, true);
        raw.remove_prefix(line + 1);
      }
      return;
    }
    _preStarts = false;
    // Runs of white space are one space, and none starts a line.
    bool space = true;
    // The state carries over from the last run, whatever its format: "one " followed by a bold "
    // two" gives "one " and "two". A space at the end is kept here, as more text may follow, and
    // end() removes it.
    if (!_runs.empty()) {
      const std::string& last = std::get<std::string>(_runs.back().insert);
      space = last.empty() || last.back() == ' ';
    }
    std::string out;
    out.reserve(raw.size());
    for (char c : raw) {
      if (isSpace(c)) {
        if (!space) out += ' ';
        space = true;
      } else {
        out += c;
        space = false;
      }
    }
    append(out, context.characters);
  }

  void append(std::string_view text, const DocumentAttributes& attributes) {
    // No empty run is stored, so an empty _runs means an empty paragraph.
    if (text.empty()) return;
    // Text split by a dropped note mark, or by a span that changes no format, joins into one run.
    if (!_runs.empty() && _runs.back().attributes == attributes)
      std::get<std::string>(_runs.back().insert) += text;
    else
      _runs.push_back(DocumentOperation{std::string(text), attributes});
  }

  ImportedDocument& _into;
  HtmlReader::Notes& _notes;
  std::vector<DocumentOperation> _runs;  // the paragraph being gathered
  bool _preStarts = false;               // the next text is the first inside a <pre>
};

std::string readWhole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) BlockingIo::throwErrno(errno, "Could not read the file", path);
  struct stat info {};
  try {
    std::string bytes = BlockingIo::readAll(fd, path, ::fstat(fd, &info) == 0 ? static_cast<size_t>(info.st_size) : 0);
    ::close(fd);
    return bytes;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

}  // namespace

ImportedDocument HtmlReader::read(const std::string& path, const std::string& shownName,
                                  const ImportProgress& progress) {
  progress.check();
  const std::string bytes = readWhole(path);
  progress.step(0.3);
  XmlDocPtr doc = SafeXml::parseHtml(bytes, shownName);
  progress.step(0.7);
  ImportedDocument document;
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (root) {
    if (const xmlNode* title = SafeXml::child(SafeXml::child(root, nullptr, "head"), nullptr, "title"))
      document.title = collapsed(SafeXml::textOf(title));
    Notes notes;
    // The walk starts at the root element, and isSkipped keeps the head, with its title, out of
    // the text.
    readBody(root, document, notes);
    finish(notes, document);
  }
  if (!hasText(document)) throw ImportRefusedError(shownName + " has no text to import.");
  progress.step(1);
  return document;
}

// A new walker for each call, so no gathered text or format crosses from one page to the next. It
// relies on the given element being a block, as body and html are: the end() at its close puts out
// the last paragraph.
void HtmlReader::readBody(const xmlNode* body, ImportedDocument& into, Notes& notes) {
  BodyWalker walker(into, notes);
  walker.element(body, Context(), 0);
}

// A note can show up twice, as a mark and as a body, so the two are not added: 12 marks and 12
// bodies count 12. Bodies are used when no mark was recognised.
void HtmlReader::finish(const Notes& notes, ImportedDocument& into) {
  const int64_t count = notes.references > 0 ? notes.references : notes.bodies;
  if (count > 0) into.leftOut.counts["footnotes"] += count;
  while (!into.paragraphs.empty() && into.paragraphs.back().kind == ImportedParagraph::Kind::kPageBreak)
    into.paragraphs.pop_back();
}

// Keeps a document from beginning with a page break or holding two in a row, so callers may ask
// for one without looking at what stands before.
void HtmlReader::pageBreak(ImportedDocument& into) {
  if (into.paragraphs.empty() || into.paragraphs.back().kind == ImportedParagraph::Kind::kPageBreak) return;
  ImportedParagraph paragraph;
  paragraph.kind = ImportedParagraph::Kind::kPageBreak;
  into.paragraphs.push_back(std::move(paragraph));
}

bool HtmlReader::hasText(const ImportedDocument& document) {
  for (const auto& paragraph : document.paragraphs)
    for (const auto& run : paragraph.runs)
      if (const std::string* text = run.text(); text && !trimmed(*text).empty()) return true;
  return false;
}

// A space is written when the next word begins, so none is left at either end: "  The \n Sea "
// gives "The Sea".
std::string HtmlReader::collapsed(const std::string& text) {
  std::string out;
  bool space = true;
  for (char c : text) {
    if (isSpace(c)) {
      space = true;
    } else {
      if (space && !out.empty()) out += ' ';
      out += c;
      space = false;
    }
  }
  return out;
}

}  // namespace plotloom
