// The compact JSON writer: structure, string escaping and number forms.
#include "core/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace plotloom;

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
      {"\xed\xa0\x80 lone", R"("\ud800 lone")"},    // a lone surrogate, loosely encoded
      {"\xed\x9f\xbf", "\"\xed\x9f\xbf\""},         // U+D7FF is an ordinary character
      // Long runs exercise the wide scanner, with the special byte at every position.
      {std::string(40, 'x') + "\"" + std::string(17, 'y') + "\n", "\"" + std::string(40, 'x') + "\\\"" + std::string(17, 'y') + "\\n\""},
  };
  for (const auto& c : cases) {
    std::string out;
    JsonWriter::appendString(out, c.text);
    EXPECT_EQ(out, c.json);
  }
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
  const Case cases[] = {{0.7, "0.7"}, {1.0, "1.0"}, {0.0, "0.0"}, {-2.0, "-2.0"},
                        {2.5, "2.5"}, {0.1 + 0.2, "0.30000000000000004"}, {1e21, "1e+21"}};
  for (const auto& c : cases) {
    JsonWriter out;
    out.number(c.value);
    EXPECT_EQ(out.text(), c.json);
  }
  JsonWriter out;
  EXPECT_THROW(out.number(std::nan("")), std::invalid_argument);
  EXPECT_THROW(out.number(std::numeric_limits<double>::infinity()), std::invalid_argument);
}
