// Text helpers: white space, word counts and UTF-16 measures of UTF-8 text.
#include "core/text.hpp"

namespace plotloom {

namespace {

// Decodes one character at `i`; returns its byte length (1 for an invalid byte, which then
// yields U+FFFD so that it counts as a word character).
size_t decode(std::string_view text, size_t i, char32_t& out) {
  // Bytes are read as unsigned because plain `char` may be signed, and then bytes from 0x80 up
  // would fail the range tests below.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  size_t length;
  char32_t c;
  if (lead < 0x80) {
    out = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    c = lead & 0x07;
  } else {
    out = 0xFFFD;
    return 1;
  }
  // A sequence cut off by the end of the text takes one byte only, so a caller that adds the
  // returned length never steps past the end.
  if (i + length > text.size()) {
    out = 0xFFFD;
    return 1;
  }
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      out = 0xFFFD;
      return 1;
    }
    // Each following byte adds its low six bits: E2 80 9C starts as 0x02, becomes 0x80, then
    // 0x201C.
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  out = c;
  return length;
}

constexpr bool isAsciiSpace(unsigned char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

}  // namespace

bool isWhiteSpace(char32_t c) {
  if (c < 0x80) return isAsciiSpace(static_cast<unsigned char>(c));
  switch (c) {
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF: return true;
    // The range ends at U+200A, so the zero width space U+200B counts as a word character.
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

std::string oneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    const size_t length = decode(text, i, c);
    if (isWhiteSpace(c)) {
      // A gap is only noted here and written before the next visible character, so white space at
      // either end leaves nothing: "  a \n b " gives "a b".
      gap = !out.empty();
    } else {
      if (gap) out += ' ';
      gap = false;
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string wordCountText(int64_t count) {
  return std::to_string(count) + " words";
}

std::string countedText(int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string quotedPageTitles(const std::vector<std::string>& titles) {
  constexpr size_t kNamed = 3;
  const size_t named = titles.size() > kNamed ? kNamed : titles.size();
  std::string pages;
  for (size_t i = 0; i < named; ++i) {
    // "and" joins the last title only when none is left out: two give “A” and “B”, while four give
    // “A”, “B”, “C” and 1 more page.
    if (i > 0) pages += i + 1 == named && titles.size() == named ? " and " : ", ";
    pages += "\u201c" + titles[i] + "\u201d";
  }
  if (titles.size() > named)
    pages += " and " + countedText(static_cast<int64_t>(titles.size() - named), "more page", "more pages");
  return pages;
}

int64_t countWords(std::string_view text) {
  int64_t words = 0;
  bool inWord = false;
  size_t i = 0;
  const size_t size = text.size();
  while (i < size) {
    auto lead = static_cast<unsigned char>(text[i]);
    bool space;
    if (lead < 0x80) {
      space = isAsciiSpace(lead);
      ++i;
    } else {
      char32_t c;
      i += decode(text, i, c);
      space = isWhiteSpace(c);
    }
    // A word is counted at its first character, so a run of white space, or some at the end, adds
    // nothing.
    if (!space && !inWord) ++words;
    inWord = !space;
  }
  return words;
}

// Returns a view into `text`, good only as long as the caller's characters are; blank text gives
// an empty view.
std::string_view trimWhiteSpace(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    char32_t c;
    size_t length = decode(text, start, c);
    if (!isWhiteSpace(c)) break;
    start += length;
  }
  size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last character.
    size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    char32_t c;
    decode(text, begin, c);
    if (!isWhiteSpace(c)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

std::vector<std::string> nonBlankLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // Without a line feed `end` is npos and `substr` takes all that is left. Trimming also drops
    // the carriage return of a CRLF ending.
    std::string_view line = trimWhiteSpace(text.substr(0, end));
    if (!line.empty()) lines.emplace_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

size_t utf16Length(std::string_view text) {
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    i += decode(text, i, c);
    // UTF-16 writes characters from U+10000 up as a surrogate pair, hence two units.
    units += c >= 0x10000 ? 2 : 1;
  }
  return units;
}

size_t byteOffsetOfUtf16(std::string_view text, size_t offset) {
  size_t units = 0;
  size_t i = 0;
  while (i < text.size()) {
    char32_t c;
    size_t length = decode(text, i, c);
    size_t width = c >= 0x10000 ? 2 : 1;
    // An offset between the two halves of a pair gives the start of that character: in "é😀x",
    // offset 2 gives byte 2 and offset 3 gives byte 6. One past the end gives the text's size.
    if (units + width > offset) return i;
    units += width;
    i += length;
  }
  return text.size();
}

size_t utf16OffsetOfByte(std::string_view text, size_t offset) {
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t length = decode(text, i, c);
    // A byte offset inside a character counts as its start: in "é😀x", byte 4 gives 1, the units
    // before the emoji.
    if (i + length > offset) break;
    units += c >= 0x10000 ? 2 : 1;
    i += length;
  }
  return units;
}

}  // namespace plotloom
