// Copying the text of JSON strings a block at a time: what the writer's escaping and the plain
// reader's unescaping share.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plotloom {

#if defined(__SSE2__)
// The bytes of `chunk` that no JSON string holds as themselves: quotation marks, reverse solidi
// and control characters.
inline __m128i stringSpecialBytes(__m128i chunk) {
  return _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('"')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\'))),
      _mm_cmpeq_epi8(_mm_min_epu8(chunk, _mm_set1_epi8(0x1F)), chunk));
}

// Copies blocks of 16 bytes from `at.src` to `at.dst` while `fits(at)`. A block is stored first
// and only then looked at: at the first byte that `special(chunk)` marks, both move up to it and
// `takeSpecial(at)` goes past it (true) or ends the copying (false, returned).
template <typename Cursor, typename Fits, typename Special, typename TakeSpecial>
inline bool copyStringBlocks(Cursor& at, Fits fits, Special special, TakeSpecial takeSpecial) {
  while (fits(at)) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at.src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at.dst), chunk);
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(special(chunk)));
    if (mask == 0) {
      at.src += 16;
      at.dst += 16;
      continue;
    }
    auto plain = static_cast<unsigned>(__builtin_ctz(mask));
    at.src += plain;
    at.dst += plain;
    if (!takeSpecial(at)) return false;
  }
  return true;
}
#endif

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i stringSpecialBytes(__m256i chunk) {
  return _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('"')),
                                         _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('\\'))),
                         _mm256_cmpeq_epi8(_mm256_min_epu8(chunk, _mm256_set1_epi8(0x1F)), chunk));
}
#endif

}  // namespace plotloom
