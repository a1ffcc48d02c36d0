// The compact JSON writer: structure, string escaping and number forms.
#include "core/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

using namespace plotloom;

// Keys appear as they were written, b before a, with no sorting. The writer puts in the commas
// itself, also after nested and empty containers.
TEST(JsonWriter, WritesCompactStructureInGivenOrder) {
  JsonWriter out;
  out.beginObject();
  out.key("b").integer(-3);
  out.key("a").beginArray().boolean(true).null().string("x").beginObject().endObject().endArray();
  out.key("empty").beginArray().endArray();
  out.endObject();
  EXPECT_EQ(out.text(), R"({"b":-3,"a":[true,null,"x",{}],"empty":[]})");
}

TEST(JsonWriter, EscapesStringsLikeTheManifest) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"a/b", R"("a/b")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"\u00e9\u65e5\U0001F600\u2028", "\"\u00e9\u65e5\U0001F600\u2028\""},
      {"\xed\xa0\x80 lone", R"("\ud800 lone")"},  // a lone surrogate, loosely encoded
      {"\xed\x9f\xbf", "\"\xed\x9f\xbf\""},       // U+D7FF is an ordinary character
      // Long runs exercise the wide scanner, with the special byte at every position.
      {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"yyyyyyyyyyyyyyyyy\n",
       R"("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"yyyyyyyyyyyyyyyyy\n")"},
  };
  for (const auto& c : cases) {
    std::string out;
    JsonWriter::appendString(out, c.text);
    EXPECT_EQ(out, c.json);
  }
  // Moving one tab through all 40 positions puts it at the start, at the end and on either side of
  // any block edge between them.
  for (size_t position = 0; position < 40; ++position) {
    std::string text(40, 'a');
    text[position] = '\t';
    std::string expected = "\"" + text.substr(0, position) + "\\t" + text.substr(position + 1) + "\"";
    std::string out;
    JsonWriter::appendString(out, text);
    EXPECT_EQ(out, expected) << position;
  }
}

TEST(JsonWriter, DoublesAlwaysCarryAFraction) {
  struct Case {
    double value;
    const char* json;
  };
  // Whole numbers get ".0" so that they read back as doubles, while a value in exponent form
  // stands as it is. The sum 0.1 + 0.2 needs 17 digits to give the same double again.
  const Case cases[] = {{0.7, "0.7"},   {1.0, "1.0"}, {0.0, "0.0"},
                        {-2.0, "-2.0"}, {2.5, "2.5"}, {0.1 + 0.2, "0.30000000000000004"},
                        {1e21, "1e+21"}};
  for (const auto& c : cases) {
    JsonWriter out;
    out.number(c.value);
    EXPECT_EQ(out.text(), c.json);
  }
  JsonWriter out;
  // JSON has no notation for NaN or infinity, so the writer throws instead of producing text that
  // parsers reject.
  EXPECT_THROW(out.number(std::nan("")), std::invalid_argument);
  EXPECT_THROW(out.number(std::numeric_limits<double>::infinity()), std::invalid_argument);
}

namespace {

// The escaping rules spelled out one byte at a time, to check the block-wise escaper against.
std::string referenceEscape(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    // As a signed char, a byte from 0x80 up would be negative and be taken for a control character
    // below.
    auto c = static_cast<unsigned char>(text[i]);
    char buffer[8];
    if (c == '"')
      out += "\\\"";
    else if (c == '\\')
      out += "\\\\";
    else if (c == '\b')
      out += "\\b";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\f')
      out += "\\f";
    else if (c == '\r')
      out += "\\r";
    else if (c < 0x20) {
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else if (c == 0xED && i + 2 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0xA0 &&
               (static_cast<unsigned char>(text[i + 2]) & 0xC0) == 0x80) {
      // Rebuilds the code from the three bytes: ED A0 80 gives 0xD000 | 0x20 << 6 | 0 = 0xD800.
      // The test above wants a second byte from A0 to BF, so ED 9F BF, which is U+D7FF, is copied
      // unchanged.
      unsigned code = 0xD000 | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                      (static_cast<unsigned char>(text[i + 2]) & 0x3F);
      std::snprintf(buffer, sizeof buffer, "\\u%04x", code);
      out += buffer;
      // Skips the two continuation bytes; the loop's own step covers the first.
      i += 2;
    } else
      out += static_cast<char>(c);
  }
  return out + "\"";
}

}  // namespace

TEST(JsonWriter, BlockWiseEscapingMatchesTheRulesOnRandomText) {
  // A fixed seed makes a failing round repeatable.
  std::mt19937 random(7);
  // Bytes are picked singly, so the multi-byte sequences also turn up cut short or mixed, which
  // tests the escaper on invalid text.
  const std::string alphabet = "abc \"\\\n\t\x01\x1f\x7f\xed\xa0\x80\xed\x9f\xbf\xc3\xa9";
  // Both bounds are inclusive, hence size() - 1.
  std::uniform_int_distribution<size_t> length(0, 300), pick(0, alphabet.size() - 1);
  for (int round = 0; round < 2000; ++round) {
    std::string text(length(random), 'x');
    for (char& c : text)
      if (random() % 3 == 0) c = alphabet[pick(random)];
    // Text already in the output must survive, because appendString adds to it.
    std::string out = "prefix";
    JsonWriter::appendString(out, text);
    ASSERT_EQ(out, "prefix" + referenceEscape(text)) << round;
  }
  // Escapes six times longer than their bytes, all the way through a long text.
  std::string controls(10000, '\x01');
  std::string out;
  // The result is 10000 * 6 + 2 = 60002 characters, so output space reckoned from the input length
  // alone would run out.
  JsonWriter::appendString(out, controls);
  EXPECT_EQ(out, referenceEscape(controls));
}
