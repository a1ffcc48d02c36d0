// AISettings: the immutable settings of the AI completion.
#include "models/ai_settings.hpp"

#include "core/json_reader.hpp"
#include "core/json_writer.hpp"

#include <algorithm>

namespace plotloom {

AISettings AISettings::changed(const std::function<void(Fields&)>& change) const {
  // The members of this record are const, so the change works on a mutable copy. The values are
  // matched by position: they must stand in the order Fields declares them, and swapping two of
  // one type, such as `maxTokens` and `contextLength`, would still compile.
  Fields fields{apiUrl,        model,         apiKey,        temperature, enabled, maxTokens,
                contextLength, streamAnswers, useStoryNotes, suggest,     pauseMs};
  change(fields);
  return AISettings(std::move(fields.apiUrl), std::move(fields.model), std::move(fields.apiKey),
                    fields.temperature, fields.enabled, fields.maxTokens, fields.contextLength,
                    fields.streamAnswers, fields.useStoryNotes, fields.suggest, fields.pauseMs);
}

std::string_view AISettings::nameOf(Suggest suggest) {
  // A two-way choice: a further mode would be written as "afterPause" until it is given its own
  // name here and its own case in fromJson.
  return suggest == Suggest::kOnlyWhenAsked ? "onlyWhenAsked" : "afterPause";
}

// The key is left out, so settings written here and read back by fromJson have the default, empty
// `apiKey`.
void AISettings::toJson(JsonWriter& out) const {
  out.beginObject();
  out.key("apiUrl").string(apiUrl);
  out.key("model").string(model);
  out.key("temperature").number(temperature);
  out.key("enabled").boolean(enabled);
  out.key("maxTokens").integer(maxTokens);
  out.key("contextLength").integer(contextLength);
  out.key("streamAnswers").boolean(streamAnswers);
  out.key("useStoryNotes").boolean(useStoryNotes);
  out.key("suggest").string(nameOf(suggest));
  out.key("pauseMs").integer(pauseMs);
  out.endObject();
}

std::string AISettings::toJsonString() const {
  JsonWriter out;
  toJson(out);
  return out.take();
}

AISettings AISettings::fromJson(const simdjson::dom::object& object) {
  // The fallbacks come from a default-built record, which keeps the constructor's default
  // arguments the one place where they are set.
  const AISettings defaults;
  JsonObjectReader in(object);
  // A mode added by a later version is not this one's to follow: the usual one stands in.
  const std::string suggest = in.optionalString("suggest", nameOf(defaults.suggest));
  // The arguments follow the constructor's order. Only the pause is brought into range: a stored
  // 50 becomes 200 and 5000 becomes 2000, while 500 stays. The token and context counts are taken
  // as stored.
  return AISettings{
      in.optionalString("apiUrl", defaults.apiUrl),
      in.optionalString("model", defaults.model),
      in.optionalString("apiKey", defaults.apiKey),
      in.optionalNumber("temperature").value_or(defaults.temperature),
      in.optionalBoolean("enabled").value_or(defaults.enabled),
      in.optionalInteger("maxTokens", defaults.maxTokens),
      in.optionalInteger("contextLength", defaults.contextLength),
      in.optionalBoolean("streamAnswers").value_or(defaults.streamAnswers),
      in.optionalBoolean("useStoryNotes").value_or(defaults.useStoryNotes),
      suggest == nameOf(Suggest::kOnlyWhenAsked) ? Suggest::kOnlyWhenAsked : Suggest::kAfterPause,
      std::clamp(in.optionalInteger("pauseMs", defaults.pauseMs), kShortestPauseMs, kLongestPauseMs),
  };
}

}  // namespace plotloom
