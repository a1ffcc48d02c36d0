// AISettings: the immutable settings of the AI completion.
#include "models/ai_settings.hpp"

#include "core/json_reader.hpp"
#include "core/json_writer.hpp"

namespace plotloom {

// Turns the settings into a JSON object and back. The two directions differ over apiKey: the
// writer leaves it out while the reader takes one it finds, so settings that go through the text
// and back return with an empty key.
void AISettings::toJson(JsonWriter& out) const {
  out.beginObject();
  out.key("apiUrl").string(apiUrl);
  out.key("model").string(model);
  out.key("temperature").number(temperature);
  out.key("enabled").boolean(enabled);
  out.key("maxTokens").integer(maxTokens);
  out.key("contextLength").integer(contextLength);
  out.key("streamAnswers").boolean(streamAnswers);
  out.endObject();
}

std::string AISettings::toJsonString() const {
  JsonWriter out;
  toJson(out);
  return out.take();
}

AISettings AISettings::fromJson(const simdjson::dom::object& object) {
  // A default-built record supplies the fallbacks, so the default values stand in the
  // constructor's parameter list alone.
  const AISettings defaults;
  JsonObjectReader in(object);
  // The arguments go by position: apiUrl, model and apiKey are all strings, so swapping two would
  // still compile.
  return AISettings{
      in.optionalString("apiUrl", defaults.apiUrl),
      in.optionalString("model", defaults.model),
      in.optionalString("apiKey", defaults.apiKey),
      in.optionalNumber("temperature").value_or(defaults.temperature),
      in.optionalBoolean("enabled").value_or(defaults.enabled),
      in.optionalInteger("maxTokens", defaults.maxTokens),
      in.optionalInteger("contextLength", defaults.contextLength),
      in.optionalBoolean("streamAnswers").value_or(defaults.streamAnswers),
  };
}

}  // namespace plotloom
