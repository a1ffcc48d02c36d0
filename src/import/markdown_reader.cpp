// MarkdownReader: a Markdown manuscript read for importing, through cmark.
#include "import/markdown_reader.hpp"

#include "core/text.hpp"
#include "import/text_reader.hpp"

#include <cmark.h>
#include <glib.h>

#include <memory>
#include <vector>

namespace plotloom {

namespace {

struct NodeFree {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct IterFree {
  void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

// The title of a YAML front matter block ("---" … "---" or "...") at the very start, and the
// text after the block; the whole text and no title when there is none.
std::pair<std::string, std::string_view> frontMatter(std::string_view text) {
  // The index of the newline that ends the line, or the text's size for a last line without one.
  // Callers add 1 to reach the next line, so the result of that may lie one past the end.
  auto lineEnd = [&](size_t from) {
    size_t end = text.find('\n', from);
    return end == std::string_view::npos ? text.size() : end;
  };
  auto lineAt = [&](size_t from) {
    std::string_view line = text.substr(from, lineEnd(from) - from);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
  };
  if (lineAt(0) != "---") return {"", text};
  std::string title;
  // In "---\ntitle: A\n---\nText" the first line ends at 3, the title line starts at 4 and ends at
  // 12, the closing line ends at 16, and the text handed back begins at 17.
  for (size_t at = lineEnd(0) + 1; at < text.size(); at = lineEnd(at) + 1) {
    const std::string_view line = lineAt(at);
    // A closing line without a newline makes lineEnd(at) + 1 one more than the size, where substr
    // would throw; the min turns that into an empty rest.
    if (line == "---" || line == "...") return {title, text.substr(std::min(text.size(), lineEnd(at) + 1))};
    if (line.starts_with("title:")) {
      std::string_view value = trimWhiteSpace(line.substr(6));
      // The size test keeps a lone quote mark from counting as both the opening and the closing
      // one.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      title = std::string(value);
    }
  }
  return {"", text};  // never closed: no front matter, only a thematic break
}

// cmark's core knows no strikethrough and joins what an escape splits, so the "~~" that mark
// it are found in the source: each (not escaped, not a code fence) becomes this character, which
// the walk turns back into "~~" wherever it is not a mark.
constexpr std::string_view kTildes = "\uFDD0";

std::string markTildes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool lineStart = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (lineStart) {
      // A fence of tildes ("~~~") opens or closes code, whatever its indent.
      const size_t end = std::min(text.find('\n', i), text.size());
      const size_t first = text.find_first_not_of(' ', i);
      if (first < end && text.substr(first).starts_with("~~~")) {
        out += text.substr(i, end - i);
        // Stops on the fence line's last character, so that the loop's ++i lands on the newline,
        // which is copied the ordinary way and sets lineStart again.
        i = end - 1;
        lineStart = false;
        continue;
      }
    }
    lineStart = c == '\n';
    // A backslash and the byte after it are copied as a pair. In "\~~x" that uses up the first
    // tilde, the second stands alone and no mark is made; in "\\~~x" the backslashes pair off and
    // the tildes do become a mark.
    if (c == '\\' && i + 1 < text.size()) {
      out += c;
      out += text[++i];
      lineStart = text[i] == '\n';
    } else if (c == '~' && i + 1 < text.size() && text[i + 1] == '~') {
      out += kTildes;
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// The text with its marks back as "~~".
std::string unmarked(std::string_view text) {
  std::string out;
  for (size_t at; (at = text.find(kTildes)) != std::string_view::npos; text.remove_prefix(at + kTildes.size())) {
    out += text.substr(0, at);
    out += "~~";
  }
  out += text;
  return out;
}

// One paragraph being read: its runs, each with whether "~~" struck it, so that an unmatched
// "~~" can be taken back as text.
struct PendingRun {
  std::string text;
  DocumentAttributes attributes;
  // False where an HTML tag strikes the run too, so that taking back an unmatched "~~" leaves the
  // tag's strike in place.
  bool tildeStruck = false;
  bool marker = false;  // a "~~" that switched striking
};

// Takes the events of cmark's iterator in document order. Containers raise a counter or push onto
// a stack when entered and undo it on exit; leaf nodes such as text, code and thematic breaks are
// only ever entered, so enter() deals with them whole. Text gathers in _runs between begin() and
// finish(), which appends the paragraph.
class Walker {
 public:
  explicit Walker(ImportedDocument& document) : _document(document) {}

  void enter(cmark_node* node) {
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_BLOCK_QUOTE: ++_quotes; break;
      case CMARK_NODE_LIST:
        _lists.push_back(cmark_node_get_list_type(node) == CMARK_ORDERED_LIST ? "ordered" : "bullet");
        break;
      case CMARK_NODE_PARAGRAPH: begin(ImportedParagraph::Kind::kText, 0); break;
      case CMARK_NODE_HEADING: begin(ImportedParagraph::Kind::kHeading, cmark_node_get_heading_level(node)); break;
      case CMARK_NODE_THEMATIC_BREAK: separator("* * *"); break;
      case CMARK_NODE_CODE_BLOCK:
      case CMARK_NODE_HTML_BLOCK: literalLines(node); break;
      case CMARK_NODE_EMPH: ++_italic; break;
      case CMARK_NODE_STRONG: ++_bold; break;
      case CMARK_NODE_IMAGE:
        // An image's description arrives as child nodes, which may hold further images: only the
        // outermost is counted, and add() drops text while _images is above 0.
        if (_images++ == 0) ++_document.leftOut.counts["images"];
        break;
      case CMARK_NODE_TEXT: text(cmark_node_get_literal(node)); break;
      case CMARK_NODE_CODE: add(unmarked(cmark_node_get_literal(node)), true); break;
      case CMARK_NODE_SOFTBREAK: add(" "); break;
      case CMARK_NODE_LINEBREAK: lineBreak(); break;
      case CMARK_NODE_HTML_INLINE: htmlInline(cmark_node_get_literal(node)); break;
      default: break;
    }
  }

  void exit(cmark_node* node) {
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_BLOCK_QUOTE: --_quotes; break;
      case CMARK_NODE_LIST: _lists.pop_back(); break;
      case CMARK_NODE_PARAGRAPH:
      case CMARK_NODE_HEADING: finish(); break;
      case CMARK_NODE_EMPH: --_italic; break;
      case CMARK_NODE_STRONG: --_bold; break;
      case CMARK_NODE_IMAGE: --_images; break;
      default: break;
    }
  }

 private:
  DocumentAttributes paragraphFormats() const {
    DocumentAttributes formats;
    if (!_lists.empty()) formats["list"] = std::string(_lists.back());
    if (_quotes > 0) formats["blockquote"] = true;
    return formats;
  }

  void begin(ImportedParagraph::Kind kind, int level) {
    _open = true;
    _kind = kind;
    _level = level;
    _runs.clear();
    _tilde = false;
  }

  // Markdown emphasis and HTML tags are counted apart, so a closing </b> cannot end what "**"
  // opened.
  DocumentAttributes characterFormats(bool code) const {
    DocumentAttributes formats;
    if (_bold > 0 || _htmlBold > 0) formats["bold"] = true;
    if (_italic > 0 || _htmlItalic > 0) formats["italic"] = true;
    if (_htmlUnderline > 0) formats["underline"] = true;
    if (_tilde || _htmlStrike > 0) formats["strike"] = true;
    if (code) formats["code"] = true;
    return formats;
  }

  void add(std::string_view text, bool code = false) {
    if (!_open || _images > 0 || text.empty()) return;
    _runs.push_back(PendingRun{std::string(text), characterFormats(code), _tilde && _htmlStrike == 0, false});
  }

  // Plain text, where "~~" switches striking on and off.
  void text(std::string_view text) {
    // "a~~b~~c" becomes the runs "a", a marker, "b" struck, a marker and "c". Markers stay among
    // the runs until finish() knows whether their number is even.
    for (size_t at; (at = text.find(kTildes)) != std::string_view::npos; text.remove_prefix(at + kTildes.size())) {
      add(text.substr(0, at));
      if (_open && _images == 0) _runs.push_back(PendingRun{"~~", {}, false, true});
      _tilde = !_tilde;
    }
    add(text);
  }

  // The letters after "<" or "</" are compared as a whole name, so <span> is not taken for <s>,
  // and <br/> reads as "br". Other tags come along as text, while comments are dropped.
  void htmlInline(std::string_view tag) {
    std::string name;
    const bool closing = tag.size() > 2 && tag[1] == '/';
    for (size_t i = closing ? 2 : 1; i < tag.size() && g_ascii_isalpha(tag[i]); ++i)
      name += g_ascii_tolower(tag[i]);
    // A closing tag without an opening one leaves the count at 0; below that, it would cancel the
    // next opening tag.
    auto count = [&](int& counter) { counter = closing ? std::max(0, counter - 1) : counter + 1; };
    if (name == "u" || name == "ins") count(_htmlUnderline);
    else if (name == "s" || name == "del" || name == "strike") count(_htmlStrike);
    else if (name == "b" || name == "strong") count(_htmlBold);
    else if (name == "i" || name == "em") count(_htmlItalic);
    else if (name == "br" && !closing) lineBreak();
    else if (!tag.starts_with("<!--")) add(unmarked(tag));
  }

  // A hard line break: the editor knows only line ends, so the paragraph ends there and one
  // with the same formats goes on.
  void lineBreak() {
    // Emphasis runs on across the break because begin() leaves its counters alone, but begin()
    // clears _tilde, which is therefore put back. A break between the words of a level 2 heading
    // gives two level 2 headings.
    if (!_open) return;
    const auto kind = _kind;
    const int level = _level;
    const bool tilde = _tilde;
    finish();
    begin(kind, level);
    _tilde = tilde;
  }

  void separator(std::string text) {
    ImportedParagraph paragraph;
    paragraph.runs.push_back(DocumentOperation{std::move(text), {}});
    _document.paragraphs.push_back(std::move(paragraph));
  }

  void literalLines(cmark_node* node) {
    const std::string_view literal = cmark_node_get_literal(node) ? cmark_node_get_literal(node) : "";
    if (cmark_node_get_type(node) == CMARK_NODE_HTML_BLOCK && literal.starts_with("<!--")) return;
    // Tildes inside code and HTML blocks were marked along with the rest of the source, so they
    // are turned back before the lines are split. Each line then carries the list and quote
    // formats around the block.
    for (const auto& line : nonBlankLines(unmarked(literal))) {
      ImportedParagraph paragraph;
      paragraph.runs.push_back(DocumentOperation{line, {}});
      paragraph.paragraph = paragraphFormats();
      _document.paragraphs.push_back(std::move(paragraph));
    }
  }

  void finish() {
    if (!_open) return;
    _open = false;
    // An odd "~~" struck nothing: it is text, and what followed it is not struck by it.
    size_t markers = 0;
    for (const auto& run : _runs) markers += run.marker;
    // In "a~~b~~c~~d" the third marker has no partner: it turns into text and "d" loses its
    // strike, while "b" keeps it. An odd count means at least one marker, so the backward search
    // ends.
    if (markers % 2 == 1) {
      size_t last = _runs.size();
      while (!_runs[--last].marker) {
      }
      _runs[last].marker = false;
      for (size_t i = last + 1; i < _runs.size(); ++i)
        if (_runs[i].tildeStruck) _runs[i].attributes.erase("strike");
    }
    ImportedParagraph paragraph;
    paragraph.kind = _kind;
    paragraph.level = _level;
    paragraph.paragraph = paragraphFormats();
    for (auto& run : _runs) {
      if (run.marker) continue;
      if (!paragraph.runs.empty() && paragraph.runs.back().attributes == run.attributes)
        std::get<std::string>(paragraph.runs.back().insert) += run.text;
      else
        paragraph.runs.push_back(DocumentOperation{std::move(run.text), std::move(run.attributes)});
    }
    _runs.clear();
    if (_kind == ImportedParagraph::Kind::kHeading && trimWhiteSpace(paragraph.text()).empty()) {
      // "#" alone is a scene separator in a manuscript, not a heading without words.
      separator("#");
      return;
    }
    _document.paragraphs.push_back(std::move(paragraph));
  }

  ImportedDocument& _document;
  int _quotes = 0;
  std::vector<const char*> _lists;
  bool _open = false;
  ImportedParagraph::Kind _kind = ImportedParagraph::Kind::kText;
  int _level = 0;
  std::vector<PendingRun> _runs;
  bool _tilde = false;
  // Depths rather than flags, so that leaving an inner emphasis does not end the one around it.
  int _bold = 0, _italic = 0, _images = 0;
  int _htmlBold = 0, _htmlItalic = 0, _htmlUnderline = 0, _htmlStrike = 0;
};

}  // namespace

ImportedDocument MarkdownReader::parse(std::string_view text, const ImportProgress& progress) {
  ImportedDocument document;
  // Taken off before cmark sees the text: it would read the opening "---" as a thematic break and
  // a title line right above the closing "---" as a heading.
  auto [title, rest] = frontMatter(text);
  document.title = std::move(title);
  const std::string body = markTildes(rest);
  std::unique_ptr<cmark_node, NodeFree> root(cmark_parse_document(body.data(), body.size(), CMARK_OPT_DEFAULT));
  if (!root) throw ImportRefusedError("The Markdown could not be read.");
  // The parse is a single call that hears of no cancel. It takes the first half of the bar, and a
  // cancel made during it takes effect here.
  progress.step(0.5);
  std::unique_ptr<cmark_iter, IterFree> iter(cmark_iter_new(root.get()));
  Walker walker(document);
  size_t blocks = 0;
  const size_t total = [&] {
    size_t count = 0;
    for (cmark_node* child = cmark_node_first_child(root.get()); child; child = cmark_node_next(child)) ++count;
    return std::max<size_t>(count, 1);
  }();
  for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    if (event == CMARK_EVENT_ENTER) {
      walker.enter(node);
    } else {
      walker.exit(node);
    }
    // Top-level code blocks and thematic breaks send no exit event, so blocks stays at or below
    // total and the fraction never passes 1. With 1024 blocks, the 256th to end reports 0.5 + 0.5
    // * 0.25 = 0.625.
    if (event == CMARK_EVENT_EXIT && cmark_node_parent(node) == root.get() && ++blocks % 256 == 0)
      progress.step(0.5 + 0.5 * static_cast<double>(blocks) / static_cast<double>(total));
  }
  progress.step(1);
  return document;
}

ImportedDocument MarkdownReader::read(const std::string& path, const std::string& shownName,
                                      const ImportProgress& progress) {
  const std::string text =
      TextReader::decode(TextReader::readBytes(path, shownName), shownName + " is not a Markdown file.");
  progress.check();
  return parse(text, progress);
}

}  // namespace plotloom
