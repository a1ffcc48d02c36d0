// JsonWriter: compact JSON text with members in the order they are written.
#include "core/json_writer.hpp"

#include "core/date_time.hpp"
#include "core/json_string_blocks.hpp"

#include <glib.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plotloom {

namespace {

// How each byte below 0x80 is written inside a string: 0 for itself, else its escape.
struct EscapeTable {
  char text[0x80][7] = {};
  unsigned char length[0x80] = {};
  constexpr EscapeTable() {
    constexpr char kHex[] = "0123456789abcdef";
    for (int c = 0; c < 0x20; ++c) {
      const char escape[7] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF], 0};
      for (int i = 0; i < 7; ++i) text[c][i] = escape[i];
      length[c] = 6;
    }
    auto shortForm = [&](int c, char letter) {
      text[c][0] = '\\';
      text[c][1] = letter;
      length[c] = 2;
    };
    shortForm('\b', 'b');
    shortForm('\t', 't');
    shortForm('\n', 'n');
    shortForm('\f', 'f');
    shortForm('\r', 'r');
    shortForm('"', '"');
    shortForm('\\', '\\');
  }
};
constexpr EscapeTable kEscapes;

// Bytes that end a run of plain text: quotation mark, reverse solidus, control characters,
// and 0xED, the lead byte under which a surrogate would hide in loosely encoded UTF-8.
constexpr bool isSpecial(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' || c == 0xED;
}

// The escaper stores whole blocks before it looks at them and writes escapes of up to 7
// bytes, so the output keeps this much room beyond what the rest of the input needs.
constexpr size_t kSlack = 64;

// Where an escaping pass stands: input still to read, output written so far, and the end of
// the room made ahead in the output string.
struct EscapeCursor {
  const char* src;
  const char* srcEnd;
  char* dst;
  char* roomEnd;
};

// Writes the escape of the special byte at `at.src` and advances past it. Returns false when
// the output needs more room first (the cursor is then unchanged).
inline bool escapeOne(EscapeCursor& at) {
  if (at.roomEnd - at.dst < static_cast<ptrdiff_t>(at.srcEnd - at.src) + static_cast<ptrdiff_t>(kSlack))
    return false;
  auto c = static_cast<unsigned char>(*at.src);
  if (c < 0x80) {
    std::memcpy(at.dst, kEscapes.text[c], sizeof kEscapes.text[c]);
    at.dst += kEscapes.length[c];
    ++at.src;
  } else if (at.srcEnd - at.src >= 3 && (static_cast<unsigned char>(at.src[1]) & 0xE0) == 0xA0 &&
             (static_cast<unsigned char>(at.src[2]) & 0xC0) == 0x80) {
    // ED A0..BF xx encodes U+D800..U+DFFF: a surrogate on its own, written as an escape.
    static constexpr char kHex[] = "0123456789abcdef";
    unsigned code = 0xD000 | ((static_cast<unsigned char>(at.src[1]) & 0x3F) << 6) |
                    (static_cast<unsigned char>(at.src[2]) & 0x3F);
    const char escape[6] = {
        '\\', 'u', kHex[code >> 12], kHex[(code >> 8) & 0xF], kHex[(code >> 4) & 0xF], kHex[code & 0xF]};
    std::memcpy(at.dst, escape, 6);
    at.dst += 6;
    at.src += 3;
  } else {
    *at.dst++ = static_cast<char>(c);  // 0xED leading an ordinary character
    ++at.src;
  }
  return true;
}

// Copies and escapes until the input is done or the output needs more room. Plain text is
// copied a block at a time; a block is stored first and only then checked for special bytes.
void escapeRunSse2(EscapeCursor& cursor) {
  // A local copy: stores through char pointers could alias the cursor, which would keep the
  // compiler from holding it in registers.
  EscapeCursor at = cursor;
#if defined(__SSE2__)
  const __m128i ed = _mm_set1_epi8(static_cast<char>(0xED));
  bool done = !copyStringBlocks(
      at, [](const EscapeCursor& at) { return at.srcEnd - at.src >= 16; },
      [&](__m128i chunk) { return _mm_or_si128(stringSpecialBytes(chunk), _mm_cmpeq_epi8(chunk, ed)); },
      [](EscapeCursor& at) { return escapeOne(at); });
  if (done) {
    cursor = at;
    return;
  }
#endif
  while (at.src < at.srcEnd) {
    if (!isSpecial(static_cast<unsigned char>(*at.src))) {
      *at.dst++ = *at.src++;
    } else if (!escapeOne(at)) {
      break;
    }
  }
  cursor = at;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void escapeRunAvx2(EscapeCursor& cursor) {
  EscapeCursor at = cursor;
  const __m256i ed = _mm256_set1_epi8(static_cast<char>(0xED));
  while (at.srcEnd - at.src >= 32) {
    __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at.src));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at.dst), chunk);
    __m256i special = _mm256_or_si256(stringSpecialBytes(chunk), _mm256_cmpeq_epi8(chunk, ed));
    unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(special));
    if (mask == 0) {
      at.src += 32;
      at.dst += 32;
      continue;
    }
    unsigned plain = static_cast<unsigned>(__builtin_ctz(mask));
    at.src += plain;
    at.dst += plain;
    if (!escapeOne(at)) break;
  }
  cursor = at;
  if (at.srcEnd - at.src < 32) escapeRunSse2(cursor);
}
#endif

using EscapeRun = void (*)(EscapeCursor&);

EscapeRun chooseEscapeRun() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return escapeRunAvx2;
#endif
  return escapeRunSse2;
}

const EscapeRun escapeRun = chooseEscapeRun();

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

JsonWriter& JsonWriter::escapedString(std::string_view escaped) {
  separate();
  _out += '"';
  _out += escaped;
  _out += '"';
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
  // Written through a pointer into room made ahead: appending piece by piece costs far more
  // than the copying itself.
  size_t length = out.size();
  out.resize(length + value.size() + kSlack);
  EscapeCursor at{value.data(), value.data() + value.size(), out.data() + length, out.data() + out.size()};
  *at.dst++ = '"';
  for (;;) {
    escapeRun(at);
    if (at.src == at.srcEnd) break;
    // Escapes are longer than their bytes: make more room and go on.
    size_t used = static_cast<size_t>(at.dst - out.data());
    size_t left = static_cast<size_t>(at.srcEnd - at.src);
    out.resize(used + left + left / 4 + 2 * kSlack);
    at.dst = out.data() + used;
    at.roomEnd = out.data() + out.size();
  }
  *at.dst++ = '"';
  out.resize(static_cast<size_t>(at.dst - out.data()));
}

uint64_t JsonWriter::timeZoneEpoch() {
  static std::mutex mutex;
  static std::string lastZone;
  static uint64_t epoch = 0;
  const char* zone = g_getenv("TZ");
  std::lock_guard lock(mutex);
  if (epoch == 0 || lastZone != (zone ? zone : "")) {
    // Local times are written with the rules tzset last read: read them now, so that texts
    // written from here on all follow the new setting.
    tzset();
    lastZone = zone ? zone : "";
    ++epoch;
  }
  return epoch;
}

}  // namespace plotloom
