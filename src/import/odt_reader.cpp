/*
 * Turns an OpenDocument text package into an ImportedDocument. The reader first checks the
 * package's declared type, then gathers the shared styles and after them the automatic styles of
 * the content, and only then walks the body. For each paragraph the walker asks for its style,
 * folded together with the styles it inherits from, and sends formats, text and page breaks to a
 * DocumentBuilder. Styles are cached once resolved, so all of them must be read before the first
 * paragraph is walked. What has no place in the result, such as tables, images and notes, is
 * reported to the builder as left out.
 */
#include "import/odt_reader.hpp"

#include "import/document_builder.hpp"
#include "import/safe_xml.hpp"
#include "import/zip_package.hpp"

#include <glib.h>

#include <cstring>
#include <optional>
#include <unordered_map>

namespace plotloom {

namespace {

using Toggles = CharacterToggles;

// Elements are matched by namespace URI and local name, since the prefixes in a file are free to
// differ.
constexpr const char* kOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr const char* kStyle = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
constexpr const char* kText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr const char* kFo = "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0";
constexpr const char* kTable = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr const char* kDraw = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";
constexpr const char* kDublinCore = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kMimeType = "application/vnd.oasis.opendocument.text";

// The type is tested first because only elements are meant here; text nodes among the children
// fail at once. named() compares the local name alone, so it is used after a namespace test.
bool inNamespace(const xmlNode* node, const char* ns) {
  return node->type == XML_ELEMENT_NODE && node->ns && std::strcmp(SafeXml::chars(node->ns->href), ns) == 0;
}

bool named(const xmlNode* node, const char* local) { return std::strcmp(SafeXml::chars(node->name), local) == 0; }

// An attribute's value, read in place, or null.
const char* attribute(const xmlNode* node, const char* ns, const char* local) {
  // Null means the attribute is absent, "" that it is there but empty, which is why callers that
  // need a number also test the first character. The pointer belongs to the XML document and dies
  // with it.
  for (const xmlAttr* a = node->properties; a; a = a->next) {
    if (std::strcmp(SafeXml::chars(a->name), local) != 0 || !a->ns || std::strcmp(SafeXml::chars(a->ns->href), ns) != 0) continue;
    return a->children && a->children->type == XML_TEXT_NODE ? SafeXml::chars(a->children->content) : "";
  }
  return nullptr;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The number is read up to its unit, with a point as decimal mark in any locale: "0.5in" is
// positive, "0cm" and "-1cm" are not.
bool positiveLength(const char* value) { return value && g_ascii_strtod(value, nullptr) > 0; }

// One style of either family, as its own properties say.
struct Style {
  std::string parent;
  std::string names;  // its name and display name, lowered, each followed by "\n"
  Toggles toggles;
  // The optionals tell "not said", which leaves the parent's value standing, from a value that
  // cancels it: an empty align undoes an inherited "center".
  std::optional<std::string> align;
  std::optional<bool> breakBefore, breakAfter;
  std::optional<bool> indentedLeft, indentedRight;
  std::optional<int> outlineLevel;
};

// Compares whole entries, so that "subtitle\n" does not count as having the name "title". Each
// entry ends in a newline, so the search for one succeeds.
bool hasName(const Style& style, std::string_view name) {
  for (size_t at = 0; at < style.names.size();) {
    const size_t end = style.names.find('\n', at);
    if (std::string_view(style.names).substr(at, end - at) == name) return true;
    at = end + 1;
  }
  return false;
}

// A style with its ancestors folded in. A level of 0 means that it is no heading.
struct ResolvedStyle {
  Toggles toggles;
  std::string align;
  bool breakBefore = false, breakAfter = false;
  bool quote = false;
  bool title = false;
  bool subtitle = false;
  int outlineLevel = 0;
  int headingByName = 0;
};

// Used in two phases: read() for each container, then resolve() and listKind(). A style read after
// a resolve() would not reach the results already cached.
class Styles {
 public:
  // The style elements of an office:styles or office:automatic-styles element.
  void read(const xmlNode* container) {
    if (!container) return;
    for (const xmlNode* s = container->children; s; s = s->next) {
      if (!inNamespace(s, kStyle) && !inNamespace(s, kText)) continue;
      if (named(s, "style")) readStyle(s);
      else if (named(s, "list-style")) readListStyle(s);
    }
  }

  // The reference stays valid while further styles are resolved, since an unordered_map keeps its
  // elements in place when it grows; paragraph() relies on this while its spans resolve their own
  // styles. An unknown name gives the defaults.
  const ResolvedStyle& resolve(const char* family, const char* name) {
    std::string key = std::string(family) + ':' + (name ? name : "");
    if (auto found = _resolved.find(key); found != _resolved.end()) return found->second;
    std::vector<const Style*> chain;
    // The limit of 32 also ends a chain whose parents lead back to one another.
    for (std::string at = key; chain.size() < 32;) {
      auto found = _styles.find(at);
      if (found == _styles.end()) break;
      chain.push_back(&found->second);
      if (found->second.parent.empty()) break;
      at = std::string(family) + ':' + found->second.parent;
    }
    ResolvedStyle resolved;
    bool left = false, right = false;
    // From the farthest ancestor to the style itself, so that the nearer one has the last word.
    // For a style "P1" whose parent is "Quotations", the parent's values are set first and those
    // of "P1" replace them. The quote, title and subtitle flags are only ever switched on, so "P1"
    // remains a quotation.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const Style& style = **it;
      resolved.toggles.over(style.toggles);
      if (style.align) resolved.align = *style.align;
      if (style.breakBefore) resolved.breakBefore = *style.breakBefore;
      if (style.breakAfter) resolved.breakAfter = *style.breakAfter;
      if (style.indentedLeft) left = *style.indentedLeft;
      if (style.indentedRight) right = *style.indentedRight;
      if (style.outlineLevel) resolved.outlineLevel = *style.outlineLevel;
      if (hasName(style, "quotations")) resolved.quote = true;
      if (hasName(style, "title")) resolved.title = true;
      if (hasName(style, "subtitle")) resolved.subtitle = true;
      // "Heading 2" (shown) or "Heading_20_2" (stored): a heading even where the text calls it a
      // paragraph.
      for (const char* prefix : {"heading ", "heading_20_"}) {
        // In "heading 2\n" the prefix is found at 0, the digit at 8 and the newline at 9, giving
        // level 2. "heading 10" fails because a second digit follows, and "my heading 2" because
        // the prefix does not start an entry.
        const size_t at = style.names.find(prefix);
        if (at == std::string::npos) continue;
        const size_t digit = at + std::strlen(prefix);
        if ((at == 0 || style.names[at - 1] == '\n') && digit + 1 < style.names.size() &&
            style.names[digit] >= '1' && style.names[digit] <= '9' && style.names[digit + 1] == '\n')
          resolved.headingByName = style.names[digit] - '0';
      }
    }
    // Indented on both sides, as word processors set a block quotation.
    if (left && right) resolved.quote = true;
    return _resolved.emplace(std::move(key), std::move(resolved)).first->second;
  }

  // "bullet", "ordered" or "" for the list style `name` at nesting `depth` (1 for the outermost).
  const char* listKind(const std::string& name, int depth) const {
    // A depth that the list style does not describe falls back to its first level, and failing
    // that to bullets.
    auto found = _lists.find(name);
    if (found == _lists.end()) return "bullet";
    auto at = found->second.find(depth);
    if (at == found->second.end()) at = found->second.find(1);
    if (at == found->second.end()) return "bullet";
    return at->second ? "bullet" : "ordered";
  }

 private:
  void readStyle(const xmlNode* s) {
    const char* name = attribute(s, kStyle, "name");
    const char* family = attribute(s, kStyle, "family");
    if (!name || !family) return;
    Style style;
    if (const char* parent = attribute(s, kStyle, "parent-style-name")) style.parent = parent;
    // The stored name and the shown one are both kept, since either may be the one that resolve()
    // recognises.
    style.names = lowered(name) + '\n';
    if (const char* display = attribute(s, kStyle, "display-name")) style.names += lowered(display) + '\n';
    if (const char* level = attribute(s, kStyle, "default-outline-level"); level && *level)
      style.outlineLevel = std::atoi(level);
    for (const xmlNode* p = s->children; p; p = p->next) {
      if (!inNamespace(p, kStyle)) continue;
      if (named(p, "text-properties")) {
        // "700" is bold by its number, while "normal" reads as 0 and so sets bold to false, which
        // takes back a parent's bold. A missing attribute leaves the toggle unset.
        if (const char* weight = attribute(p, kFo, "font-weight"))
          style.toggles.bold = std::strcmp(weight, "bold") == 0 || std::atoi(weight) >= 600;
        if (const char* posture = attribute(p, kFo, "font-style"))
          style.toggles.italic = std::strcmp(posture, "italic") == 0 || std::strcmp(posture, "oblique") == 0;
        if (const char* line = attribute(p, kStyle, "text-underline-style"))
          style.toggles.underline = std::strcmp(line, "none") != 0;
        if (const char* line = attribute(p, kStyle, "text-line-through-style"))
          style.toggles.strike = std::strcmp(line, "none") != 0;
      } else if (named(p, "paragraph-properties")) {
        // Any other value, such as "start" or "left", is stored as empty text: it overrides an
        // inherited alignment, and paragraph() then writes no align format.
        if (const char* align = attribute(p, kFo, "text-align")) {
          const std::string_view value(align);
          style.align = value == "center" ? "center" : value == "end" || value == "right" ? "right"
                                                     : value == "justify"                 ? "justify"
                                                                                          : "";
        }
        // Values other than "page" are stored as false, not skipped, so a style can cancel the
        // page break of its parent.
        if (const char* value = attribute(p, kFo, "break-before")) style.breakBefore = std::strcmp(value, "page") == 0;
        if (const char* value = attribute(p, kFo, "break-after")) style.breakAfter = std::strcmp(value, "page") == 0;
        if (const char* value = attribute(p, kFo, "margin-left")) style.indentedLeft = positiveLength(value);
        if (const char* value = attribute(p, kFo, "margin-right")) style.indentedRight = positiveLength(value);
      }
    }
    // The family is part of the key, so a paragraph style and a text style may share a name. A
    // second style under the same key replaces the first.
    _styles[std::string(family) + ':' + name] = std::move(style);
  }

  void readListStyle(const xmlNode* s) {
    const char* name = attribute(s, kStyle, "name");
    if (!name) return;
    // Made even when no level follows, in which case listKind() answers with bullets.
    auto& levels = _lists[name];
    for (const xmlNode* l = s->children; l; l = l->next) {
      if (!inNamespace(l, kText)) continue;
      const char* level = attribute(l, kText, "level");
      const int depth = level ? std::atoi(level) : 1;
      if (named(l, "list-level-style-number")) levels[depth] = false;
      else if (named(l, "list-level-style-bullet") || named(l, "list-level-style-image")) levels[depth] = true;
    }
  }

  std::unordered_map<std::string, Style> _styles;
  std::unordered_map<std::string, ResolvedStyle> _resolved;
  std::unordered_map<std::string, std::unordered_map<int, bool>> _lists;
};

// Walks the body and sends it to the builder. _lineStart and _afterSpace live outside the
// recursion, so that white space collapses across the borders of spans and not just within one
// text node.
class BodyWalker {
 public:
  BodyWalker(Styles& styles, DocumentBuilder& out) : _styles(styles), _out(out) {}

  void block(const xmlNode* node) {
    if (inNamespace(node, kText)) {
      if (named(node, "p")) paragraph(node, styledHeading(node), "");
      else if (named(node, "h")) paragraph(node, headingLevel(node), "");
      else if (named(node, "list")) list(node, "", 1);
      else if (named(node, "section")) children(node);
    } else if (inNamespace(node, kTable)) {
      // Only counted: the cells are not walked, so their text does not come along.
      if (named(node, "table")) _out.leaveOut("tables");
    } else if (inNamespace(node, kDraw)) {
      _out.leaveOut("images");
    }
  }

 private:
  void children(const xmlNode* node) {
    for (const xmlNode* c = node->children; c; c = c->next) block(c);
  }

  // The element's own outline level goes before its style's. Since this is a heading in any case,
  // a missing level becomes 1, and a level of 8 becomes 6.
  int headingLevel(const xmlNode* h) {
    if (const char* level = attribute(h, kText, "outline-level"); level && *level) return std::clamp(std::atoi(level), 1, 6);
    return std::clamp(styledHeading(h), 1, 6);
  }

  // A paragraph in a heading's style is a heading, as its writer sees it.
  int styledHeading(const xmlNode* p) {
    const ResolvedStyle& style = _styles.resolve("paragraph", attribute(p, kText, "style-name"));
    // An outline level set in the style goes before the digit in its name; 0 means that the
    // paragraph is no heading.
    return std::min(style.outlineLevel ? style.outlineLevel : style.headingByName, 6);
  }

  void list(const xmlNode* node, std::string style, int depth) {
    // style is this call's own copy: nested lists without a style inherit it, and one that names
    // its own does not change the lists around it.
    if (const char* own = attribute(node, kText, "style-name")) style = own;
    for (const xmlNode* item = node->children; item; item = item->next) {
      if (!inNamespace(item, kText)) continue;
      const bool labelled = named(item, "list-item");
      if (!labelled && !named(item, "list-header")) continue;
      // A list header carries no label, so its paragraphs get an empty kind and are treated as
      // text outside a list.
      const char* kind = labelled ? _styles.listKind(style, depth) : "";
      for (const xmlNode* c = item->children; c; c = c->next) {
        if (!inNamespace(c, kText)) {
          block(c);
        } else if (named(c, "p")) {
          // Inside a labelled item the list wins over a heading style; in a list header the style
          // may still make a heading.
          paragraph(c, *kind ? 0 : styledHeading(c), kind);
        } else if (named(c, "h")) {
          paragraph(c, headingLevel(c), "");
        } else if (named(c, "list")) {
          list(c, style, depth + 1);
        } else {
          block(c);
        }
      }
    }
  }

  void paragraph(const xmlNode* p, int heading, const char* list) {
    const ResolvedStyle& style = _styles.resolve("paragraph", attribute(p, kText, "style-name"));
    // Comes before begin(), as the break after comes behind end(), so that a break falls between
    // paragraphs and not within one.
    if (style.breakBefore) _out.pageBreak();
    DocumentAttributes formats;
    if (!style.align.empty()) formats.emplace("align", style.align);
    if (!heading) {
      if (*list) formats.emplace("list", std::string(list));
      // A list item in a quotation's style stays a list item without the quote format.
      if (style.quote && !*list) formats.emplace("blockquote", true);
    }
    // A heading's or a quotation's look is its style's; a plain paragraph's style may make it bold
    // or italic throughout.
    const bool plain = !heading && !(style.quote && !*list);
    _out.begin(heading ? ImportedParagraph::Kind::kHeading : ImportedParagraph::Kind::kText, heading,
               std::move(formats),
               heading          ? DocumentBuilder::Role::kText
               : style.title    ? DocumentBuilder::Role::kTitle
               : style.subtitle ? DocumentBuilder::Role::kSubtitle
                                : DocumentBuilder::Role::kText);
    // _afterSpace may be left over from the paragraph before; it does no harm, since white space
    // is dropped at a line's start anyway and the first other character clears it.
    _lineStart = true;
    inlined(p, plain ? style.toggles : Toggles{});
    _out.end();
    if (style.breakAfter) _out.pageBreak();
  }

  // White space in the text itself is collapsed, and dropped at a line's start; spaces, tabs and
  // line breaks that count are elements of their own.
  void inlined(const xmlNode* node, const Toggles& toggles) {
    // Built at the first text that needs it and then shared by the node's other text, so elements
    // without text of their own cost nothing.
    std::optional<DocumentAttributes> formats;
    auto current = [&]() -> const DocumentAttributes& {
      if (!formats) formats = toggles.attributes();
      return *formats;
    };
    for (const xmlNode* c = node->children; c; c = c->next) {
      if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
        collapsed(SafeXml::chars(c->content), current());
        continue;
      }
      if (c->type != XML_ELEMENT_NODE) continue;
      if (inNamespace(c, kText)) {
        if (named(c, "span")) {
          // A copy, so that the span's formats end with the span and the text after it goes on
          // with the outer ones.
          Toggles inner = toggles;
          inner.over(_styles.resolve("text", attribute(c, kText, "style-name")).toggles);
          inlined(c, inner);
        } else if (named(c, "s")) {
          const char* count = attribute(c, kText, "c");
          // A missing count, or one below 1, stands for one space. The cap of 10000 keeps a huge
          // count in the file from filling memory.
          const int spaces = count && *count ? std::max(1, std::atoi(count)) : 1;
          _out.text(std::string(static_cast<size_t>(std::min(spaces, 10000)), ' '), current());
          // These spaces are literal, so white space right after them is not merged into them and
          // still yields one space.
          _lineStart = false;
          _afterSpace = false;
        } else if (named(c, "tab")) {
          _out.text("\t", current());
          _lineStart = false;
          _afterSpace = false;
        } else if (named(c, "line-break")) {
          _out.lineBreak();
          _lineStart = true;
        } else if (named(c, "note")) {
          // The children are not visited, so the note's text does not end up in the middle of the
          // sentence.
          _out.leaveOut("footnotes");
        } else if (named(c, "soft-page-break") || named(c, "tracked-changes") || named(c, "ruby-text") ||
                   named(c, "bookmark") || named(c, "bookmark-start") || named(c, "bookmark-end")) {
          // Nothing of the text.
        } else {
          inlined(c, toggles);  // links, fields and the like hold their text
        }
      } else if (inNamespace(c, kOffice)) {
        if (named(c, "annotation")) _out.leaveOut("comments");
      } else if (inNamespace(c, kDraw)) {
        _out.leaveOut("images");
      }
    }
  }

  // With "a  " in one text node and " b" in a span after it, the first call sends "a " and the
  // second only "b", since _afterSpace carries over: together "a b".
  void collapsed(const char* text, const DocumentAttributes& formats) {
    _buffer.clear();
    for (const char* at = text; *at; ++at) {
      const char c = *at;
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        if (!_lineStart && !_afterSpace) _buffer += ' ';
        _afterSpace = true;
      } else {
        _buffer += c;
        _lineStart = false;
        _afterSpace = false;
      }
    }
    _out.text(_buffer, formats);
  }

  Styles& _styles;
  DocumentBuilder& _out;
  // Kept between calls so that its memory is reused for each piece of text.
  std::string _buffer;
  bool _lineStart = true;
  bool _afterSpace = false;
};

const xmlNode* officeChild(const xmlNode* node, const char* local) { return SafeXml::child(node, kOffice, local); }

// The part is optional: a package without it, or without a title in it, gives an empty title.
std::string titleOf(ZipPackage& package, const std::string& shownName) {
  auto meta = package.read("meta.xml");
  if (!meta) return "";
  auto doc = SafeXml::parseXml(*meta, shownName);
  const xmlNode* title = SafeXml::child(officeChild(xmlDocGetRootElement(doc.get()), "meta"), kDublinCore, "title");
  return title ? SafeXml::textOf(title) : "";
}

}  // namespace

ImportedDocument OdtReader::read(const std::string& path, const std::string& shownName,
                                 const ImportProgress& progress, uint64_t maxInflated) {
  progress.step(0);
  ZipPackage package(path, shownName, maxInflated);
  const auto mimeType = package.read("mimetype");
  const std::string_view declared = mimeType ? std::string_view(*mimeType) : std::string_view();
  // Trailing spaces and line ends after the type are forgiven. A missing or blank type leaves
  // find_last_not_of at npos, which plus 1 wraps to 0, so the comparison is with empty text and
  // the file is refused.
  if (declared.substr(0, declared.find_last_not_of(" \r\n") + 1) != kMimeType || !package.has("content.xml"))
    throw ImportRefusedError(shownName + " is not an OpenDocument text.");
  const std::string bytes = package.require("content.xml");
  progress.step(0.1);
  auto doc = SafeXml::parseXml(bytes, shownName);
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!SafeXml::is(root, kOffice, "document-content"))
    throw ImportRefusedError(shownName + " is not an OpenDocument text.");

  Styles styles;
  // This XML document is freed at the end of the block, which works because Styles copies names
  // and values and keeps no pointer into it.
  if (auto part = package.read("styles.xml")) {
    auto stylesDoc = SafeXml::parseXml(*part, shownName);
    styles.read(officeChild(xmlDocGetRootElement(stylesDoc.get()), "styles"));
  }
  // Read second, so that an automatic style of the content replaces a shared one of the same
  // family and name.
  styles.read(officeChild(root, "automatic-styles"));
  std::string title = titleOf(package, shownName);
  progress.step(0.3);

  DocumentBuilder out;
  BodyWalker walker(styles, out);
  // The nodes walked belong to doc, which therefore has to live until the walk is over.
  walkBlocks(officeChild(officeChild(root, "body"), "text"), walker, progress);
  ImportedDocument document = out.finish(std::move(title), shownName);
  progress.step(1);
  return document;
}

}  // namespace plotloom
