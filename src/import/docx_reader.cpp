/*
 * Reads a Word package into an ImportedDocument. DocxReader::read first loads the styles and the
 * numbering, then lets a BodyWalker go through the children of the body in order. For each
 * paragraph the walker lays the paragraph's own properties over its resolved style, decides
 * between heading, list, quotation and plain text, and passes runs and breaks on to a
 * DocumentBuilder. Styles caches what it resolves, so it must be filled before the walk begins.
 * Tables, images, notes and comments are counted as left out, and elements the walker has no
 * branch for are skipped with their content.
 */
#include "import/docx_reader.hpp"

#include "import/document_builder.hpp"
#include "import/safe_xml.hpp"
#include "import/zip_package.hpp"

#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>

namespace plotloom {

namespace {

using Toggles = CharacterToggles;

// A document may use the transitional or the strict namespace; elements of both are treated alike.
constexpr const char* kWordMain = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kWordStrict = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr const char* kCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";
constexpr const char* kDublinCore = "http://purl.org/dc/elements/1.1/";
constexpr const char* kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// Compares the local name alone. Where the namespace matters, the caller checks it as well, as
// BodyWalker does with isWord().
bool named(const xmlNode* node, const char* local) { return std::strcmp(SafeXml::chars(node->name), local) == 0; }

// An attribute's value by its local name (WordprocessingML puts them all in its own namespace),
// or null; read in place, without a copy.
const char* attribute(const xmlNode* node, const char* local, const char* ns = nullptr) {
  for (const xmlAttr* a = node->properties; a; a = a->next) {
    if (std::strcmp(SafeXml::chars(a->name), local) != 0) continue;
    if (ns && (!a->ns || std::strcmp(SafeXml::chars(a->ns->href), ns) != 0)) continue;
    // An attribute that is present but empty gives "", which callers can tell from the null of a
    // missing one. The pointer leads into the parsed tree and is good only as long as that tree.
    return a->children && a->children->type == XML_TEXT_NODE ? SafeXml::chars(a->children->content) : "";
  }
  return nullptr;
}

// A toggle property such as <w:b/>: on unless its value says off.
bool isOn(const xmlNode* property) {
  const char* value = attribute(property, "val");
  // The bare element means on. "none" is among the off values for the sake of underline, whose
  // value is a line style: "single" is on, "none" is off.
  if (!value) return true;
  return std::strcmp(value, "0") != 0 && std::strcmp(value, "false") != 0 && std::strcmp(value, "off") != 0 &&
         std::strcmp(value, "none") != 0;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  // Works on single bytes; the cast to unsigned char is needed because std::tolower is undefined
  // for negative values, which the bytes of non-ASCII letters can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// What a paragraph's properties (its own or a style's) say that the import keeps.
struct ParagraphProperties {
  // An empty optional means that the properties say nothing about the matter, so an inherited
  // value stands; this is not the same as a value that switches something off.
  std::optional<int> outline;  // 0-based; 9 is body text
  std::optional<std::string> align;
  std::optional<bool> pageBreakBefore;
  std::optional<std::string> numId;
  int level = 0;  // the list level, with numId
  std::optional<bool> indentedLeft, indentedRight;
  // The id of the paragraph's style. over() does not carry it along, since it names where to
  // inherit from and is not itself inherited.
  std::string style;

  void over(const ParagraphProperties& other) {
    if (other.outline) outline = other.outline;
    if (other.align) align = other.align;
    if (other.pageBreakBefore) pageBreakBefore = other.pageBreakBefore;
    // List and level travel together: a level from one layer would mean nothing in the list of
    // another.
    if (other.numId) {
      numId = other.numId;
      level = other.level;
    }
    if (other.indentedLeft) indentedLeft = other.indentedLeft;
    if (other.indentedRight) indentedRight = other.indentedRight;
  }
};

// Reads the formats set directly in a run's or a style's properties. A format that is not
// mentioned stays unset, so that over() leaves the inherited one alone. The id of a character
// style goes to `style` when the caller asks for it; it is not resolved here.
Toggles togglesOf(const xmlNode* rPr, std::string* style = nullptr) {
  Toggles toggles;
  if (!rPr) return toggles;
  for (const xmlNode* p = rPr->children; p; p = p->next) {
    if (p->type != XML_ELEMENT_NODE) continue;
    if (named(p, "b")) toggles.bold = isOn(p);
    else if (named(p, "i")) toggles.italic = isOn(p);
    else if (named(p, "u")) toggles.underline = isOn(p);
    else if (named(p, "strike") || named(p, "dstrike")) toggles.strike = isOn(p);
    else if (style && named(p, "rStyle")) {
      if (const char* value = attribute(p, "val")) *style = value;
    }
  }
  return toggles;
}

// Works for a paragraph's own properties and for a style's. Null gives properties that say
// nothing, so the result can be laid over a style without a check.
ParagraphProperties propertiesOf(const xmlNode* pPr) {
  ParagraphProperties out;
  if (!pPr) return out;
  for (const xmlNode* p = pPr->children; p; p = p->next) {
    if (p->type != XML_ELEMENT_NODE) continue;
    const char* value = attribute(p, "val");
    if (named(p, "pStyle") && value) {
      out.style = value;
    } else if (named(p, "outlineLvl") && value) {
      out.outline = std::atoi(value);
    } else if (named(p, "jc") && value) {
      const std::string_view jc(value);
      // Other values, such as "left", are stored as "" and not left unset: that way a left-aligned
      // paragraph overrides a centred style, and paragraph() then writes no alignment at all.
      if (jc == "center") out.align = "center";
      else if (jc == "right" || jc == "end") out.align = "right";
      else if (jc == "both" || jc == "distribute") out.align = "justify";
      else out.align = "";
    } else if (named(p, "ind")) {
      // Only whether there is an indent is kept, not its size: "720" gives true, "0" gives false,
      // and that false overrides an indented style. Both spellings of each side are looked up.
      for (const char* side : {"left", "start"})
        if (const char* v = attribute(p, side)) out.indentedLeft = std::atoi(v) > 0;
      for (const char* side : {"right", "end"})
        if (const char* v = attribute(p, side)) out.indentedRight = std::atoi(v) > 0;
    } else if (named(p, "pageBreakBefore")) {
      out.pageBreakBefore = isOn(p);
    } else if (named(p, "numPr")) {
      for (const xmlNode* n = p->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        const char* v = attribute(n, "val");
        if (named(n, "numId") && v) out.numId = v;
        if (named(n, "ilvl") && v) out.level = std::atoi(v);
      }
      if (!out.numId) out.numId = "";  // a level alone: the style's list
    }
  }
  return out;
}

// A style of word/styles.xml, with what it inherits from the styles it is based on.
struct Style {
  std::string name;  // lowered
  std::string basedOn;
  Toggles toggles;
  ParagraphProperties paragraph;
};

// A style with its whole chain of base styles merged in. The flags come from the names along the
// chain, so a custom style based on "heading 2" is a heading of level 2 too.
struct ResolvedStyle {
  Toggles toggles;
  ParagraphProperties paragraph;
  int heading = 0;  // by the style's name ("heading 2"), when it has no outline level
  bool title = false;
  bool subtitle = false;
  bool quote = false;
};

// Looks up styles by id, for paragraphs and runs alike. resolve() keeps its results, so read() has
// to come first: a style asked for earlier would stay as it was resolved then.
class Styles {
 public:
  void read(const xmlNode* root) {
    for (const xmlNode* s = root->children; s; s = s->next) {
      if (s->type != XML_ELEMENT_NODE || !named(s, "style")) continue;
      const char* id = attribute(s, "styleId");
      if (!id) continue;
      Style style;
      for (const xmlNode* p = s->children; p; p = p->next) {
        if (p->type != XML_ELEMENT_NODE) continue;
        const char* value = attribute(p, "val");
        // Names are lowered here once, so that resolve() can compare them with plain lower-case
        // names.
        if (named(p, "name") && value) style.name = lowered(value);
        else if (named(p, "basedOn") && value) style.basedOn = value;
        else if (named(p, "rPr")) style.toggles = togglesOf(p);
        else if (named(p, "pPr")) style.paragraph = propertiesOf(p);
      }
      const char* type = attribute(s, "type");
      const char* isDefault = attribute(s, "default");
      // Remembers the style of paragraphs that name none. If several claim to be the default, the
      // last one holds.
      if (type && std::strcmp(type, "paragraph") == 0 && isDefault &&
          (std::strcmp(isDefault, "1") == 0 || std::strcmp(isDefault, "true") == 0))
        _default = id;
      // With a repeated id the first style is kept, as emplace() does not replace an entry.
      _styles.emplace(id, std::move(style));
    }
  }

  const std::string& defaultParagraph() const { return _default; }

  // An unknown or empty id gives a style that sets nothing. The reference stays valid while
  // further styles are resolved, because an unordered_map does not move its elements; paragraph()
  // relies on that, holding its style while run() resolves others.
  const ResolvedStyle& resolve(const std::string& id) {
    if (auto found = _resolved.find(id); found != _resolved.end()) return found->second;
    // From the root of the chain to the style itself; a loop in a damaged file ends the chain.
    std::vector<const Style*> chain;
    // The limit of 32 is what ends a loop: two styles based on each other would take turns in the
    // chain until it is full.
    for (std::string at = id; !at.empty() && chain.size() < 32;) {
      auto found = _styles.find(at);
      if (found == _styles.end()) break;
      chain.push_back(&found->second);
      at = found->second.basedOn;
    }
    ResolvedStyle resolved;
    // The base comes first and the style itself last, so the nearer setting wins: a bold base
    // under a style with bold off gives bold off.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const Style& style = **it;
      resolved.toggles.over(style.toggles);
      resolved.paragraph.over(style.paragraph);
      const std::string& name = style.name;
      // The length check lets a single digit through: "heading 2" has 9 characters and gives 2,
      // while "heading 10" has 10 and does not match.
      if (name.size() == 9 && name.starts_with("heading ") && name[8] >= '1' && name[8] <= '9') resolved.heading = name[8] - '0';
      if (name == "title") resolved.title = true;
      if (name == "subtitle") resolved.subtitle = true;
      if (name == "quote" || name == "intense quote" || name == "block text" || name == "quotations") resolved.quote = true;
    }
    return _resolved.emplace(id, std::move(resolved)).first->second;
  }

 private:
  std::unordered_map<std::string, Style> _styles;
  std::unordered_map<std::string, ResolvedStyle> _resolved;
  std::string _default;
};

// word/numbering.xml: which lists are bullets and which are numbered, by list and level.
class Numbering {
 public:
  // A list points to an abstract definition, and that one holds the levels. The pointers are
  // collected first and followed after the loop, so the order of the two kinds of element in the
  // part does not matter.
  void read(const xmlNode* root) {
    std::map<std::string, std::map<int, bool>> abstract;  // abstractNumId → level → bullet
    for (const xmlNode* n = root->children; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      if (named(n, "abstractNum")) {
        const char* id = attribute(n, "abstractNumId");
        if (!id) continue;
        auto& levels = abstract[id];
        for (const xmlNode* l = n->children; l; l = l->next) {
          if (l->type != XML_ELEMENT_NODE || !named(l, "lvl")) continue;
          const char* level = attribute(l, "ilvl");
          for (const xmlNode* f = l->children; f; f = f->next)
            if (f->type == XML_ELEMENT_NODE && named(f, "numFmt"))
              if (const char* format = attribute(f, "val"))
                levels[level ? std::atoi(level) : 0] = std::strcmp(format, "bullet") == 0;
        }
      } else if (named(n, "num")) {
        const char* id = attribute(n, "numId");
        // A list without an id is passed over by the loop condition.
        for (const xmlNode* a = n->children; id && a; a = a->next)
          if (a->type == XML_ELEMENT_NODE && named(a, "abstractNumId"))
            if (const char* value = attribute(a, "val")) _abstractOf[id] = value;
      }
    }
    for (const auto& [num, abstractId] : _abstractOf)
      if (auto found = abstract.find(abstractId); found != abstract.end()) _levels[num] = found->second;
  }

  // "bullet", "ordered", or "" for no list (the list "0" means none).
  const char* kindOf(const std::string& numId, int level) const {
    if (numId.empty() || numId == "0") return "";
    auto found = _levels.find(numId);
    // An unknown list still makes its paragraphs list items, as bullets. In a known list a missing
    // level takes the kind of level 0: with level 0 ordered and level 1 a bullet, level 3 is
    // ordered.
    if (found == _levels.end()) return "bullet";
    auto at = found->second.find(level);
    if (at == found->second.end()) at = found->second.find(0);
    if (at == found->second.end()) return "bullet";
    return at->second ? "bullet" : "ordered";
  }

 private:
  std::map<std::string, std::string> _abstractOf;
  std::map<std::string, std::map<int, bool>> _levels;
};

// Turns the XML of the body into calls on the DocumentBuilder: block() for what stands between
// paragraphs, inlined() for what stands inside them, run() and runContent() for the text. It keeps
// references and a pointer into the tree, so the styles, the numbering, the builder and the parsed
// document must outlive it.
class BodyWalker {
 public:
  BodyWalker(Styles& styles, const Numbering& numbering, DocumentBuilder& out)
      : _styles(styles), _numbering(numbering), _out(out) {}

  void block(const xmlNode* node) {
    if (!isWord(node)) {
      if (isCompatibility(node)) alternative(node, [this](const xmlNode* n) { block(n); });
      return;
    }
    if (named(node, "p")) {
      paragraph(node);
    } else if (named(node, "tbl")) {
      _out.leaveOut("tables");
    } else if (named(node, "sdt")) {
      if (const xmlNode* content = wordChild(node, "sdtContent"))
        for (const xmlNode* c = content->children; c; c = c->next) block(c);
    } else if (named(node, "customXml") || named(node, "ins") || named(node, "moveTo")) {
      // Wrappers are looked through, inserted and moved-in text included. Deleted or moved-away
      // text has other element names, finds no branch and is left out.
      for (const xmlNode* c = node->children; c; c = c->next) block(c);
    }
  }

 private:
  bool isWord(const xmlNode* node) {
    if (node->type != XML_ELEMENT_NODE || !node->ns) return false;
    // Elements under one namespace declaration normally share its xmlNs, so comparing pointers
    // spares most string comparisons. A document with several declarations still works: on a
    // different pointer the address is compared and the new one remembered.
    if (node->ns == _wordNs) return true;
    const char* href = SafeXml::chars(node->ns->href);
    if (std::strcmp(href, kWordMain) != 0 && std::strcmp(href, kWordStrict) != 0) return false;
    _wordNs = node->ns;
    return true;
  }
  static bool isCompatibility(const xmlNode* node) {
    return node->type == XML_ELEMENT_NODE && node->ns && std::strcmp(SafeXml::chars(node->ns->href), kCompatibility) == 0 &&
           named(node, "AlternateContent");
  }
  const xmlNode* wordChild(const xmlNode* node, const char* local) {
    for (const xmlNode* c = node->children; c; c = c->next)
      if (isWord(c) && named(c, local)) return c;
    return nullptr;
  }
  // Markup compatibility: the first choice stands for the whole (the others say the same).
  template <typename Each>
  static void alternative(const xmlNode* node, Each each) {
    for (const xmlNode* c = node->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      for (const xmlNode* inner = c->children; inner; inner = inner->next) each(inner);
      // Returns after the first element child; going on would bring the same content in again from
      // the alternatives.
      return;
    }
  }

  void paragraph(const xmlNode* p) {
    const xmlNode* pPr = wordChild(p, "pPr");
    const ParagraphProperties own = propertiesOf(pPr);
    // With neither a style of its own nor a default, the id is empty and resolves to a style that
    // sets nothing.
    const ResolvedStyle& style = _styles.resolve(own.style.empty() ? _styles.defaultParagraph() : own.style);
    ParagraphProperties properties = style.paragraph;
    properties.over(own);
    // An empty list id marks a level given without a list. over() has just put that empty id in
    // place of the style's, so the style's list is set again here, with the paragraph's level.
    if (own.numId && own.numId->empty() && style.paragraph.numId) {
      properties.numId = style.paragraph.numId;  // a level given for the style's own list
      properties.level = own.level;
    }

    int heading = 0;
    if (properties.outline) {
      // An outline level outranks the style's name. Level 1 gives heading 2; level 9 gives no
      // heading, even in a style named "heading 2".
      if (*properties.outline >= 0 && *properties.outline < 9) heading = *properties.outline + 1;
    } else if (style.heading) {
      heading = style.heading;
    } else if (style.title) {
      heading = 1;
    }
    // Deeper levels are folded into the sixth: outline 7 gives heading 8, which becomes 6.
    heading = std::min(heading, 6);

    // Must come before begin(). With the paragraph already open, an empty one would count as the
    // rest after a break and end() would drop it.
    if (properties.pageBreakBefore.value_or(false)) _out.pageBreak();
    DocumentAttributes formats;
    if (properties.align && !properties.align->empty()) formats.emplace("align", *properties.align);
    const char* list = properties.numId ? _numbering.kindOf(*properties.numId, properties.level) : "";
    // Indented on both sides, as word processors set a block quotation.
    const bool quote = !heading && !*list &&
                       (style.quote || (properties.indentedLeft.value_or(false) && properties.indentedRight.value_or(false)));
    // A heading wins over a list, so numbered chapter titles come in as headings and not as list
    // items.
    if (!heading && *list) formats.emplace("list", std::string(list));
    if (quote) formats.emplace("blockquote", true);
    // A heading's or a quotation's look is its style's: a plain paragraph's style may make it bold
    // or italic throughout, a quotation's formats on its paragraph mark are the quotation's look,
    // spread over its runs by the program that wrote it.
    const Toggles base = heading || quote ? Toggles{} : style.toggles;
    // Set anew for each paragraph before its runs are read, since run() takes these formats away
    // again. If the mark of a quotation is italic, its runs lose their italic.
    _look = quote ? togglesOf(pPr ? wordChild(pPr, "rPr") : nullptr) : Toggles{};
    _out.begin(heading ? ImportedParagraph::Kind::kHeading : ImportedParagraph::Kind::kText, heading,
               std::move(formats),
               style.title      ? DocumentBuilder::Role::kTitle
               : style.subtitle ? DocumentBuilder::Role::kSubtitle
                                : DocumentBuilder::Role::kText);
    for (const xmlNode* c = p->children; c; c = c->next) inlined(c, base);
    // The paragraph is ended before the section is looked at, so that the section's break lands
    // after its text.
    _out.end();

    // A section that starts on a new page.
    if (const xmlNode* section = pPr ? wordChild(pPr, "sectPr") : nullptr) {
      const xmlNode* type = wordChild(section, "type");
      const char* value = type ? attribute(type, "val") : nullptr;
      // A section without a type counts as starting a new page; only "continuous" prevents the
      // break.
      if (!value || std::strcmp(value, "continuous") != 0) _out.pageBreak();
    }
  }

  // Goes through links, fields, insertions and content controls to the runs inside them, at
  // whatever depth, handing the paragraph's base formats down unchanged. What has no branch here
  // is dropped with its text.
  void inlined(const xmlNode* node, const Toggles& base) {
    if (!isWord(node)) {
      if (isCompatibility(node)) alternative(node, [&](const xmlNode* n) { inlined(n, base); });
      return;
    }
    if (named(node, "r")) {
      run(node, base);
    } else if (named(node, "hyperlink") || named(node, "smartTag") || named(node, "ins") || named(node, "moveTo") ||
               named(node, "fldSimple") || named(node, "customXml") || named(node, "dir") || named(node, "bdo")) {
      for (const xmlNode* c = node->children; c; c = c->next) inlined(c, base);
    } else if (named(node, "sdt")) {
      if (const xmlNode* content = wordChild(node, "sdtContent"))
        for (const xmlNode* c = content->children; c; c = c->next) inlined(c, base);
    }
  }

  void run(const xmlNode* r, const Toggles& base) {
    Toggles toggles = base;
    std::string style;
    const xmlNode* rPr = wordChild(r, "rPr");
    // One pass yields both the run's own formats and the id of its character style; the style is
    // then laid on first, so the run's own settings win. Bold from the base with bold off on the
    // run gives plain text.
    const Toggles own = togglesOf(rPr, &style);
    if (!style.empty()) toggles.over(_styles.resolve(style).toggles);
    toggles.over(own);
    // Comes after the layers are merged, so a format that belongs to the quotation's look is
    // removed wherever it came from, the run itself included.
    if (_look.bold.value_or(false)) toggles.bold = false;
    if (_look.italic.value_or(false)) toggles.italic = false;
    if (_look.underline.value_or(false)) toggles.underline = false;
    if (_look.strike.value_or(false)) toggles.strike = false;
    const DocumentAttributes formats = toggles.attributes();
    for (const xmlNode* c = r->children; c; c = c->next) runContent(c, formats);
  }

  void runContent(const xmlNode* c, const DocumentAttributes& formats) {
    if (!isWord(c)) {
      if (isCompatibility(c)) alternative(c, [&](const xmlNode* n) { runContent(n, formats); });
      return;
    }
    const char* name = SafeXml::chars(c->name);
    // The first letter settles the frequent names without trying the whole row of comparisons
    // below. A new element whose name begins with "t" or "b" needs its branch inside these cases,
    // as both return.
    switch (name[0]) {
      case 't':
        if (named(c, "t")) text(c, formats);
        else if (named(c, "tab")) _out.text("\t", formats);
        return;
      case 'b':
        if (named(c, "br")) {
          const char* type = attribute(c, "type");
          // A page break splits the paragraph, a column break is ignored, and any other type, or
          // none, is a line break.
          if (type && std::strcmp(type, "page") == 0) _out.pageBreak();
          else if (!type || std::strcmp(type, "column") != 0) _out.lineBreak();
        }
        return;
      default: break;
    }
    // Special hyphens become their Unicode characters within the text. Pictures, notes and
    // comments leave just a count in the document, one for each element met.
    if (named(c, "cr")) _out.lineBreak();
    else if (named(c, "ptab")) _out.text("\t", formats);
    else if (named(c, "noBreakHyphen")) _out.text("\u2011", formats);
    else if (named(c, "softHyphen")) _out.text("\u00ad", formats);
    else if (named(c, "drawing") || named(c, "pict") || named(c, "object")) _out.leaveOut("images");
    else if (named(c, "footnoteReference") || named(c, "endnoteReference")) _out.leaveOut("footnotes");
    else if (named(c, "commentReference")) _out.leaveOut("comments");
  }

  // The text as it stands when its white space is to be kept; else without white space at its
  // ends, as word processors read it.
  void text(const xmlNode* t, const DocumentAttributes& formats) {
    // The namespace is given so that an attribute called "space" from elsewhere is not mistaken
    // for xml:space.
    const char* space = attribute(t, "space", kXmlNamespace);
    const bool keep = space && std::strcmp(space, "preserve") == 0;
    for (const xmlNode* c = t->children; c; c = c->next) {
      if (c->type != XML_TEXT_NODE && c->type != XML_CDATA_SECTION_NODE) continue;
      std::string_view value(SafeXml::chars(c->content));
      if (!keep) {
        // Without "preserve", " and " becomes "and", and a piece of nothing but white space is
        // skipped.
        const size_t first = value.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos) continue;
        value = value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
      }
      _out.text(value, formats);
    }
  }

  // Not const, unlike the numbering: resolve() adds to its cache during the walk.
  Styles& _styles;
  const Numbering& _numbering;
  DocumentBuilder& _out;
  // The namespace declaration last recognised by isWord(); null until the first Word element is
  // met.
  const xmlNs* _wordNs = nullptr;
  Toggles _look;  // what the open paragraph's look makes of every run
};

// A package without core properties, or without a title in them, gives "", and finish() then falls
// back on a leading title paragraph.
std::string titleOf(ZipPackage& package, const std::string& shownName) {
  auto core = package.read("docProps/core.xml");
  if (!core) return "";
  auto doc = SafeXml::parseXml(*core, shownName);
  const xmlNode* title = SafeXml::child(xmlDocGetRootElement(doc.get()), kDublinCore, "title");
  return title ? SafeXml::textOf(title) : "";
}

}  // namespace

// Progress goes to 0.1 once the main part is unpacked and to 0.3 once the other parts are read;
// walkBlocks() covers the rest. Styles and numbering are optional: without them paragraphs come in
// with their own properties alone.
ImportedDocument DocxReader::read(const std::string& path, const std::string& shownName,
                                  const ImportProgress& progress, uint64_t maxInflated) {
  progress.step(0);
  ZipPackage package(path, shownName, maxInflated);
  // Checked before anything is unpacked, so that another kind of zip file is refused with a
  // message that names it.
  if (!package.has("[Content_Types].xml") || !package.has("word/document.xml"))
    throw ImportRefusedError(shownName + " is not a Word document.");
  const std::string bytes = package.require("word/document.xml");
  progress.step(0.1);
  auto doc = SafeXml::parseXml(bytes, shownName);
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!SafeXml::is(root, kWordMain, "document") && !SafeXml::is(root, kWordStrict, "document"))
    throw ImportRefusedError(shownName + " is not a Word document.");

  Styles styles;
  if (auto part = package.read("word/styles.xml")) {
    // This tree is freed at the end of the block. That works because Styles copies names, ids and
    // properties into its own strings; the numbering below does the same.
    auto stylesDoc = SafeXml::parseXml(*part, shownName);
    styles.read(xmlDocGetRootElement(stylesDoc.get()));
  }
  Numbering numbering;
  if (auto part = package.read("word/numbering.xml")) {
    auto numberingDoc = SafeXml::parseXml(*part, shownName);
    numbering.read(xmlDocGetRootElement(numberingDoc.get()));
  }
  std::string title = titleOf(package, shownName);
  progress.step(0.3);

  const xmlNode* body = nullptr;
  // If there is no body, walkBlocks() does nothing with the null and finish() refuses the file as
  // having no text.
  for (const xmlNode* c = root->children; c && !body; c = c->next)
    if (c->type == XML_ELEMENT_NODE && named(c, "body")) body = c;
  DocumentBuilder out;
  BodyWalker walker(styles, numbering, out);
  walkBlocks(body, walker, progress);
  ImportedDocument document = out.finish(std::move(title), shownName);
  progress.step(1);
  return document;
}

}  // namespace plotloom
