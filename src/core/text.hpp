// Text helpers: white space, word counts and UTF-16 measures of UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plotloom {

// White space as the writer sees it between words: U+0009..U+000D, U+0020, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF.
bool isWhiteSpace(char32_t c);

// The number of maximal runs of non-white-space characters; 0 for an empty or blank text.
// Bytes that are not valid UTF-8 count as word characters.
int64_t countWords(std::string_view text);

// A count as it is shown everywhere: the number and " words", with no singular form.
std::string wordCountText(int64_t count);

// A count with its noun: "1 match", "3 matches".
std::string countedText(int64_t count, const char* one, const char* many);

// Page titles as a sentence names them: "“Dusk”", "“Dusk” and “Dawn”", "“A”, “B” and “C”", and
// past three "“A”, “B”, “C” and 2 more pages".
std::string quotedPageTitles(const std::vector<std::string>& titles);

// `text` without white space (as isWhiteSpace has it) at either end.
std::string_view trimWhiteSpace(std::string_view text);

// `text` on one line: each run of white space (line ends too) one blank, none at either end.
std::string oneLine(std::string_view text);

// The lines of `text` ("\n" between them), each trimmed, blank ones left out.
std::vector<std::string> nonBlankLines(std::string_view text);

// The number of UTF-16 code units of `text`, which is UTF-8 (an invalid byte counts as one).
size_t utf16Length(std::string_view text);

// The byte offset in `text` at which UTF-16 offset `offset` falls, clamped to the text's end.
// An offset inside a surrogate pair maps to the start of its character.
size_t byteOffsetOfUtf16(std::string_view text, size_t offset);

// The UTF-16 offset of byte offset `offset` (clamped, and moved back to a character start).
size_t utf16OffsetOfByte(std::string_view text, size_t offset);

}  // namespace plotloom
