// Fuzz target: the stored AI settings, as the settings text alone and as a whole preferences
// file. Reading must never fail but with FormatError (or GlibError for the file), and the key
// of the older stored form must never reach the log.
#include "core/errors.hpp"
#include "models/ai_settings.hpp"
#include "services/ai_service.hpp"
#include "services/preferences_store.hpp"

#include "fuzz_support.hpp"

#include <simdjson.h>

#include <cstddef>
#include <cstdint>

using namespace plotloom;

namespace {

constexpr std::string_view kLogPrefix = "[AI] Saved settings JSON: ";

size_t skipSpace(std::string_view text, size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  return i;
}

// The end of the string starting at `i` (just past its closing quotation mark).
size_t skipString(std::string_view text, size_t i) {
  for (++i; i < text.size() && text[i] != '"'; ++i)
    if (text[i] == '\\') ++i;
  return i + 1;
}

// The end of the value starting at `i`, in text that is known to be valid JSON.
size_t skipValue(std::string_view text, size_t i) {
  if (text[i] == '"') return skipString(text, i);
  if (text[i] == '{' || text[i] == '[') {
    int depth = 0;
    while (i < text.size()) {
      char c = text[i];
      if (c == '"') {
        i = skipString(text, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++i;
      if (depth == 0) break;
    }
    return i;
  }
  while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' && text[i] != ' ' &&
         text[i] != '\t' && text[i] != '\n' && text[i] != '\r')
    ++i;
  return i;
}

// `text` (a valid JSON object) with the value of every top-level member whose name reads as
// "apiKey" replaced by "***": the least a log line of it must hide.
std::string hideKeys(std::string_view text) {
  std::string out;
  size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  i = skipSpace(text, i) + 1;
  size_t copied = 0;
  simdjson::dom::parser parser;
  for (;;) {
    i = skipSpace(text, i);
    if (i >= text.size() || text[i] == '}') break;
    size_t nameEnd = skipString(text, i);
    std::string name(text.substr(i, nameEnd - i));
    std::string_view decoded;
    bool isKey = parser.parse(name).get(decoded) == simdjson::SUCCESS && decoded == "apiKey";
    i = skipSpace(text, skipSpace(text, nameEnd) + 1);
    size_t valueEnd = skipValue(text, i);
    if (isKey) {
      out.append(text.substr(copied, i - copied));
      out += "\"***\"";
      copied = valueEnd;
    }
    i = skipSpace(text, valueEnd);
    if (i < text.size() && text[i] == ',') ++i;
  }
  out.append(text.substr(copied));
  return out;
}

void checkSettingsText(const std::string& text, std::string_view input) {
  auto& lines = fuzz::logLines();
  lines.clear();
  std::optional<AISettings> settings;
  try {
    settings.emplace(AICompletionService::_settingsFromStoredText(text));
  } catch (const FormatError&) {
  }
  if (lines.size() != 1 || std::string_view(lines[0]).substr(0, kLogPrefix.size()) != kLogPrefix)
    fuzz::fail("the settings text was not logged as one line", input);
  if (!settings) return;

  const std::string& key = settings->apiKey;
  if (!key.empty() && key.find('*') == std::string::npos) {
    std::string_view logged = std::string_view(lines[0]).substr(kLogPrefix.size());
    if (fuzz::occurrences(logged, key) > fuzz::occurrences(hideKeys(text), key))
      fuzz::fail("the API key reached the log: " + lines[0], input);
  }

  // Stored again (without the key), the settings read back the same.
  std::string stored = settings->toJsonString();
  std::optional<AISettings> again;
  try {
    again.emplace(AICompletionService::_settingsFromStoredText(stored));
  } catch (const FormatError& e) {
    fuzz::fail("the stored settings cannot be read: " + stored + ": " + e.what(), input);
  }
  AISettings expected{settings->apiUrl,      settings->model,     "",
                      settings->temperature, settings->enabled,   settings->maxTokens,
                      settings->contextLength, settings->streamAnswers};
  if (!(*again == expected)) fuzz::fail("the stored settings read back differently: " + stored, input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  checkSettingsText(input, input);
  std::optional<std::string> entry;
  try {
    entry = PreferencesStore::_stringFromText(input, "ai_settings");
  } catch (const GlibError&) {
    return 0;
  }
  if (entry) checkSettingsText(*entry, input);
  return 0;
}
