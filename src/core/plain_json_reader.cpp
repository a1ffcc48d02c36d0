// PlainJsonReader: JSON as this program writes it, read in one pass straight into the records.
#include "core/plain_json_reader.hpp"

#include "core/errors.hpp"
#include "core/json_string_blocks.hpp"
#include "core/json_writer.hpp"
#include "core/plain_json_reader_private.hpp"

#include <simdjson.h>

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace plotloom {

namespace {

// What each byte after a reverse solidus stands for in the escapes that are one byte long and
// that the writer writes; 0 for the others (\u, \/, and what is no escape at all), which are
// taken one at a time.
struct ShortEscapes {
  char byte[256] = {};
  constexpr ShortEscapes() {
    for (auto [escaped, meant] : {std::pair{'"', '"'},
                                  {'\\', '\\'},
                                  {'b', '\b'},
                                  {'f', '\f'},
                                  {'n', '\n'},
                                  {'r', '\r'},
                                  {'t', '\t'}})
      byte[static_cast<unsigned char>(escaped)] = meant;
  }
};
constexpr ShortEscapes kShortEscapes;

// Where the unescaping of one string stands: input still to read (`begin` is where the text
// starts), output written so far and the end of the room made for it; whether a byte beyond
// ASCII was seen, whether some bytes were taken without their UTF-8 being checked on the way,
// whether that check found a fault, and whether an escape was met that the writer does not
// write.
struct UnescapeCursor {
  const char* begin;
  const char* src;
  const char* srcEnd;
  char* dst;
  char* roomEnd;
  unsigned high = 0;
  bool unchecked = false;
  bool invalid = false;
  bool departed = false;
};

// Each byte's value as a hexadecimal digit, or -1 (looked up: digits and letters mix in one
// escape, and a branch on each would be guessed wrong).
struct HexDigits {
  signed char value[256] = {};
  constexpr HexDigits() {
    for (int c = 0; c < 256; ++c)
      value[c] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                 : -1);
  }
};
constexpr HexDigits kHexDigits;

// The value of the four hexadecimal digits at `digits`, or -1.
int hexValue(const char* digits) {
  int d0 = kHexDigits.value[static_cast<unsigned char>(digits[0])];
  int d1 = kHexDigits.value[static_cast<unsigned char>(digits[1])];
  int d2 = kHexDigits.value[static_cast<unsigned char>(digits[2])];
  int d3 = kHexDigits.value[static_cast<unsigned char>(digits[3])];
  if ((d0 | d1 | d2 | d3) < 0) return -1;
  return (d0 << 12) | (d1 << 8) | (d2 << 4) | d3;
}

char* appendUtf8(char* out, unsigned code) {
  if (code < 0x80) {
    *out++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *out++ = static_cast<char>(0xC0 | (code >> 6));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (code >> 12));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (code >> 18));
    *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// Takes the escape at `at.src` when it is one that the blocks do not take themselves but that
// needs no more than a step (\/, and \u of a character that is no surrogate), with room for it
// made; false for anything else, left to unescapeOne (which also says what is wrong).
inline bool takeLongEscape(UnescapeCursor& at) {
  if (at.srcEnd - at.src < 12 || at.src[0] != '\\') return false;
  if (at.src[1] == '/') {
    *at.dst++ = '/';
    at.src += 2;
    at.departed = true;
    return true;
  }
  if (at.src[1] != 'u') return false;
  int code = hexValue(at.src + 2);
  if (code < 0 || (code >= 0xD800 && code <= 0xDFFF)) return false;
  // The writer escapes only the control characters without a short escape, in lower case.
  if (code >= 0x20 || code == '\b' || code == '\t' || code == '\n' || code == '\f' || code == '\r' ||
      (at.src[5] >= 'A' && at.src[5] <= 'F'))
    at.departed = true;
  at.dst = appendUtf8(at.dst, static_cast<unsigned>(code));
  at.src += 6;
  return true;
}

// Copies plain text and short escapes for as long as blocks of input and room for them last.
// A block is stored first and only then looked at; at a quotation mark, a control character or
// another escape it stops there, for the caller to see. UTF-8 is left to the caller.
void unescapeRunSse2(UnescapeCursor& cursor) {
  UnescapeCursor at = cursor;  // kept in registers: stores through char pointers may alias it
#if defined(__SSE2__)
  copyStringBlocks(
      at, [](const UnescapeCursor& at) { return at.srcEnd - at.src >= 16 && at.roomEnd - at.dst >= 16; },
      [&](__m128i chunk) {
        at.high |= static_cast<unsigned>(_mm_movemask_epi8(chunk));
        at.unchecked = true;
        return stringSpecialBytes(chunk);
      },
      [](UnescapeCursor& at) {
        // (A backslash may be the last byte of the text.)
        char unescaped = *at.src == '\\' && at.srcEnd - at.src >= 2
                             ? kShortEscapes.byte[static_cast<unsigned char>(at.src[1])]
                             : 0;
        if (!unescaped) return takeLongEscape(at);
        *at.dst++ = unescaped;
        at.src += 2;
        return true;
      });
#endif
  cursor = at;
}

#if defined(__x86_64__)
// UTF-8 is checked by looking up each byte's high nibble with the previous byte's nibbles (the
// method of John Keiser and Daniel Lemire): each table gives, for its nibble, the set of faults
// the pair may be, and a pair is a fault when all three agree on one. Then the third and fourth
// bytes of a character must be continuations, and they are the only places where two
// continuations in a row belong.
namespace utf8 {
constexpr char kTooShort = 1 << 0;      // a lead byte without its continuation
constexpr char kTooLong = 1 << 1;       // ASCII, then a continuation
constexpr char kOverlong3 = 1 << 2;     // 11100000 100_____
constexpr char kTooLarge = 1 << 3;      // beyond U+10FFFF
constexpr char kSurrogate = 1 << 4;     // 11101101 101_____
constexpr char kOverlong2 = 1 << 5;     // 1100000_ 10______
constexpr char kTooLarge1000 = 1 << 6;  // 11110101 1000____ and above
constexpr char kOverlong4 = 1 << 6;     // 11110000 1000____
constexpr char kTwoContinuations = static_cast<char>(1 << 7);
constexpr char kCarry = kTooShort | kTooLong | kTwoContinuations;
constexpr char kBig = kCarry | kTooLarge | kTooLarge1000;
constexpr char kContinuation1000 =
    kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge1000 | kOverlong4;
constexpr char kContinuation1001 = kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge;
constexpr char kContinuation101 = kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge;

// By the previous byte's high nibble, its low nibble, and this byte's high nibble; each table
// four times over, for 16-byte lanes of wider registers.
struct Table {
  alignas(64) char bytes[64] = {};
  constexpr explicit Table(const char (&entries)[16]) {
    for (int i = 0; i < 64; ++i) bytes[i] = entries[i % 16];
  }
};
constexpr Table kFirstHigh({kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
                            kTwoContinuations, kTwoContinuations, kTwoContinuations, kTwoContinuations,
                            kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
                            kTooShort | kTooLarge | kTooLarge1000 | kOverlong4});
constexpr Table kFirstLow({kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
                           kCarry | kTooLarge, kBig, kBig, kBig, kBig, kBig, kBig, kBig, kBig,
                           kBig | kSurrogate, kBig, kBig});
constexpr Table kSecondHigh({kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                             kTooShort, kContinuation1000, kContinuation1001, kContinuation101,
                             kContinuation101, kTooShort, kTooShort, kTooShort, kTooShort});
}  // namespace utf8

// UTF-8 faults among the 32 bytes of `input`, given the three bytes before each (`prev1` to
// `prev3`): non-zero lanes mark a fault.
__attribute__((target("avx2"))) inline __m256i table(const utf8::Table& entries) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(entries.bytes));
}

__attribute__((target("avx2"))) inline __m256i utf8Faults(__m256i input, __m256i prev1, __m256i prev2,
                                                          __m256i prev3) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  __m256i special = _mm256_and_si256(
      _mm256_and_si256(
          _mm256_shuffle_epi8(table(utf8::kFirstHigh), _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble)),
          _mm256_shuffle_epi8(table(utf8::kFirstLow), _mm256_and_si256(prev1, nibble))),
      _mm256_shuffle_epi8(table(utf8::kSecondHigh), _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble)));
  __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  __m256i mustContinue =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(mustContinue, special);
}

__attribute__((target("avx2"))) inline __m256i load(const char* from) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}

__attribute__((target("avx2"))) inline void store(char* to, __m256i bytes) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
}

// As unescapeRunSse2, checking UTF-8 on the way. Blocks follow each other whole, whatever
// escapes they hold: a block's first short escape is taken without a branch (its byte, and the
// rest of the block stored again one place back), further ones in the same block by a loop.
__attribute__((target("avx2"))) void unescapeRunAvx2(UnescapeCursor& cursor) {
  UnescapeCursor at = cursor;
  __m256i faults = _mm256_setzero_si256();
  __m256i high = _mm256_setzero_si256();
  const __m256i firstLane = _mm256_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  // Each block reads up to 66 bytes ahead and writes up to 65: the three bytes before it are
  // read too, for the UTF-8 check.
  while (at.srcEnd - at.src >= 66 && at.roomEnd - at.dst >= 66 && at.src - at.begin >= 3) {
    const char* src = at.src;
    char* dst = at.dst;
    __m256i chunk = load(src);
    store(dst, chunk);
    high = _mm256_or_si256(high, chunk);
    faults = _mm256_or_si256(faults, utf8Faults(chunk, load(src - 1), load(src - 2), load(src - 3)));
    uint64_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(stringSpecialBytes(chunk)));
    // The first special byte (32: none): a short escape is taken here, anything else ends the run.
    auto first = static_cast<unsigned>(__builtin_ctzll(mask | (uint64_t(1) << 32)));
    char unescaped = kShortEscapes.byte[static_cast<unsigned char>(src[first + 1])];
    bool found = first < 32;
    bool escape = found & (src[first] == '\\') & (unescaped != 0);
    if (found & !escape) {
      at.src = src + first;
      at.dst = dst + first;
      if (takeLongEscape(at)) continue;
      break;
    }
    // The escape's byte, and the rest of the block one place back: without an escape this
    // store is overwritten by the next block's.
    store(dst + first, _mm256_blendv_epi8(load(src + first + 1), _mm256_set1_epi8(unescaped), firstLane));
    unsigned escapes = escape;
    unsigned last = first;
    // The escaped byte is no special byte of its own.
    uint64_t rest = mask & ~(uint64_t(3) << first) & 0xFFFFFFFF;
    while (rest) {
      auto next = static_cast<unsigned>(__builtin_ctzll(rest));
      unescaped = kShortEscapes.byte[static_cast<unsigned char>(src[next + 1])];
      if (src[next] != '\\' || !unescaped) break;
      store(dst + next - escapes,
            _mm256_blendv_epi8(load(src + next + 1), _mm256_set1_epi8(unescaped), firstLane));
      ++escapes;
      last = next;
      rest &= ~(uint64_t(3) << next) & 0xFFFFFFFF;
    }
    if (rest) {
      auto next = static_cast<unsigned>(__builtin_ctzll(rest));
      at.src = src + next;
      at.dst = dst + next - escapes;
      if (takeLongEscape(at)) continue;
      break;
    }
    // The next block's place does not wait on this one's escapes (a branch, rarely taken, rather
    // than arithmetic): the loads run ahead.
    at.src = src + 32;
    at.dst = dst + 32 - escapes;
    if (escapes > 0 && last == 31) {
      // An escape in the block's last byte took the next block's first.
      ++at.src;
      ++at.dst;
    }
  }
  at.high |= static_cast<unsigned>(_mm256_movemask_epi8(high));
  at.invalid = at.invalid || !_mm256_testz_si256(faults, faults);
  cursor = at;
  // The last blocks, with the smaller steps and the check left to the caller.
  if (at.srcEnd - at.src < 66 || at.roomEnd - at.dst < 66 || at.src - at.begin < 3) unescapeRunSse2(cursor);
}

#define PLOTLOOM_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt,bmi")))

// As utf8Faults, for 64 bytes.
PLOTLOOM_AVX512 inline __m512i table512(const utf8::Table& entries) {
  return _mm512_load_si512(entries.bytes);
}

PLOTLOOM_AVX512 inline __m512i utf8Faults512(__m512i input, __m512i prev1, __m512i prev2, __m512i prev3) {
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  __m512i special = _mm512_and_si512(
      _mm512_and_si512(_mm512_shuffle_epi8(table512(utf8::kFirstHigh),
                                           _mm512_and_si512(_mm512_srli_epi16(prev1, 4), nibble)),
                       _mm512_shuffle_epi8(table512(utf8::kFirstLow), _mm512_and_si512(prev1, nibble))),
      _mm512_shuffle_epi8(table512(utf8::kSecondHigh),
                          _mm512_and_si512(_mm512_srli_epi16(input, 4), nibble)));
  __m512i third = _mm512_subs_epu8(prev2, _mm512_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  __m512i fourth = _mm512_subs_epu8(prev3, _mm512_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  __m512i mustContinue =
      _mm512_and_si512(_mm512_or_si512(third, fourth), _mm512_set1_epi8(static_cast<char>(0x80)));
  return _mm512_xor_si512(mustContinue, special);
}

// As unescapeRunAvx2, 64 bytes at a time and without a branch for any number of short escapes:
// which backslashes begin an escape is worked out on the block's bit masks (a run of them
// alternates), the escaped bytes are looked up in one step, and the bytes that remain are
// packed together.
PLOTLOOM_AVX512 void unescapeRunAvx512(UnescapeCursor& cursor) {
  UnescapeCursor at = cursor;
  constexpr uint64_t kOddBits = 0xAAAAAAAAAAAAAAAAull;
  const __m512i backslash = _mm512_set1_epi8('\\');
  const __m512i quote = _mm512_set1_epi8('"');
  const __m512i controlMax = _mm512_set1_epi8(0x1F);
  const __m512i escapesLow = _mm512_loadu_si512(kShortEscapes.byte);
  const __m512i escapesHigh = _mm512_loadu_si512(kShortEscapes.byte + 64);
  __m512i faults = _mm512_setzero_si512();
  __m512i high = _mm512_setzero_si512();
  uint64_t escapedFirst = 0;  // whether the block's first byte is escaped by the last one before it
  while (at.srcEnd - at.src >= 64 && at.roomEnd - at.dst >= 64 && at.src - at.begin >= 3) {
    const char* src = at.src;
    __m512i chunk = _mm512_loadu_si512(src);
    high = _mm512_or_si512(high, chunk);
    faults = _mm512_or_si512(faults, utf8Faults512(chunk, _mm512_loadu_si512(src - 1),
                                                   _mm512_loadu_si512(src - 2), _mm512_loadu_si512(src - 3)));
    uint64_t backslashes = _mm512_cmpeq_epi8_mask(chunk, backslash);
    uint64_t maybeStarts = backslashes & ~escapedFirst;
    uint64_t codes = (((maybeStarts << 1) | kOddBits) - maybeStarts) ^ kOddBits;
    uint64_t escaped = codes ^ (backslashes | escapedFirst);  // the bytes after an escape's backslash
    uint64_t starts = codes & backslashes;                    // the backslashes that begin one
    uint64_t quotes = _mm512_cmpeq_epi8_mask(chunk, quote) & ~escaped;
    uint64_t inString = quotes ? (quotes & -quotes) - 1 : ~uint64_t(0);
    __m512i unescaped = _mm512_permutex2var_epi8(escapesLow, chunk, escapesHigh);
    // Escapes that are not one byte long (\u among them), and control characters, are the caller's.
    uint64_t others = escaped & (_mm512_testn_epi8_mask(unescaped, unescaped) | _mm512_movepi8_mask(chunk));
    uint64_t stops = (others | _mm512_cmple_epu8_mask(chunk, controlMax)) & inString;
    uint64_t taken = inString;
    if (stops) {
      // Up to the escape's backslash (perhaps the last byte before the block), or the control character.
      auto stop = static_cast<unsigned>(__builtin_ctzll(stops));
      int from = (others >> stop) & 1 ? static_cast<int>(stop) - 1 : static_cast<int>(stop);
      taken = from > 0 ? (uint64_t(1) << from) - 1 : 0;
      at.src = src + from;
    }
    uint64_t kept = taken & ~starts;
    __m512i decoded = _mm512_mask_blend_epi8(escaped, chunk, unescaped);
    _mm512_storeu_si512(at.dst, _mm512_maskz_compress_epi8(kept, decoded));
    at.dst += __builtin_popcountll(kept);
    if (stops) {
      escapedFirst = 0;
      if (!takeLongEscape(at)) break;
      // Escapes one after the other (text beyond ASCII written in them) without a block each.
      while (at.roomEnd - at.dst >= 8 && takeLongEscape(at)) {
      }
      continue;
    }
    if (quotes) {
      at.src = src + __builtin_ctzll(quotes);
      escapedFirst = 0;
      break;
    }
    escapedFirst = starts >> 63;
    at.src = src + 64;
  }
  // A backslash that ended the last block is read again, with what it escapes.
  at.src -= escapedFirst;
  at.high |= _mm512_movepi8_mask(high) != 0;
  at.invalid = at.invalid || _mm512_test_epi8_mask(faults, faults) != 0;
  cursor = at;
  if (at.srcEnd - at.src < 64 || at.roomEnd - at.dst < 64 || at.src - at.begin < 3) unescapeRunSse2(cursor);
}
#endif

using UnescapeRun = void (*)(UnescapeCursor&);

// The widest vectors, up to `bits`, that the processor has.
UnescapeRun chooseUnescapeRun(int bits) {
#if defined(__x86_64__)
  if (bits >= 512 && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
      __builtin_cpu_supports("avx512vbmi2"))
    return unescapeRunAvx512;
  if (bits >= 256 && __builtin_cpu_supports("avx2")) return unescapeRunAvx2;
#endif
  return unescapeRunSse2;
}

UnescapeRun unescapeRun = chooseUnescapeRun(512);

// Takes the one byte or escape at `at.src`, with room for it made: false at the string's end
// (the quotation mark); throws for a control character, an escape it does not know, a lone
// surrogate, or input that ends first. A \u escape of a surrogate pair is taken with its second
// half.
bool unescapeOne(UnescapeCursor& at) {
  if (at.src == at.srcEnd) throw NotPlainJson();
  auto c = static_cast<unsigned char>(*at.src);
  if (c == '"') return false;
  if (c < 0x20) throw NotPlainJson();
  if (c != '\\') {
    at.high |= c & 0x80;
    at.unchecked = true;
    *at.dst++ = static_cast<char>(c);
    ++at.src;
    return true;
  }
  if (at.srcEnd - at.src < 2) throw NotPlainJson();
  if (char unescaped = kShortEscapes.byte[static_cast<unsigned char>(at.src[1])]) {
    *at.dst++ = unescaped;
    at.src += 2;
    return true;
  }
  if (takeLongEscape(at)) return true;
  if (at.src[1] == '/') {
    *at.dst++ = '/';
    at.src += 2;
    at.departed = true;
    return true;
  }
  int code = at.src[1] == 'u' && at.srcEnd - at.src >= 6 ? hexValue(at.src + 2) : -1;
  // (A surrogate pair, as the writer never writes it.)
  at.departed = true;
  at.src += 6;
  if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) throw NotPlainJson();
  if (code >= 0xD800 && code <= 0xDBFF) {
    int second = at.srcEnd - at.src >= 6 && at.src[0] == '\\' && at.src[1] == 'u' ? hexValue(at.src + 2) : -1;
    if (second < 0xDC00 || second > 0xDFFF) throw NotPlainJson();
    code = 0x10000 + ((code - 0xD800) << 10) + (second - 0xDC00);
    at.src += 6;
  }
  at.dst = appendUtf8(at.dst, static_cast<unsigned>(code));
  return true;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

PlainJsonReader::PlainJsonReader(std::string_view text)
    : _begin(text.data()), _at(text.data()), _end(text.data() + text.size()), _text(4096, '\0'), _name(256, '\0') {}

void PlainJsonReader::require(unsigned met, std::initializer_list<unsigned> indexes) {
  for (unsigned index : indexes)
    if (!(met & (1u << index))) throw NotPlainJson();
}

void PlainJsonReader::skipSpace() {
  if (_at == _end || (*_at != ' ' && *_at != '\n' && *_at != '\r' && *_at != '\t')) return;
  _departed = true;
  while (_at < _end && (*_at == ' ' || *_at == '\n' || *_at == '\r' || *_at == '\t')) ++_at;
}

const char* PlainJsonReader::valueStart() {
  skipSpace();
  return _at;
}

void PlainJsonReader::open(char bracket) {
  skipSpace();
  if (_at == _end || *_at != bracket) throw NotPlainJson();
  ++_at;
}

bool PlainJsonReader::close(char bracket) {
  skipSpace();
  if (_at == _end || *_at != bracket) return false;
  ++_at;
  return true;
}

bool PlainJsonReader::more(char bracket) {
  skipSpace();
  if (_at == _end) throw NotPlainJson();
  char c = *_at++;
  if (c == ',') return true;
  if (c == bracket) return false;
  throw NotPlainJson();
}

void PlainJsonReader::requireEnd() {
  skipSpace();
  if (_at != _end) throw NotPlainJson();
}

std::string_view PlainJsonReader::key() {
  skipSpace();
  const char* quote = _at;
  // Names are short and plain ASCII as the program writes them, taken where they stand; any
  // other is unescaped and checked as strings are.
  const char* at = _at + 1;
  while (at < _end && *at != '"') {
    auto c = static_cast<unsigned char>(*at);
    if (c == '\\' || c < 0x20 || c >= 0x80) break;
    ++at;
  }
  std::string_view name;
  if (quote < _end && *quote == '"' && at < _end && *at == '"') {
    name = std::string_view(quote + 1, static_cast<size_t>(at - quote - 1));
    _at = at + 1;
  } else {
    name = unescapeInto(_name);
    _departed = true;
  }
  if (!close(':')) throw NotPlainJson();
  return name;
}

std::string_view PlainJsonReader::unescapeInto(std::string& room) {
  open('"');
  const char* start = _at;
  UnescapeCursor at{_begin, _at, _end, room.data(), room.data() + room.size()};
  for (;;) {
    unescapeRun(at);
    // Room for the longest single step (a surrogate pair's four bytes) and the next block.
    if (at.roomEnd - at.dst < 128) {
      size_t written = static_cast<size_t>(at.dst - room.data());
      room.resize(2 * room.size());
      at.dst = room.data() + written;
      at.roomEnd = room.data() + room.size();
      continue;
    }
    if (!unescapeOne(at)) break;
  }
  _departed = _departed || at.departed;
  // Bytes taken without the check on the way are checked now, the string's bytes as they stand
  // while they are at hand. (Outside strings only ASCII is taken at all.)
  if (at.invalid ||
      (at.high && at.unchecked && !simdjson::validate_utf8(start, static_cast<size_t>(at.src - start))))
    throw NotPlainJson();
  _at = at.src + 1;
  return std::string_view(room.data(), static_cast<size_t>(at.dst - room.data()));
}

std::string PlainJsonReader::string() {
  return std::string(unescapedString());
}

int64_t PlainJsonReader::integer() {
  skipSpace();
  const char* start = _at;
  const char* at = start;
  const bool negative = at < _end && *at == '-';
  if (negative) ++at;
  const char* digits = at;
  while (at < _end && isDigit(*at)) ++at;
  // What may follow is left to the reading of the structure: only a separator will do (a
  // fraction or an exponent makes no integer).
  if (at == digits || (*digits == '0' && at - digits > 1)) throw NotPlainJson();
  int64_t number = 0;
  auto [end, error] = std::from_chars(start, at, number);
  if (error != std::errc() || end != at) throw NotPlainJson();
  if (negative && number == 0) _departed = true;  // "-0", written "0"
  _at = at;
  return number;
}

bool PlainJsonReader::null() {
  skipSpace();
  if (_end - _at < 4 || std::string_view(_at, 4) != "null") return false;
  _at += 4;
  return true;
}

bool PlainJsonReader::bigUnsigned() {
  const char* at = _at;
  while (at < _end && isDigit(*at)) ++at;
  if (at - _at < 19 || *_at == '0' || (at < _end && (*at == '.' || *at == 'e' || *at == 'E'))) return false;
  uint64_t number = 0;
  auto [end, error] = std::from_chars(_at, at, number);
  if (error != std::errc() || number <= static_cast<uint64_t>(INT64_MAX)) return false;
  _at = at;
  return true;
}

void PlainJsonReader::skipValue() {
  // The brackets open, innermost last; deeper than this is left to the full rules, which have
  // a limit of their own.
  constexpr int kDeepest = 256;
  char open[kDeepest];
  int depth = 0;
  for (;;) {
    skipSpace();
    if (_at == _end) throw NotPlainJson();
    const char c = *_at;
    if (c == '{' || c == '[') {
      if (depth == kDeepest) throw NotPlainJson();
      ++_at;
      open[depth++] = c;
      if (close(c == '{' ? '}' : ']')) {
        --depth;
      } else {
        if (c == '{') key();
        continue;
      }
    } else if (c == '"') {
      unescapedString();
    } else if (!null() && !bigUnsigned()) {
      scalar();
    }
    // After a value: the next one of the innermost object or array, or its end.
    for (;;) {
      if (depth == 0) return;
      const bool inObject = open[depth - 1] == '{';
      if (more(inObject ? '}' : ']')) {
        if (inObject) key();
        break;
      }
      --depth;
    }
  }
}

DateTime PlainJsonReader::dateTime() {
  std::string_view text = unescapedString();
  try {
    return DateTime::parse(text);
  } catch (const FormatError&) {
    throw NotPlainJson();
  }
}

bool PlainJsonReader::boolean() {
  skipSpace();
  for (const bool value : {true, false}) {
    const std::string_view word = value ? "true" : "false";
    if (static_cast<size_t>(_end - _at) >= word.size() && std::string_view(_at, word.size()) == word) {
      _at += word.size();
      return value;
    }
  }
  throw NotPlainJson();
}

PlainJsonReader::Scalar PlainJsonReader::scalar() {
  skipSpace();
  if (_at == _end) throw NotPlainJson();
  auto literal = [&](std::string_view word) {
    if (static_cast<size_t>(_end - _at) < word.size() || std::string_view(_at, word.size()) != word)
      return false;
    _at += word.size();
    return true;
  };
  if (*_at == '"') return string();
  if (literal("true")) return true;
  if (literal("false")) return false;
  // A number: the grammar JSON gives it, then its value.
  const char* start = _at;
  const char* at = start;
  if (at < _end && *at == '-') ++at;
  const char* digits = at;
  while (at < _end && isDigit(*at)) ++at;
  if (at == digits || (*digits == '0' && at - digits > 1)) throw NotPlainJson();
  const char* integerEnd = at;
  if (at < _end && *at == '.') {
    const char* fraction = ++at;
    while (at < _end && isDigit(*at)) ++at;
    if (at == fraction) throw NotPlainJson();
  }
  if (at < _end && (*at == 'e' || *at == 'E')) {
    ++at;
    if (at < _end && (*at == '+' || *at == '-')) ++at;
    const char* exponent = at;
    while (at < _end && isDigit(*at)) ++at;
    if (at == exponent) throw NotPlainJson();
  }
  if (at == integerEnd) return integer();
  double number = 0;
  auto [end, error] = std::from_chars(start, at, number);
  if (error != std::errc() || end != at) throw NotPlainJson();
  // (Only worth a look while the text is as written.)
  if (!_departed) {
    JsonWriter written;
    written.number(number);
    if (written.text() != std::string_view(start, static_cast<size_t>(at - start))) _departed = true;
  }
  _at = at;
  return number;
}

int PlainJsonReaderTesting::useVectorWidth(int bits) {
  unescapeRun = chooseUnescapeRun(bits);
#if defined(__x86_64__)
  if (unescapeRun == unescapeRunAvx512) return 512;
  if (unescapeRun == unescapeRunAvx2) return 256;
#endif
  return 128;
}

}  // namespace plotloom
