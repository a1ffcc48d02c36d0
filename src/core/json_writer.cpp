// JsonWriter: compact JSON text with members in the order they are written.
#include "core/json_writer.hpp"

#include "core/date_time.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plotloom {

namespace {

// Bytes that end a run of plain text: quotation mark, reverse solidus, control characters,
// and 0xED, the lead byte under which a surrogate would hide in loosely encoded UTF-8.
constexpr bool isSpecial(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' || c == 0xED;
}

size_t plainRunLength(const char* data, size_t size) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i ed = _mm_set1_epi8(static_cast<char>(0xED));
  const __m128i controlMax = _mm_set1_epi8(0x1F);
  for (; i + 16 <= size; i += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
        _mm_or_si128(_mm_cmpeq_epi8(chunk, ed),
                     _mm_cmpeq_epi8(_mm_min_epu8(chunk, controlMax), chunk)));
    int mask = _mm_movemask_epi8(special);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  while (i < size && !isSpecial(static_cast<unsigned char>(data[i]))) ++i;
  return i;
}

void appendUnicodeEscape(std::string& out, unsigned value) {
  static constexpr char kHex[] = "0123456789abcdef";
  char buffer[6] = {'\\', 'u', kHex[(value >> 12) & 0xF], kHex[(value >> 8) & 0xF],
                    kHex[(value >> 4) & 0xF], kHex[value & 0xF]};
  out.append(buffer, 6);
}

}  // namespace

JsonWriter::JsonWriter(size_t expectedSize) {
  _out.reserve(expectedSize);
}

void JsonWriter::separate() {
  if (_needComma) _out += ',';
}

JsonWriter& JsonWriter::beginObject() {
  separate();
  _out += '{';
  _needComma = false;
  return *this;
}

JsonWriter& JsonWriter::endObject() {
  _out += '}';
  _needComma = true;
  return *this;
}

JsonWriter& JsonWriter::beginArray() {
  separate();
  _out += '[';
  _needComma = false;
  return *this;
}

JsonWriter& JsonWriter::endArray() {
  _out += ']';
  _needComma = true;
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  appendString(_out, name);
  _out += ':';
  _needComma = false;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view value) {
  separate();
  appendString(_out, value);
  _needComma = true;
  return *this;
}

JsonWriter& JsonWriter::integer(int64_t value) {
  separate();
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  _out.append(buffer, result.ptr);
  _needComma = true;
  return *this;
}

JsonWriter& JsonWriter::number(double value) {
  if (!std::isfinite(value)) throw std::invalid_argument("JSON has no form for " + std::to_string(value));
  separate();
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  _out += text;
  if (text.find_first_of(".e") == std::string_view::npos) _out += ".0";
  _needComma = true;
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  separate();
  _out += value ? "true" : "false";
  _needComma = true;
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  _out += "null";
  _needComma = true;
  return *this;
}

JsonWriter& JsonWriter::dateTime(const DateTime& value) {
  separate();
  _out += '"';
  value.appendIsoString(_out);
  _out += '"';
  _needComma = true;
  return *this;
}

void JsonWriter::appendString(std::string& out, std::string_view value) {
  out += '"';
  const char* data = value.data();
  size_t size = value.size();
  size_t i = 0;
  while (i < size) {
    size_t run = plainRunLength(data + i, size - i);
    out.append(data + i, run);
    i += run;
    if (i == size) break;
    auto c = static_cast<unsigned char>(data[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case 0xED:
        // ED A0..BF xx encodes U+D800..U+DFFF: a surrogate on its own, written as an escape.
        if (i + 2 < size && (static_cast<unsigned char>(data[i + 1]) & 0xE0) == 0xA0 &&
            (static_cast<unsigned char>(data[i + 2]) & 0xC0) == 0x80) {
          unsigned code = 0xD000 | ((static_cast<unsigned char>(data[i + 1]) & 0x3F) << 6) |
                          (static_cast<unsigned char>(data[i + 2]) & 0x3F);
          appendUnicodeEscape(out, code);
          i += 3;
          continue;
        }
        out += static_cast<char>(c);
        break;
      default: appendUnicodeEscape(out, c); break;
    }
    ++i;
  }
  out += '"';
}

}  // namespace plotloom
