// Word counts and UTF-16 measures.
#include "core/text.hpp"
#include "core/uuid.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

using namespace plotloom;

TEST(CountWords, Table) {
  struct Case {
    const char* text;
    int64_t words;
  };
  const Case cases[] = {
      {"", 0},
      {" \t\n\r\v\f", 0},
      {"one", 1},
      {"  Once upon\ta time \n", 4},
      {"line\nbreak", 2},
      {"don't stop-me now!", 3},
      {"\u00e9t\u00e9 na\u00efve \u65e5\u672c\u8a9e", 3},
      {"a\u00a0b", 2},         // no-break space
      {"a\u1680b", 2},         // ogham space mark
      {"a\u2000b\u200ac", 3},  // en quad .. hair space
      {"a\u2028b\u2029c", 3},  // line and paragraph separators
      {"a\u202fb\u205fc", 3},  // narrow no-break and medium mathematical space
      {"a\u3000b", 2},         // ideographic space
      {"\ufeffa\ufeff", 1},    // byte-order mark
      {"a\u200bb", 1},         // zero-width space is not white space
      {"a\u0085b", 1},         // nor is NEXT LINE
      {"a\x1c"
       "b",
       1},              // nor the information separators
      {"\xff\xfe", 1},  // invalid bytes count as a word
  };
  for (const auto& c : cases) EXPECT_EQ(countWords(c.text), c.words) << '"' << c.text << '"';
}

TEST(Utf16, LengthsAndOffsets) {
  const std::string text = "a\u00e9\u65e5\U0001F600b";  // 1 + 2 + 3 + 4 + 1 bytes; 1+1+1+2+1 units
  EXPECT_EQ(utf16Length(""), 0u);
  EXPECT_EQ(utf16Length(text), 6u);
  struct Case {
    size_t utf16;
    size_t byte;
  };
  for (auto c : {Case{0, 0}, Case{1, 1}, Case{2, 3}, Case{3, 6}, Case{5, 10}, Case{6, 11}, Case{99, 11}})
    EXPECT_EQ(byteOffsetOfUtf16(text, c.utf16), c.byte) << c.utf16;
  EXPECT_EQ(byteOffsetOfUtf16(text, 4), 6u) << "inside a surrogate pair: start of the character";
  for (auto c : {Case{0, 0}, Case{1, 1}, Case{2, 3}, Case{3, 6}, Case{5, 10}, Case{6, 11}})
    EXPECT_EQ(utf16OffsetOfByte(text, c.byte), c.utf16) << c.byte;
  EXPECT_EQ(utf16OffsetOfByte(text, 7), 3u) << "inside a character: its start";
}

TEST(Uuid, CanonicalRandomVersionFour) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = generateUuidV4();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(TrimWhiteSpace, BothEndsOnly) {
  struct Case {
    const char* text;
    const char* trimmed;
  };
  for (auto c :
       {Case{"", ""}, Case{"   ", ""}, Case{" a b ", "a b"}, Case{"\t\nurl\r\n", "url"},
        Case{"\u00a0\u3000x\u2003", "x"}, Case{"\u00e9t\u00e9", "\u00e9t\u00e9"}, Case{"x\u200b", "x\u200b"}})
    EXPECT_EQ(trimWhiteSpace(c.text), c.trimmed) << c.text;
}
