// The settings record: defaults, the stored form and its type rules.
#include "models/ai_settings.hpp"
#include "core/errors.hpp"
#include "core/json_reader.hpp"
#include "services/ai_service.hpp"

#include "log_capture.hpp"

#include <gtest/gtest.h>

#include <tuple>

using namespace plotloom;

namespace {

// Turns settings into their stored JSON and back without touching any store, and checks what each
// direction does with absent, null, mistyped and out-of-range members. read() parses a text the
// way the tests need it, and a wrong type surfaces as FormatError. Most round trips compare whole
// records, so members left out of a braced list stand for their defaults. The last test goes
// through the completion service instead, because the masking of a key in the log happens there.
AISettings read(const std::string& text) {
  simdjson::dom::parser parser;
  return AISettings::fromJson(JsonObjectReader::parseObject(parser, text));
}

}  // namespace

TEST(AISettingsRecord, DefaultsAndStoredForm) {
  const AISettings defaults;
  EXPECT_EQ(defaults, (AISettings{"", "liquid/lfm2.5-1.2b", "", 0.7, false, 50, 500, true, true,
                                   AISettings::Suggest::kAfterPause, 500}));
  EXPECT_EQ(
      defaults.toJsonString(),
      R"({"apiUrl":"","model":"liquid/lfm2.5-1.2b","temperature":0.7,"enabled":false,"maxTokens":50,"contextLength":500,"streamAnswers":true,"useStoryNotes":true,"suggest":"afterPause","pauseMs":500})");
  // The key is set here only to show that it is left out. The temperature 1.0 keeps its decimal in
  // the text.
  AISettings custom{"http://h/v1", "m", "secret", 1.0, true, 120, 42, false, false, AISettings::Suggest::kOnlyWhenAsked, 1300};
  EXPECT_EQ(
      custom.toJsonString(),
      R"({"apiUrl":"http://h/v1","model":"m","temperature":1.0,"enabled":true,"maxTokens":120,"contextLength":42,"streamAnswers":false,"useStoryNotes":false,"suggest":"onlyWhenAsked","pauseMs":1300})")
      << "the key never appears in the stored text";
}

TEST(AISettingsRecord, StreamingRoundTripsAndIsOnWhereItWasNeverStored) {
  for (bool stream : {false, true}) {
    // The key is empty because the stored form drops it; with a key the record read back could not
    // be equal.
    AISettings stored{"http://h/v1", "m", "", 0.5, true, 70, 300, stream};
    EXPECT_EQ(read(stored.toJsonString()), stored) << stream;
  }
  // Written before there was streaming: no member, or null, reads as on.
  for (const char* older : {R"({"apiUrl":"http://h","model":"m","temperature":0.7,"enabled":true,"maxTokens":50,"contextLength":500})",
                            R"({"streamAnswers":null})"})
    EXPECT_TRUE(read(older).streamAnswers) << older;
  EXPECT_THROW(read(R"({"streamAnswers":"no"})"), FormatError);
}

// "Use story notes", "Suggest" and the pause: stored after everything older readers know, and a
// text written before them reads as the program behaved then.
TEST(AISettingsRecord, SuggestingAndStoryNotesRoundTripAndOlderTextsReadAsBefore) {
  using Suggest = AISettings::Suggest;
  const AISettings base{"http://h/v1", "m", "", 0.5, true, 70, 300, true};
  for (auto [notes, suggest, pause] : {std::tuple{false, Suggest::kOnlyWhenAsked, int64_t{1200}},
                                       std::tuple{true, Suggest::kAfterPause, int64_t{200}},
                                       std::tuple{true, Suggest::kOnlyWhenAsked, int64_t{2000}}}) {
    // The callback edits a set of fields and changed() returns a new record, so `base` serves the
    // next round unchanged.
    AISettings stored = base.changed([&](AISettings::Fields& fields) {
      fields.useStoryNotes = notes;
      fields.suggest = suggest;
      fields.pauseMs = pause;
    });
    EXPECT_EQ(stored, (AISettings{"http://h/v1", "m", "", 0.5, true, 70, 300, true, notes, suggest, pause}))
        << "changed() changes only what it is told";
    EXPECT_EQ(read(stored.toJsonString()), stored) << stored.toJsonString();
  }
  struct Case {
    const char* text;
    bool useStoryNotes;
    Suggest suggest;
    int64_t pauseMs;
  };
  // The pause is brought into the range 200 to 2000: 0 becomes 200, 60000 becomes 2000, and 750
  // stays. An unknown word for "suggest" falls back to afterPause.
  const Case cases[] = {
      {R"({"apiUrl":"http://h","model":"m","temperature":0.7,"enabled":true,"maxTokens":50,"contextLength":500,"streamAnswers":true})",
       true, Suggest::kAfterPause, 500},
      {R"({"useStoryNotes":null,"suggest":null,"pauseMs":null})", true, Suggest::kAfterPause, 500},
      {R"({"suggest":"whenTheMoonIsFull"})", true, Suggest::kAfterPause, 500},  // a later version's
      {R"({"pauseMs":0})", true, Suggest::kAfterPause, 200},
      {R"({"pauseMs":60000})", true, Suggest::kAfterPause, 2000},
      {R"({"useStoryNotes":false,"suggest":"onlyWhenAsked","pauseMs":750})", false, Suggest::kOnlyWhenAsked, 750},
  };
  for (const auto& c : cases) {
    const AISettings settings = read(c.text);
    EXPECT_EQ(std::tuple(settings.useStoryNotes, settings.suggest, settings.pauseMs),
              std::tuple(c.useStoryNotes, c.suggest, c.pauseMs))
        << c.text;
  }
  // Wrong types are refused even where odd values are tolerated: "suggest" may be an unknown word
  // but not a number, and the pause must be a whole number.
  for (const char* wrong : {R"({"useStoryNotes":"yes"})", R"({"suggest":1})", R"({"pauseMs":500.5})",
                            R"({"pauseMs":"500"})"})
    EXPECT_THROW(read(wrong), FormatError) << wrong;
}

TEST(AISettingsRecord, ReadingRules) {
  EXPECT_EQ(read(R"({"model":"m","enabled":true})"), (AISettings{"", "m", "", 0.7, true, 50, 500}));
  EXPECT_EQ(
      read(
          R"({"apiUrl":null,"model":null,"apiKey":null,"temperature":null,"enabled":null,"maxTokens":null,"contextLength":null})"),
      AISettings{});
  EXPECT_EQ(read(R"({"temperature":1})").temperature, 1.0);
  EXPECT_EQ(read(R"({"streamAnswers":false})"), (AISettings{"", "liquid/lfm2.5-1.2b", "", 0.7, false, 50, 500, false}));
  // The comma in the searched text marks the end of the number, so 1 is seen to be written as
  // exactly 1.0.
  EXPECT_EQ(read(R"({"temperature":1})").toJsonString().find(R"("temperature":1.0,)") != std::string::npos,
            true);
  EXPECT_EQ(read(R"({"apiKey":"old","extra":[1]})").apiKey, "old");
  // Whole-number members refuse 50.0, although the temperature accepts a plain 1: the conversion
  // goes one way only.
  for (const char* wrong : {R"({"maxTokens":50.0})", R"({"contextLength":"500"})", R"({"enabled":1})",
                            R"({"temperature":"hot"})", R"({"apiUrl":5})", R"({"apiKey":false})"}) {
    EXPECT_THROW(read(wrong), FormatError) << wrong;
  }
}

TEST(AISettingsRecord, StoredTextIsLoggedWithTheOlderFormKeyMasked) {
  struct Case {
    const char* stored;
    const char* logged;
  };
  const Case cases[] = {
      {R"({"apiKey" : "sk-1","model":"m"})", R"({"apiKey" : "***","model":"m"})"},
      {R"({"api\u004bey":"sk-1"})", R"({"api\u004bey":"***"})"},
      {R"({"model":"\"apiKey\":\"x\"","apiKey":"sk-\"1\""})", R"({"model":"\"apiKey\":\"x\"","apiKey":"***"})"},
      {R"({"apiKey":"sk-0","apiKey":"sk-1"})", R"({"apiKey":"***","apiKey":"***"})"},
      {R"({"apiKey":"sk-1)", R"({"apiKey":"***")"},
  };
  for (const auto& c : cases) {
    test::capturedLog().clear();
    // The cut-off text cannot be parsed. Its masked line must be logged all the same, so the
    // exception is dropped and the log checked afterwards.
    try {
      AICompletionService::_settingsFromStoredText(c.stored);
    } catch (const FormatError&) {
    }
    // Stops the test here if the line is missing, since the next check reads entry 0.
    ASSERT_EQ(test::capturedLog().size(), 1u) << c.stored;
    EXPECT_EQ(test::capturedLog()[0], std::string("[AI] Saved settings JSON: ") + c.logged) << c.stored;
  }
}
