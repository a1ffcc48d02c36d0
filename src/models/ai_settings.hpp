// AISettings: the immutable settings of the AI completion.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace simdjson::dom {
class object;
}

namespace plotloom {

class JsonWriter;

// Where the OpenAI-compatible endpoint is and how to ask it. Immutable: a change is a new
// record. Built as AISettings{apiUrl, model, apiKey, temperature, enabled, maxTokens,
// contextLength, streamAnswers}, or AISettings{} for the defaults.
class AISettings {
 public:
  // A constructor rather than an aggregate: GCC 12 mishandles aggregates with strings in
  // coroutine frames (see core/task.hpp), and records travel through many coroutines.
  AISettings(std::string apiUrl = "", std::string model = "liquid/lfm2.5-1.2b", std::string apiKey = "",
             double temperature = 0.7, bool enabled = false, int64_t maxTokens = 50,
             int64_t contextLength = 500, bool streamAnswers = true)
      : apiUrl(std::move(apiUrl)),
        model(std::move(model)),
        apiKey(std::move(apiKey)),
        temperature(temperature),
        enabled(enabled),
        maxTokens(maxTokens),
        contextLength(contextLength),
        streamAnswers(streamAnswers) {}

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

  // The stored form: every member but the key, in fixed order. "streamAnswers" comes last, a
  // member that older readers ignore.
  void toJson(JsonWriter& out) const;
  std::string toJsonString() const;

  // Reads the stored form (an older one may carry "apiKey"); an absent or null member takes
  // its default (a text from before streaming streams). Throws FormatError for a member of the
  // wrong type.
  static AISettings fromJson(const simdjson::dom::object& object);

  bool operator==(const AISettings&) const = default;
};

}  // namespace plotloom
