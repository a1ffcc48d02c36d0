// AISettings: the immutable settings of the AI completion.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace simdjson::dom {
class object;
}

namespace plotloom {

class JsonWriter;

// Where the OpenAI-compatible endpoint is and how to ask it. Immutable: a change is a new
// record (changed()). Built as AISettings{apiUrl, model, apiKey, temperature, enabled, maxTokens,
// contextLength, streamAnswers, useStoryNotes, suggest, pauseMs}, or AISettings{} for the defaults.
class AISettings {
 public:
  // When the editor asks for a word by itself. Ctrl+Space asks at the caret in either case.
  enum class Suggest { kAfterPause, kOnlyWhenAsked };
  static constexpr int64_t kShortestPauseMs = 200;
  static constexpr int64_t kLongestPauseMs = 2000;

  // A constructor rather than an aggregate: GCC 12 mishandles aggregates with strings in
  // coroutine frames (see core/task.hpp), and records travel through many coroutines.
  AISettings(std::string apiUrl = "", std::string model = "liquid/lfm2.5-1.2b", std::string apiKey = "",
             double temperature = 0.7, bool enabled = false, int64_t maxTokens = 50,
             int64_t contextLength = 500, bool streamAnswers = true, bool useStoryNotes = true,
             Suggest suggest = Suggest::kAfterPause, int64_t pauseMs = 500)
      : apiUrl(std::move(apiUrl)),
        model(std::move(model)),
        apiKey(std::move(apiKey)),
        temperature(temperature),
        enabled(enabled),
        maxTokens(maxTokens),
        contextLength(contextLength),
        streamAnswers(streamAnswers),
        useStoryNotes(useStoryNotes),
        suggest(suggest),
        pauseMs(pauseMs) {}

  const std::string apiUrl;  // base URL without "/chat/completions"; empty: none configured
  const std::string model;
  const std::string apiKey;  // bearer token; empty: no authorisation
  const double temperature;
  const bool enabled;
  const int64_t maxTokens;
  const int64_t contextLength;  // UTF-16 code units of text before the caret to send
  // Ask for the answer as a stream and take its first word as soon as it is whole; off for
  // endpoints that cannot stream.
  const bool streamAnswers;
  // A request carries the story notes of the entries that the text sent names.
  const bool useStoryNotes;
  const Suggest suggest;
  // How long the typing rests after a space before a word is asked for.
  const int64_t pauseMs;

  // Every field, as plain members: what changed() hands to its change.
  struct Fields {
    std::string apiUrl;
    std::string model;
    std::string apiKey;
    double temperature;
    bool enabled;
    int64_t maxTokens;
    int64_t contextLength;
    bool streamAnswers;
    bool useStoryNotes;
    Suggest suggest;
    int64_t pauseMs;
  };
  // A record equal to this one but for what `change` sets.
  AISettings changed(const std::function<void(Fields&)>& change) const;

  static std::string_view nameOf(Suggest suggest);  // "afterPause", "onlyWhenAsked"

  // The stored form: every member but the key, in fixed order. The members added after the
  // first release ("streamAnswers", "useStoryNotes", "suggest", "pauseMs") come last: older
  // readers ignore them.
  void toJson(JsonWriter& out) const;
  std::string toJsonString() const;

  // Reads the stored form (an older one may carry "apiKey"); an absent or null member takes
  // its default (a text from before streaming streams, one from before story notes uses them
  // and suggests after the usual pause). A "suggest" this version does not know reads as the
  // default, and a pause outside 200 to 2,000 ms as the nearest end. Throws FormatError for a
  // member of the wrong type.
  static AISettings fromJson(const simdjson::dom::object& object);

  bool operator==(const AISettings&) const = default;
};

}  // namespace plotloom
