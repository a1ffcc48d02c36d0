/*
 * Turns the bytes of an RTF file into paragraphs of formatted runs, and tallies in ImportLeftOut
 * the pictures, tables, notes and comments it drops. The entry point at the end checks the size
 * and hands the bytes to a single-use parser, whose loop splits them into braces, control words,
 * control symbols and plain text. Braces push and pop a stack of group states, and the state on
 * top decides whether text is kept and how it is formatted. Bytes in a code page collect in a
 * buffer that must be flushed before the state, the code page or the output changes, or they would
 * be decoded or formatted by the wrong rules.
 */
#include "import/rtf_reader.hpp"

#include "core/text.hpp"
#include "import/import_refused_error.hpp"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unordered_map>

namespace plotloom {

namespace {

// Decides where text() sends what it gets: into the paragraph's runs, into _listText, or nowhere.
// Once a group is kSkipped nothing inside it turns it back; only its closing brace brings the
// enclosing destination back.
enum class Destination {
  kText,      // body text
  kListText,  // the bullet or number in front of a list item
  kSkipped,   // anything else: tables of fonts and colours, pictures, footnotes, instructions
};

// What a group holds and its nested groups inherit; "}" restores the enclosing group's.
struct GroupState {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool hidden = false;
  int unicodeSkip = 1;  // the fallback characters that follow each \u
  Destination destination = Destination::kText;
  // Whether pictures, footnotes and annotations met here are counted: not inside another
  // program's alternative rendering of a picture, nor inside tables of fonts and the like.
  bool counted = true;
  std::string align;  // "" for left
  // Set by \intbl and cleared by \pard; endParagraph() uses it to tell when a table is over.
  bool inTable = false;
  bool attachment = false;  // this group is an attached picture; not inherited
};

// What the parser does for a control word. Several spellings may share one value, so the switches
// in controlWord() stay short.
enum class Word {
  kParagraph,
  kSection,
  kLineBreak,
  kPageBreak,
  kTab,
  kResetParagraph,
  kResetCharacter,
  kBold,
  kItalic,
  kUnderline,
  kUnderlineNone,
  kStrike,
  kHidden,
  kAlignLeft,
  kAlignCenter,
  kAlignRight,
  kAlignJustify,
  kUnicode,
  kUnicodeSkip,
  kCodePage,
  kMac,
  kPc,
  kPca,
  kBinary,
  kRowStart,
  kInTable,
  kCell,
  kPicture,
  kAttachment,
  kFootnote,
  kAnnotation,
  kSkip,         // a destination without body text
  kAlternative,  // a destination repeating, for other readers, what another one holds
  kHolder,       // a destination without body text that may hold a picture
  kListText,
  kCharacter,  // a named character
};

// Only kCharacter entries carry text; for the other words the pointer is null and must not be
// passed to text().
struct WordEntry {
  Word word;
  const char* text = nullptr;  // kCharacter: its UTF-8
};

// Destinations that hold no body text: tables, document information, instructions, headers.
constexpr const char* kSkippedDestinations[] = {
    "fonttbl", "colortbl", "stylesheet", "info", "listtable", "listoverridetable", "revtbl", "rsidtbl",
    "generator", "filetbl", "pgdsctbl", "xmlnstbl", "themedata", "colorschememapping", "latentstyles",
    "datastore", "fldinst", "object", "pn", "header", "headerl", "headerr", "headerf", "footer", "footerl",
    "footerr", "footerf", "txe", "xe", "tc", "private", "userprops", "docvar", "bkmkstart",
    "bkmkend", "atnid", "atnauthor", "atndate", "atnref"};

// Built on first use and shared from then on. The keys are views of string literals, which live as
// long as the program; a key made from a temporary string would dangle. The lookup is
// case-sensitive, as RTF's words are.
const std::unordered_map<std::string_view, WordEntry>& words() {
  static const std::unordered_map<std::string_view, WordEntry> table = [] {
    std::unordered_map<std::string_view, WordEntry> t = {
        {"par", {Word::kParagraph}},
        {"sect", {Word::kSection}},
        {"line", {Word::kLineBreak}},
        {"page", {Word::kPageBreak}},
        {"tab", {Word::kTab}},
        {"pard", {Word::kResetParagraph}},
        {"plain", {Word::kResetCharacter}},
        {"b", {Word::kBold}},
        {"i", {Word::kItalic}},
        {"ulnone", {Word::kUnderlineNone}},
        {"strike", {Word::kStrike}},
        {"striked", {Word::kStrike}},
        {"v", {Word::kHidden}},
        {"ql", {Word::kAlignLeft}},
        {"qc", {Word::kAlignCenter}},
        {"qr", {Word::kAlignRight}},
        {"qj", {Word::kAlignJustify}},
        {"qd", {Word::kAlignJustify}},
        {"u", {Word::kUnicode}},
        {"uc", {Word::kUnicodeSkip}},
        {"ansicpg", {Word::kCodePage}},
        {"mac", {Word::kMac}},
        {"pc", {Word::kPc}},
        {"pca", {Word::kPca}},
        {"bin", {Word::kBinary}},
        {"trowd", {Word::kRowStart}},
        {"intbl", {Word::kInTable}},
        {"cell", {Word::kCell}},
        {"nestcell", {Word::kCell}},
        {"pict", {Word::kPicture}},
        {"NeXTGraphic", {Word::kAttachment}},
        {"footnote", {Word::kFootnote}},
        {"annotation", {Word::kAnnotation}},
        {"nonshppict", {Word::kAlternative}},
        {"shprslt", {Word::kAlternative}},
        {"shpinst", {Word::kHolder}},
        {"shppict", {Word::kHolder}},
        {"listtext", {Word::kListText}},
        {"pntext", {Word::kListText}},
        {"emdash", {Word::kCharacter, "\u2014"}},
        {"endash", {Word::kCharacter, "\u2013"}},
        {"lquote", {Word::kCharacter, "\u2018"}},
        {"rquote", {Word::kCharacter, "\u2019"}},
        {"ldblquote", {Word::kCharacter, "\u201C"}},
        {"rdblquote", {Word::kCharacter, "\u201D"}},
        {"bullet", {Word::kCharacter, "\u2022"}},
        {"emspace", {Word::kCharacter, "\u2003"}},
        {"enspace", {Word::kCharacter, "\u2002"}},
        {"qmspace", {Word::kCharacter, "\u2005"}},
        {"zwj", {Word::kCharacter, "\u200D"}},
        {"zwnj", {Word::kCharacter, "\u200C"}},
    };
    // emplace leaves an existing key alone, so an entry of the list above would win over one added
    // here.
    for (const char* underline :
         {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave", "ulldash", "ulth", "ulthd",
          "ulthdash", "ulthdashd", "ulthdashdd", "ulthldash", "ululdbwave", "ulw", "ulwave"})
      t.emplace(underline, WordEntry{Word::kUnderline});
    for (const char* skipped : kSkippedDestinations) t.emplace(skipped, WordEntry{Word::kSkip});
    return t;
  }();
  return table;
}

// iconv's name of a Windows code page.
std::string codePageName(int number) {
  // Most numbers only need the prefix, 1252 giving "CP1252"; the two cases above the default go by
  // other names in iconv.
  switch (number) {
    case 65001: return "UTF-8";
    case 10000: return "MACINTOSH";
    default: return "CP" + std::to_string(number);
  }
}

// GLib writes at most six bytes and no terminating zero, so the returned length is what bounds the
// append.
void appendUtf8(std::string& out, char32_t c) {
  char buffer[6];
  out.append(buffer, g_unichar_to_utf8(c, buffer));
}

constexpr const char* kReplacement = "\uFFFD";

// Good for one run() only: position, groups and paragraphs are not reset. It keeps a view of the
// input and references to the name and the tally, which must outlive it, and it owns the iconv
// handle, hence no copying.
class Parser {
 public:
  Parser(std::string_view rtf, const std::string& shownName, ImportLeftOut& leftOut)
      : _rtf(rtf), _shownName(shownName), _leftOut(leftOut) {}
  ~Parser() {
    // iconv marks "no converter" by -1, not by null, so that value is tested before each close.
    if (_converter != reinterpret_cast<GIConv>(-1)) g_iconv_close(_converter);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  std::vector<ImportedParagraph> run();

 private:
  // Needs at least one open group. The reference is good only until a group is opened or closed,
  // as the vector may move its elements.
  GroupState& state() { return _groups.back(); }
  void openGroup();
  void closeGroup();
  void controlWord(std::string_view name, std::optional<int> parameter);
  void controlSymbol(char symbol);
  void hexByte(unsigned char byte);
  void unicode(int value);
  void text(std::string_view utf8);
  void appendRun(std::string_view utf8);
  void flushBytes();
  void endParagraph();
  // Counts a left-out item once and silences the rest of its group: a picture inside a footnote
  // inherits counted = false, so the pair adds one footnote and no image.
  void count(const char* kind) {
    if (state().counted) ++_leftOut.counts[kind];
    state().counted = false;
    state().destination = Destination::kSkipped;
  }
  // Whether a fallback character of the last \u is due, and so dropped.
  bool skipsFallback() {
    // Has a side effect: each true answer uses up one of the characters due, so call it once per
    // character.
    if (_fallback == 0) return false;
    --_fallback;
    return true;
  }
  std::string converted(std::string_view bytes);
  void setCodePage(std::optional<int> number);
  // \bin: that many bytes of raw data follow.
  void skipBinary(std::optional<int> size) {
    // Raw data may hold braces and backslashes, so it is jumped over rather than scanned. A
    // missing or negative size skips nothing, and one past the end stops at the end.
    _at = std::min(_rtf.size(), _at + static_cast<size_t>(std::max(0, size.value_or(0))));
  }

  std::string_view _rtf;
  size_t _at = 0;
  const std::string& _shownName;
  ImportLeftOut& _leftOut;
  std::vector<GroupState> _groups;
  std::string _codePage = "CP1252";
  GIConv _converter = reinterpret_cast<GIConv>(-1);
  // Records that opening was tried, even if it failed, so that it is not tried again until the
  // code page changes.
  bool _converterOpened = false;
  std::string _bytes;  // bytes in the code page, not yet converted (a character may take two)
  int _fallback = 0;
  char32_t _highSurrogate = 0;
  bool _afterAttachment = false;  // the attached picture's placeholder character is next

  std::vector<ImportedParagraph> _paragraphs;
  std::vector<DocumentOperation> _runs;
  // -1 matches no combination of formats, so the first text of a paragraph starts a new run.
  int _runKey = -1;  // the formats of the last run, as bits
  std::string _listText;
  std::string _list;  // the paragraph's list kind, from its list text
  // Stays true from a table's first row until a paragraph ends outside the table, so that many
  // \trowd count as one table.
  bool _tableOpen = false;
};

std::vector<ImportedParagraph> Parser::run() {
  std::string_view start = _rtf;
  if (start.substr(0, 3) == "\xEF\xBB\xBF") start.remove_prefix(3);
  while (!start.empty() && g_ascii_isspace(start.front())) start.remove_prefix(1);
  // A letter after "{\rtf" would make it a longer, different word: "{\rtf1" passes and "{\rtfx" is
  // refused.
  if (start.substr(0, 5) != "{\\rtf" || (start.size() > 5 && g_ascii_isalpha(start[5])))
    throw ImportRefusedError(_shownName + " is not an RTF document.");
  // What is left of the view is a tail of the input, so the difference in length is the offset: 3
  // after a byte order mark alone.
  _at = _rtf.size() - start.size();

  while (_at < _rtf.size()) {
    const char c = _rtf[_at];
    if (c == '{') {
      ++_at;
      flushBytes();
      openGroup();
    } else if (c == '}') {
      ++_at;
      flushBytes();
      // Leaves the loop without popping, so the document's state is still there for the
      // endParagraph() after the loop, which does nothing without a group.
      if (_groups.size() == 1) break;  // the document's group is closed: what follows is no part of it
      closeGroup();
    } else if (c == '\\') {
      ++_at;
      if (_at >= _rtf.size()) break;
      if (g_ascii_isalpha(_rtf[_at])) {
        const size_t nameStart = _at;
        while (_at < _rtf.size() && g_ascii_isalpha(_rtf[_at])) ++_at;
        std::string_view name = _rtf.substr(nameStart, _at - nameStart);
        std::optional<int> parameter;
        const size_t numberStart = _at;
        if (_at < _rtf.size() && _rtf[_at] == '-') ++_at;
        if (_at < _rtf.size() && g_ascii_isdigit(_rtf[_at])) {
          int64_t value = 0;
          while (_at < _rtf.size() && g_ascii_isdigit(_rtf[_at])) {
            // Capped at each digit, so that however many digits follow, neither the 64-bit product
            // nor the later cast to int, negated or not, can overflow.
            value = std::min<int64_t>(value * 10 + (_rtf[_at] - '0'), INT32_MAX);
            ++_at;
          }
          parameter = static_cast<int>(_rtf[numberStart] == '-' ? -value : value);
        } else {
          // A hyphen without a digit after it is no sign but text, so it is given back: "\b-x"
          // sets bold and then shows "-x".
          _at = numberStart;
        }
        // One space only ends the word and is not text; a second one would be shown.
        if (_at < _rtf.size() && _rtf[_at] == ' ') ++_at;
        // Bytes collected so far belong to the formatting and code page in force before this word,
        // so they are converted first.
        flushBytes();
        controlWord(name, parameter);
      } else {
        const char symbol = _rtf[_at++];
        // Consecutive \' escapes must stay together, since one character may take two: in code
        // page 932, \'82\'a0 is a single kana, and flushing between them would break it.
        if (symbol != '\'') flushBytes();
        controlSymbol(symbol);
      }
    } else if (c == '\r' || c == '\n') {
      // Line ends in the source are only layout. The bytes are not flushed here, so a two-byte
      // character wrapped across lines stays whole.
      ++_at;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      ++_at;
      if (!_groups.empty()) hexByte(static_cast<unsigned char>(c));
    } else {
      // A run of plain characters at once.
      size_t end = _at;
      while (end < _rtf.size()) {
        const unsigned char d = _rtf[end];
        if (d == '{' || d == '}' || d == '\\' || d == '\r' || d == '\n' || d >= 0x80) break;
        ++end;
      }
      std::string_view plain = _rtf.substr(_at, end - _at);
      _at = end;
      flushBytes();
      while (_fallback > 0 && !plain.empty()) {
        --_fallback;
        plain.remove_prefix(1);
      }
      if (!plain.empty()) text(plain);
    }
  }
  flushBytes();
  // Text after the last \par still makes a paragraph, but a document ending in \par gets no extra
  // empty one.
  if (!_runs.empty()) endParagraph();
  return std::move(_paragraphs);
}

// The new group starts as a copy of the enclosing one, so formatting carries inward and is undone
// by the pop in closeGroup(). The depth is checked before pushing, which bounds the memory that a
// file of nothing but opening braces can take.
void Parser::openGroup() {
  if (_groups.size() >= static_cast<size_t>(RtfReader::kMaxDepth))
    throw ImportRefusedError(_shownName + " nests its groups more than " +
                             std::to_string(RtfReader::kMaxDepth) +
                             " deep, which no text needs; it is not read.");
  _fallback = 0;
  _afterAttachment = false;
  if (_groups.empty()) {
    _groups.emplace_back();
  } else {
    _groups.push_back(_groups.back());
    _groups.back().attachment = false;
  }
}

void Parser::closeGroup() {
  _fallback = 0;
  if (_groups.empty()) return;
  // Popped before the tests below, so that state() there means the enclosing group.
  const GroupState closed = std::move(_groups.back());
  _groups.pop_back();
  if (_groups.empty()) return;
  // Groups nested in the list text inherit its destination; only when the outermost closes is the
  // whole mark known.
  if (closed.destination == Destination::kListText && state().destination != Destination::kListText) {
    // "1." or "a)" numbers the item; anything else (•, –, ◦) is a bullet.
    std::string_view mark = trimWhiteSpace(_listText);
    if (!mark.empty() && mark.front() == '(') mark.remove_prefix(1);
    // A number needs at least one letter or digit before its "." or ")": "(a)" loses its bracket
    // and counts as ordered, as does "10.", while a lone "." or an empty mark is a bullet.
    bool ordered = mark.size() >= 2 && (mark.back() == '.' || mark.back() == ')');
    for (size_t i = 0; ordered && i + 1 < mark.size(); ++i) ordered = g_ascii_isalnum(mark[i]);
    _list = ordered ? "ordered" : "bullet";
    // Cleared only now because the mark is a view into this string. The kind waits in _list until
    // endParagraph() takes it.
    _listText.clear();
  }
  if (closed.attachment) _afterAttachment = true;
}

// Applies one control word to the innermost group. The caller has already flushed the pending
// bytes and moved past the number and the delimiting space, which lets \bin skip from the current
// position.
void Parser::controlWord(std::string_view name, std::optional<int> parameter) {
  _afterAttachment = false;
  if (name != "u") _fallback = 0;
  if (_groups.empty()) return;
  auto found = words().find(name);
  // Unknown words are ignored but their group's text is kept, unless \* has marked it as
  // skippable.
  if (found == words().end()) return;
  const WordEntry& entry = found->second;
  GroupState& s = state();
  // \b and \b1 turn a format on, \b0 turns it off.
  const bool on = !parameter || *parameter != 0;

  // Inside a skipped destination only what is counted, and what changes how bytes are read, matters.
  if (s.destination == Destination::kSkipped) {
    switch (entry.word) {
      case Word::kPicture: count("images"); break;
      case Word::kAttachment: count("images"); break;
      case Word::kFootnote: count("footnotes"); break;
      case Word::kAnnotation: count("comments"); break;
      // The picture repeated in here was or will be counted in its main form, so counting it again
      // would double it.
      case Word::kAlternative: s.counted = false; break;
      case Word::kSkip: s.counted = false; break;
      case Word::kBinary: skipBinary(parameter); break;
      case Word::kCodePage: setCodePage(parameter); break;
      default: break;
    }
    return;
  }

  switch (entry.word) {
    case Word::kParagraph: endParagraph(); break;
    case Word::kSection:
      // \sect often follows a \par directly; without this test it would add an empty paragraph.
      // \par itself has no such test, so blank lines survive.
      if (!_runs.empty()) endParagraph();
      break;
    // The rest of the line becomes a paragraph with the same alignment but no list kind, as the
    // first part has used that up.
    case Word::kLineBreak: endParagraph(); break;
    // The text of a table is kept, one paragraph per cell in reading order, although the table
    // itself is counted as left out.
    case Word::kCell: endParagraph(); break;
    case Word::kPageBreak:
      // The break is added directly rather than through endParagraph(), so the same conditions are
      // tested here.
      if (s.destination != Destination::kText || s.hidden) break;
      if (!_runs.empty()) endParagraph();
      _paragraphs.emplace_back().kind = ImportedParagraph::Kind::kPageBreak;
      break;
    case Word::kTab: text("\t"); break;
    case Word::kResetParagraph:
      // Only paragraph settings go back to their defaults; bold and the like last until \plain or
      // the end of the group.
      s.align.clear();
      s.inTable = false;
      break;
    case Word::kResetCharacter: s.bold = s.italic = s.underline = s.strike = s.hidden = false; break;
    case Word::kBold: s.bold = on; break;
    case Word::kItalic: s.italic = on; break;
    case Word::kUnderline: s.underline = on; break;
    case Word::kUnderlineNone: s.underline = false; break;
    case Word::kStrike: s.strike = on; break;
    case Word::kHidden: s.hidden = on; break;
    case Word::kAlignLeft: s.align.clear(); break;
    case Word::kAlignCenter: s.align = "center"; break;
    case Word::kAlignRight: s.align = "right"; break;
    case Word::kAlignJustify: s.align = "justify"; break;
    case Word::kUnicode:
      if (parameter) unicode(*parameter);
      break;
    case Word::kUnicodeSkip: s.unicodeSkip = std::clamp(parameter.value_or(1), 0, 16); break;
    case Word::kCodePage: setCodePage(parameter); break;
    case Word::kMac: setCodePage(10000); break;
    case Word::kPc: setCodePage(437); break;
    case Word::kPca: setCodePage(850); break;
    case Word::kBinary: skipBinary(parameter); break;
    case Word::kRowStart:
      // Further rows of the same table find the flag set and are not counted.
      if (!_tableOpen) ++_leftOut.counts["tables"];
      _tableOpen = true;
      break;
    case Word::kInTable: s.inTable = true; break;
    case Word::kPicture: count("images"); break;
    case Word::kAttachment:
      count("images");
      // Lets closeGroup() expect the placeholder character right after this group.
      s.attachment = true;
      break;
    case Word::kFootnote: count("footnotes"); break;
    case Word::kAnnotation: count("comments"); break;
    case Word::kSkip:
    case Word::kAlternative:
      s.destination = Destination::kSkipped;
      // Unlike kHolder below, whose pictures still count, these groups also silence the counting
      // of whatever they hold.
      s.counted = false;
      break;
    case Word::kHolder: s.destination = Destination::kSkipped; break;
    case Word::kListText:
      s.destination = Destination::kListText;
      _listText.clear();
      break;
    case Word::kCharacter: text(entry.text); break;
  }
}

void Parser::controlSymbol(char symbol) {
  // The placeholder of an attached picture may itself be written as \', so that symbol must not
  // cancel the wait for it.
  if (symbol != '\'') _afterAttachment = false;
  if (_groups.empty()) return;
  switch (symbol) {
    case '\'': {
      // Two hex digits: a byte in the document's code page.
      auto digit = [&](size_t at) { return at < _rtf.size() ? g_ascii_xdigit_value(_rtf[at]) : -1; };
      const int high = digit(_at), low = digit(_at + 1);
      // Without two hex digits nothing more is consumed, so what follows the quote is read as
      // ordinary input. With them, \'e9 gives 14 * 16 + 9 = 233.
      if (high < 0 || low < 0) return;
      _at += 2;
      hexByte(static_cast<unsigned char>(high * 16 + low));
      return;
    }
    // Skips the group whatever its destination word is; controlWord() then still looks for
    // pictures and notes to count.
    case '*': state().destination = Destination::kSkipped; return;
    // A backslash before a line end means the same as \par.
    case '\r':
    case '\n':
      _fallback = 0;
      endParagraph();
      return;
    case '\\':
    case '{':
    case '}':
      if (skipsFallback()) return;
      text(std::string_view(&symbol, 1));
      return;
    case '~':
      if (skipsFallback()) return;
      text("\u00A0");
      return;
    case '_':
      if (skipsFallback()) return;
      text("\u2011");
      return;
    default: return;  // the optional hyphen and the rest: nothing to show
  }
}

void Parser::hexByte(unsigned char byte) {
  // The fallback is tested first so that it is used up in skipped groups too. Bytes of font names
  // and the like are not collected, which spares converting them.
  if (skipsFallback() || state().destination == Destination::kSkipped) return;
  _bytes += static_cast<char>(byte);
}

void Parser::unicode(int value) {
  _fallback = state().unicodeSkip;
  // A signed 16-bit number; past that, only what names a character at all.
  char32_t c = static_cast<char32_t>(value < 0 ? value + 65536 : value);
  if (value < -32768 || (c > 0xFFFF && !g_unichar_validate(c))) c = 0xFFFD;
  std::string utf8;
  if (c >= 0xD800 && c <= 0xDBFF) {
    if (_highSurrogate) utf8 = kReplacement;
    _highSurrogate = c;
    if (!utf8.empty()) text(utf8);
    return;
  }
  if (c >= 0xDC00 && c <= 0xDFFF) {
    if (_highSurrogate)
      appendUtf8(utf8, 0x10000 + ((_highSurrogate - 0xD800) << 10) + (c - 0xDC00));
    else
      utf8 = kReplacement;
  } else {
    if (_highSurrogate) utf8 = kReplacement;
    appendUtf8(utf8, c == 0 ? 0xFFFD : c);
  }
  // Must come before text(), which would take a half still waiting for a lost one and add a
  // replacement character.
  _highSurrogate = 0;
  text(utf8);
}

// All body text, list marks and named characters pass through here as UTF-8, and the group's state
// decides what is kept.
void Parser::text(std::string_view utf8) {
  if (_highSurrogate) {
    // Other text came before the second half. Cleared first, so that the nested call does not come
    // back here.
    _highSurrogate = 0;
    text(kReplacement);
  }
  if (_afterAttachment) {
    // An attached picture stands in the text as one placeholder character.
    _afterAttachment = false;
    // At most one mark is removed, and only from the very start; text after it in the same piece
    // is kept.
    for (std::string_view mark : {"\u00AC", "\uFFFC"}) {
      if (utf8.substr(0, mark.size()) == mark) {
        utf8.remove_prefix(mark.size());
        break;
      }
    }
    if (utf8.empty()) return;
  }
  const GroupState& s = state();
  if (s.destination == Destination::kListText) {
    _listText += utf8;
    return;
  }
  if (s.destination != Destination::kText || s.hidden) return;
  // Control characters other than the tab carry nothing; the line and paragraph separators end
  // the paragraph, as they end a line in the editor.
  size_t from = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = utf8[i];
    // Testing single bytes is enough, as all bytes of a multi-byte UTF-8 character are 0x80 or
    // above.
    const bool control = (c < 0x20 && c != '\t') || c == 0x7F;
    const bool separator = c == 0xE2 && utf8.substr(i, 2) == "\xE2\x80" && i + 2 < utf8.size() &&
                           (utf8[i + 2] == '\xA8' || utf8[i + 2] == '\xA9');
    if (!control && !separator) continue;
    appendRun(utf8.substr(from, i - from));
    if (separator) {
      endParagraph();
      // U+2028 and U+2029 take three bytes: two are skipped here and the third by the loop, and
      // the next piece starts after them.
      i += 2;
    }
    from = i + 1;
  }
  appendRun(utf8.substr(from));
}

void Parser::appendRun(std::string_view utf8) {
  if (utf8.empty()) return;
  const GroupState& s = state();
  // One bit per format, so bold and underline together give 1 + 4 = 5.
  const int key = (s.bold ? 1 : 0) | (s.italic ? 2 : 0) | (s.underline ? 4 : 0) | (s.strike ? 8 : 0);
  // Text split by groups or control words but formatted alike joins the last run: "{\b a}{\b b}"
  // gives one bold run "ab".
  if (!_runs.empty() && key == _runKey) {
    std::get<std::string>(_runs.back().insert) += utf8;
    return;
  }
  DocumentOperation run{std::string(utf8), {}};
  if (s.bold) run.attributes["bold"] = true;
  if (s.italic) run.attributes["italic"] = true;
  if (s.underline) run.attributes["underline"] = true;
  if (s.strike) run.attributes["strike"] = true;
  _runs.push_back(std::move(run));
  _runKey = key;
}

// Must run while the group and code page that the bytes were read under are still current; run()
// sees to that before braces, control words and plain text.
void Parser::flushBytes() {
  if (_bytes.empty()) return;
  std::string bytes = std::move(_bytes);
  // A moved-from string may hold anything, so it is emptied explicitly.
  _bytes.clear();
  text(converted(bytes));
}

// Only notes the name; the converter opens when bytes first need it, so a document of plain ASCII
// opens none. A missing, zero or negative number keeps the current page.
void Parser::setCodePage(std::optional<int> number) {
  if (!number || *number <= 0) return;
  _codePage = codePageName(*number);
  if (_converter != reinterpret_cast<GIConv>(-1)) g_iconv_close(_converter);
  _converter = reinterpret_cast<GIConv>(-1);
  _converterOpened = false;
}

std::string Parser::converted(std::string_view bytes) {
  if (!_converterOpened) {
    _converterOpened = true;
    _converter = g_iconv_open("UTF-8", _codePage.c_str());
    // A page that iconv does not know is read as Windows Western text rather than failing the
    // import.
    if (_converter == reinterpret_cast<GIConv>(-1)) _converter = g_iconv_open("UTF-8", "CP1252");
  }
  std::string out;
  if (_converter == reinterpret_cast<GIConv>(-1)) {
    for (char c : bytes) appendUtf8(out, static_cast<unsigned char>(c));  // Latin-1, the last resort
    return out;
  }
  // iconv's signature wants a non-const pointer, though it only reads the input.
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char buffer[512];
  while (inLeft > 0) {
    char* outAt = buffer;
    size_t outLeft = sizeof buffer;
    const size_t result = g_iconv(_converter, &in, &inLeft, &outAt, &outLeft);
    out.append(buffer, outAt - buffer);
    // E2BIG just means the buffer is full: its content is already appended and the loop goes on
    // with an empty one. Other errors step over one byte, so the loop ends on any input.
    if (result == static_cast<size_t>(-1) && errno != E2BIG) {
      // A byte no character of the code page starts with, or a character cut short.
      out += kReplacement;
      ++in;
      --inLeft;
      // Puts the converter back to its initial state, so the failure does not affect the bytes
      // after it.
      g_iconv(_converter, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

// Does nothing in hidden text or outside body text. The runs gathered so far then stay and join
// the next paragraph that does end.
void Parser::endParagraph() {
  if (_groups.empty()) return;
  const GroupState& s = state();
  if (s.destination != Destination::kText || s.hidden) return;
  _afterAttachment = false;
  ImportedParagraph paragraph;
  paragraph.runs = std::move(_runs);
  _runs.clear();
  _runKey = -1;
  // The alignment is that of the group open at the paragraph's end; left is the default and is not
  // recorded.
  if (!s.align.empty()) paragraph.paragraph["align"] = s.align;
  if (!_list.empty()) paragraph.paragraph["list"] = std::move(_list);
  _list.clear();
  // The first paragraph ended outside the table closes it, so a later \trowd counts as a new one.
  if (!s.inTable) _tableOpen = false;
  _paragraphs.push_back(std::move(paragraph));
}

}  // namespace

// The size is checked before any parsing. If the parser throws midway, leftOut may already hold
// some counts.
std::vector<ImportedParagraph> RtfReader::read(std::string_view rtf, const std::string& shownName,
                                               ImportLeftOut& leftOut) {
  if (rtf.size() > kMaxBytes)
    throw ImportRefusedError(shownName + " is larger than " + std::to_string(kMaxBytes >> 20) +
                             " MB, more than any text needs; it is not read.");
  return Parser(rtf, shownName, leftOut).run();
}

}  // namespace plotloom
