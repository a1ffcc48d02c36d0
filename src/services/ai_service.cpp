// AICompletionService: the AI settings and the client that asks an endpoint for one next word.
#include "services/ai_service.hpp"

#include "core/errors.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "core/timer.hpp"
#include "services/ai_service_private.hpp"
#include "services/story_notes_prompt.hpp"

#include <simdjson.h>

#include <algorithm>
#include <memory>

namespace plotloom {

namespace {

// loadSettings reads and saveSettings writes under this one key, so changing it leaves the
// settings a writer has already stored unread.
constexpr const char* kPreferencesKey = "ai_settings";

using simdjson::dom::element;
using simdjson::dom::element_type;

// --- Text for the diagnostic log ----------------------------------------------------------

const char* boolText(bool value) {
  return value ? "true" : "false";
}

void log(const std::string& line) {
  logDiagnostic(line);
}

// A decoded JSON value as the log shows it: maps as {name: value, ...}, lists as [a, b],
// strings without quotation marks.
void renderValue(std::string& out, element value) {
  // Recurses into maps and lists; the `first` flag of each level puts the separator before every
  // entry but the first. A nested {"a":[1,null]} comes out as {a: [1, null]}.
  switch (value.type()) {
    case element_type::OBJECT: {
      out += '{';
      bool first = true;
      for (auto field : simdjson::dom::object(value)) {
        if (!first) out += ", ";
        first = false;
        out += field.key;
        out += ": ";
        renderValue(out, field.value);
      }
      out += '}';
      break;
    }
    case element_type::ARRAY: {
      out += '[';
      bool first = true;
      for (auto item : simdjson::dom::array(value)) {
        if (!first) out += ", ";
        first = false;
        renderValue(out, item);
      }
      out += ']';
      break;
    }
    case element_type::STRING: out += std::string_view(value); break;
    case element_type::INT64: out += std::to_string(int64_t(value)); break;
    case element_type::UINT64: out += std::to_string(uint64_t(value)); break;
    case element_type::DOUBLE: {
      // Goes through JsonWriter so that a fraction reads in the log just as JsonWriter writes it
      // in a request body.
      JsonWriter number;
      number.number(double(value));
      out += number.text();
      break;
    }
    case element_type::BOOL: out += boolText(bool(value)); break;
    case element_type::NULL_VALUE: out += "null"; break;
  }
}

std::string render(element value) {
  std::string out;
  renderValue(out, value);
  return out;
}

std::string renderHeaders(const AICompletionService::Exchange& exchange) {
  std::string out = "{";
  for (size_t i = 0; i < exchange.headers.size(); ++i) {
    if (i) out += ", ";
    out += exchange.headers[i].first + ": " + exchange.headers[i].second;
  }
  return out + "}";
}

// The index of the quotation mark that ends the JSON string starting at `start`, or the
// text's size when it is not closed.
size_t stringEnd(std::string_view text, size_t start) {
  // Starts past the opening quotation mark and steps over a backslash together with the character
  // after it, so an escaped quotation mark does not end the string. In "a\"b" the scan goes from
  // the backslash straight to b and stops at the last mark.
  size_t i = start + 1;
  while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
  // A backslash as the very last byte makes the step of two overshoot the text, hence the cap at
  // its size.
  return std::min(i, text.size());
}

// A JSON string's body with its escapes read; an escaped character outside ASCII reads as
// '?', which is enough to compare with a plain ASCII name.
std::string unescaped(std::string_view body) {
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    // A lone backslash at the end has nothing to escape and is kept as it is.
    if (body[i] != '\\' || i + 1 >= body.size()) {
      out += body[i];
      continue;
    }
    char c = body[++i];
    if (c == 'u' && i + 4 < body.size()) {
      unsigned code = 0;
      bool hex = true;
      for (size_t k = 1; k <= 4 && hex; ++k) {
        int digit = g_ascii_xdigit_value(body[i + k]);
        hex = digit >= 0;
        code = code * 16 + static_cast<unsigned>(digit);
      }
      if (hex) {
        out += code < 0x80 ? static_cast<char>(code) : '?';
        i += 4;
        continue;
      }
    }
    static constexpr std::string_view kFrom = "bfnrt", kTo = "\b\f\n\r\t";
    size_t simple = kFrom.find(c);
    // kFrom and kTo pair up by position, so a letter added to one needs its character at the same
    // place in the other. Characters not in kFrom, such as a quotation mark or a slash, stand for
    // themselves.
    out += simple == std::string_view::npos ? c : kTo[simple];
  }
  return out;
}

// The stored settings text with the value of any "apiKey" member replaced by "***", so that a
// key stored in the older form never reaches the log. Goes string by string, so that a name
// written with escapes is found and a string that only mentions the name is left alone; works
// on malformed text too.
std::string maskApiKey(std::string text) {
  auto skipSpace = [&](size_t i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    return i;
  };
  // Between rounds `i` is outside any string, so the next quotation mark opens one. For {"apiKey"
  // : "ab"} the name is read, the spaces and the colon are skipped, and the value with its marks
  // is replaced, which gives {"apiKey" : "***"}.
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      ++i;
      continue;
    }
    size_t end = stringEnd(text, i);
    std::string name = unescaped(std::string_view(text).substr(i + 1, end - i - 1));
    // Set before the checks below, so that each `continue` goes on after the string just read. A
    // string value is then met as a string of its own, and fails the colon test unless it is
    // followed by one.
    i = end + 1;
    size_t value = skipSpace(i);
    if (name != "apiKey" || value >= text.size() || text[value] != ':') continue;
    value = skipSpace(value + 1);
    if (value >= text.size() || text[value] != '"') continue;
    text.replace(value, std::min(stringEnd(text, value) + 1, text.size()) - value, "\"***\"");
    // The replacement is five bytes long with its marks. Going on right behind it keeps the scan
    // from taking its closing mark for the start of a new string.
    i = value + 5;
  }
  return text;
}

// An absent value and the text null look the same in the log; an empty string shows as a bare pair
// of marks.
std::string quoted(const std::optional<std::string>& value) {
  return "\"" + (value ? *value : std::string("null")) + "\"";
}

// Whether the character at byte `i` of `text` is white space, as words are told apart; `length`
// gets its length in bytes. A byte that begins no valid character is one character, not white
// space.
bool whiteSpaceAt(std::string_view text, size_t i, size_t& length) {
  length = 1;
  char32_t c = static_cast<unsigned char>(text[i]);
  // ASCII needs no decoding and keeps the length of one set above. For other bytes GLib answers -1
  // for an invalid sequence and -2 for one cut short by the end of the text; both become U+FFFD
  // with length one, so the caller moves on by a single byte and cannot get stuck.
  if (c >= 0x80) {
    gunichar decoded = g_utf8_get_char_validated(text.data() + i, static_cast<gssize>(text.size() - i));
    if (decoded != static_cast<gunichar>(-1) && decoded != static_cast<gunichar>(-2)) {
      c = decoded;
      length = static_cast<size_t>(g_utf8_skip[static_cast<unsigned char>(text[i])]);
    } else {
      c = 0xFFFD;
    }
  }
  return isWhiteSpace(c);
}

// --- Keyring with its fallback -------------------------------------------------------------

using State = AICompletionService::State;

// Once the flag is set, storedApiKey and saveSettings no longer ask the keyring and use
// `keyInMemory` instead, so a keyring that fails is not tried again for each load or save.
void markKeyringUnavailable(State& state, const std::exception& error) {
  state.keyringUnavailable = true;
  log(std::string("[AI] Keyring unavailable, the API key is kept in memory for this run: ") + error.what());
}

// The stored key: from memory once the keyring has failed, else from the keyring.
Task<std::optional<std::string>> storedApiKey(std::shared_ptr<State> state) {
  if (!state->keyringUnavailable) {
    try {
      co_return co_await state->secrets.lookupApiKey();
    } catch (const std::exception& e) {
      markKeyringUnavailable(*state, e);
    }
  }
  // Reached when the keyring failed earlier or just now. If no save has put a key in memory the
  // result is empty, and loadSettings then leaves the key that came with the stored text.
  co_return state->keyInMemory;
}

// --- The answer's shape --------------------------------------------------------------------

enum class ChoiceOutcome { kMessage, kNoChoices, kNoMessage };

// `choice` is set as soon as there is a first choice, also for kNoMessage, so that it can be
// logged; `message` is set only for kMessage. Both point into the document of the parser that read
// the answer and are valid only as long as it is.
struct FirstChoice {
  ChoiceOutcome outcome = ChoiceOutcome::kNoChoices;
  std::optional<element> choice;
  std::optional<element> message;
};

// Treats a JSON null like a missing member, since endpoints may write either for "nothing here".
// The error test must come first: value_unsafe() may be read only after a successful lookup.
bool isNullOrAbsent(simdjson::simdjson_result<element> member) {
  return member.error() != simdjson::SUCCESS || member.value_unsafe().is_null();
}

// The first choice's message. A value of an unexpected kind on the way raises TypeError.
FirstChoice firstChoice(element data) {
  if (!data.is_object())
    throw TypeError("the answer is " + JsonObjectReader::describe(data) + ", not an object");
  FirstChoice result;
  auto choices = simdjson::dom::object(data).at_key("choices");
  if (isNullOrAbsent(choices)) return result;
  element list = choices.value_unsafe();
  // An empty list, map or string counts as no choices rather than as an answer of the wrong kind.
  // Only a non-empty value, or a number or boolean, gets as far as the type check below and raises
  // TypeError.
  bool empty = (list.is_array() && simdjson::dom::array(list).size() == 0) ||
               (list.is_object() && simdjson::dom::object(list).size() == 0) ||
               (list.is_string() && std::string_view(list).empty());
  if (empty) return result;
  if (!list.is_array())
    throw TypeError("\"choices\" is " + JsonObjectReader::describe(list) + ", not a list");
  // at(0) cannot fail here: the list is known to be an array, and an empty one has returned
  // already.
  element choice = simdjson::dom::array(list).at(0).value_unsafe();
  result.choice = choice;
  if (!choice.is_object())
    throw TypeError("the first choice is " + JsonObjectReader::describe(choice) + ", not an object");
  auto message = simdjson::dom::object(choice).at_key("message");
  if (isNullOrAbsent(message)) {
    result.outcome = ChoiceOutcome::kNoMessage;
    return result;
  }
  if (!message.value_unsafe().is_object())
    throw TypeError("\"message\" is " + JsonObjectReader::describe(message.value_unsafe()) +
                    ", not an object");
  result.outcome = ChoiceOutcome::kMessage;
  result.message = message.value_unsafe();
  return result;
}

// Tells three cases apart: absent or null gives nothing, a string gives a copy that no longer
// depends on the parser, and any other kind raises TypeError. `object` must already be known to be
// a JSON object.
std::optional<std::string> stringMember(element object, const char* name) {
  auto member = simdjson::dom::object(object).at_key(name);
  if (isNullOrAbsent(member)) return std::nullopt;
  if (!member.value_unsafe().is_string())
    throw TypeError(std::string("\"") + name + "\" is " + JsonObjectReader::describe(member.value_unsafe()) +
                    ", not a string");
  return std::string(std::string_view(member.value_unsafe()));
}

void warnOfReasoning() {
  log("[AI] WARNING: reasoning_content detected. Reasoning models are not recommended for completions.");
}

// Reads "content" and notes a reasoning model's "reasoning_content".
std::optional<std::string> messageContent(element message) {
  // Both members are read before either is used, so a "reasoning_content" that is neither null nor
  // a string fails the answer even when "content" is fine.
  auto content = stringMember(message, "content");
  auto reasoning = stringMember(message, "reasoning_content");
  if (reasoning && !reasoning->empty()) warnOfReasoning();
  return content;
}

// The error of an answer that reports one instead of answering: its "message" when it has
// one, else the member as JSON.
std::string reportedError(element error) {
  // {"message":"quota"} gives quota, while {"code":5} has no message to show and comes back whole
  // as {"code":5}. A "message" that is not a string is treated as if it were missing.
  if (error.is_object()) {
    auto message = simdjson::dom::object(error).at_key("message");
    if (message.error() == simdjson::SUCCESS && message.value_unsafe().is_string())
      return std::string(std::string_view(message.value_unsafe()));
  }
  if (error.is_string()) return std::string(std::string_view(error));
  return simdjson::minify(error);
}

// The returned element is a view into the memory of `parser`: the caller must keep the parser
// alive, and must not parse anything else with it, while the element or anything taken from it is
// in use.
element parseJson(simdjson::dom::parser& parser, const std::string& body) {
  element data;
  auto error = parser.parse(body).get(data);
  if (error)
    throw FormatError(std::string("the answer is not valid JSON: ") + simdjson::error_message(error));
  return data;
}

// `prefix` opens the parenthesis that is closed here. Only the key's length in UTF-16 units goes
// to the log, never the key.
std::string authLine(const char* prefix, const std::string& apiKey) {
  return std::string(prefix) + std::to_string(utf16Length(apiKey)) + ")";
}

// The "[AI] ERROR: " lines of a completion that failed with `error`: the exchange's own
// failures and those of the answer share them.
void logCompletionFailure(std::exception_ptr error) {
  // Rethrowing turns the stored exception back into its type so that the handlers can sort it.
  // They are tried in order, so the one for std::exception has to stay last or it would take the
  // others' errors.
  try {
    std::rethrow_exception(error);
  } catch (const TimeoutError& e) {
    log(std::string("[AI] ERROR: Request timeout: ") + e.what());
  } catch (const FormatError& e) {
    log(std::string("[AI] ERROR: JSON parse failed: ") + e.what());
    log("[AI] Stack: " + stackTraceOf(e));
  } catch (const GlibError& e) {
    log(std::string("[AI] ERROR: HTTP client error: ") + e.what());
    log("[AI] Stack: " + stackTraceOf(e));
  } catch (const std::exception& e) {
    log(std::string("[AI] ERROR: Unexpected: ") + e.what());
    log("[AI] Stack: " + stackTraceOf(e));
  }
}

// A request's cancellable, shared by the waiting timer and the exchange.
using SharedCancellable = std::shared_ptr<GCancellable>;

// Takes a reference of its own, given back when the last copy goes, so the caller may drop the
// cancellable while the timer or the exchange still holds it. No cancellable stays none.
SharedCancellable share(GCancellable* cancellable) {
  if (!cancellable) return nullptr;
  return SharedCancellable(G_CANCELLABLE(g_object_ref(cancellable)), g_object_unref);
}

// Runs detached, so it takes everything by value: the copies live in the coroutine and outlast the
// timer that started it.
Task<void> deliverCompletion(AICompletionService client, std::string text,
                             AICompletionService::CompletionCallback callback, SharedCancellable cancellable,
                             std::shared_ptr<const StoryNotesPrompt> notes) {
  auto word = co_await client.getCompletion(std::move(text), cancellable.get(), std::move(notes));
  // The answer may have come in just as the request was cancelled. Asking again here keeps a word
  // for an outdated text from reaching the callback.
  if (cancellable && g_cancellable_is_cancelled(cancellable.get())) co_return;
  // The callback hears only of a word. A failure, an abort or an empty answer ends quietly, so a
  // caller must not wait for the callback to learn that a request is over.
  if (word && !word->empty()) callback(*word);
}

}  // namespace

AICompletionService::AICompletionService(PreferencesStore preferences, SecretStore secrets,
                                         std::chrono::milliseconds requestTimeout)
    : _state(std::make_shared<State>(std::move(preferences), std::move(secrets), requestTimeout)) {}

// Swaps the settings in force without touching the stores or `savesMade`; a loadSettings still
// under way can therefore replace them.
void AICompletionServiceTesting::useSettings(AICompletionService& client, AISettings settings) {
  client._state->settings = std::make_shared<const AISettings>(std::move(settings));
}

// --- Settings --------------------------------------------------------------------------------

AISettings AICompletionService::settings() const {
  // Gives a copy of the current snapshot, which later loads and saves do not change. It does not
  // wait for a load.
  return *_state->settings;
}

Task<void> AICompletionService::loadSettings() {
  auto state = _state;  // the handle may go while the stores answer
  // Compared after the stores have answered. With 3 saves counted here and 4 by then, a save came
  // in between and the loaded values are dropped. When nothing is stored, the settings in force
  // stay and the keyring is not asked.
  const uint64_t savesBefore = state->savesMade;
  log("[AI] Loading settings...");
  auto text = co_await state->preferences.getString(kPreferencesKey);
  if (!text) log("[AI] Saved settings JSON: null");
  if (text) {
    auto stored = _settingsFromStoredText(*text);
    // The keyring's key replaces one stored in the older form inside the text.
    auto key = co_await storedApiKey(state);
    // A save made meanwhile is newer than what the stores said when asked.
    if (state->savesMade == savesBefore)
      state->settings = std::make_shared<const AISettings>(stored.changed([&](AISettings::Fields& fields) {
        if (key) fields.apiKey = *key;
      }));
  }
  // Read from the state again rather than from the loaded text, so the line shows what is in force
  // even when a newer save won.
  const AISettings& now = *state->settings;
  log(std::string("[AI] Loaded: enabled=") + boolText(now.enabled) + ", url=" + now.apiUrl +
      ", model=" + now.model);
}

Task<void> AICompletionService::ensureSettingsLoaded() {
  auto state = _state;
  // The first caller creates the event and does the loading; later callers find it and wait for
  // that same load. It is not cleared afterwards, so a load that failed is not repeated from here.
  if (auto loading = state->firstLoad) {
    co_await loading->wait();
    co_return;
  }
  auto loading = state->firstLoad = std::make_shared<AsyncEvent>();
  try {
    auto self = *this;
    co_await self.loadSettings();
  } catch (const std::exception&) {
    // The defaults stay in force; the settings screen reads the stores again and says why.
  }
  // Must be reached after a failure too, or everyone waiting on the event would hang; that is why
  // the handler above swallows the error.
  loading->succeed();
}

AISettings AICompletionService::_settingsFromStoredText(const std::string& text) {
  log("[AI] Saved settings JSON: " + maskApiKey(text));
  // The parser only has to last until fromJson returns. Text that is not a valid object makes this
  // throw, and loadSettings then leaves the settings in force as they were.
  simdjson::dom::parser parser;
  return AISettings::fromJson(JsonObjectReader::parseObject(parser, text));
}

Task<void> AICompletionService::saveSettings(AISettings settings) {
  auto state = _state;
  log("[AI] Saving settings...");
  auto saved = std::make_shared<const AISettings>(std::move(settings));
  // The new settings are in force before either store has answered, so the next completion already
  // uses them. They stay in force even if writing them fails.
  state->settings = saved;
  // Tells a loadSettings that is waiting on the stores that its values are out of date.
  ++state->savesMade;
  // One save at a time, in the order they were made: an older one never lands last.
  auto previous = std::exchange(state->lastSave, std::make_shared<AsyncEvent>());
  // Signals from its destructor so that the next save is released however this one ends, by an
  // exception from the preferences as well. With saves A, B and C, B waits for the event of A and
  // C for that of B; without the signal one failed save would block all later ones.
  struct Finished {
    std::shared_ptr<AsyncEvent> save;
    ~Finished() { save->succeed(); }
  } finished{state->lastSave};
  if (previous) co_await previous->wait();
  if (!state->keyringUnavailable) {
    try {
      co_await state->secrets.storeApiKey(saved->apiKey);
      // The keyring holds the key now, so a copy kept in memory would only go stale.
      state->keyInMemory.reset();
    } catch (const std::exception& e) {
      markKeyringUnavailable(*state, e);
    }
  }
  // Not an `else` of the block above: the flag may have been set just now by its handler, and the
  // key must be kept in that case too.
  if (state->keyringUnavailable) state->keyInMemory = saved->apiKey;
  co_await state->preferences.setString(kPreferencesKey, saved->toJsonString());
  log("[AI] Settings saved");
}

// --- Completion ------------------------------------------------------------------------------

AICompletionService::Requester::Requester(AICompletionService client) : _client(std::move(client)) {}

AICompletionService::Requester::~Requester() = default;

// Each request replaces the one still waiting, so with a pause of 300 ms three calls 100 ms apart
// send only the last text. An exchange that has already started is not stopped by this; only its
// cancellable does that. The pause is read from the settings at each call, and a negative one
// counts as zero.
void AICompletionService::Requester::request(std::string text, CompletionCallback callback,
                                             GCancellable* cancellable, std::shared_ptr<const StoryNotesPrompt> notes,
                                             Wait wait) {
  if (_waiting) _waiting->cancel();
  const std::chrono::milliseconds pause(wait == Wait::kNone ? 0 : std::max<int64_t>(0, _client.settings().pauseMs));
  // Captures a copy of the client rather than `this`, so what the timer starts does not depend on
  // the Requester still being there.
  _waiting = std::make_unique<Timer>(pause, [client = _client, text = std::move(text), callback = std::move(callback),
                                             held = share(cancellable), notes = std::move(notes)] {
    // The text may have been given up during the pause; then nothing is sent at all.
    if (held && g_cancellable_is_cancelled(held.get())) return;
    deliverCompletion(client, text, callback, held, notes).detach();
  });
}

// Stops only a request still in its pause. A completion already under way runs on and can still
// call back unless its cancellable is cancelled.
void AICompletionService::Requester::cancelPending() {
  if (_waiting) _waiting->cancel();
}

Task<std::optional<std::string>> AICompletionService::getCompletion(std::string text, GCancellable* cancellable,
                                                                     std::shared_ptr<const StoryNotesPrompt> notes) {
  auto self = *this;  // keeps the client while the exchange runs
  log("[AI] ========== getCompletion START ==========");
  // Holds one snapshot for the whole exchange. A save in the meantime puts a new object in the
  // state and leaves this one alone, so URL, key and body always belong together.
  const auto current = self._state->settings;
  log(std::string("[AI] Raw settings: enabled=") + boolText(current->enabled) + ", apiUrl=\"" +
      current->apiUrl + "\", model=" + current->model);
  if (!current->enabled) {
    log("[AI] ABORT: AI not enabled");
    co_return std::nullopt;
  }
  if (current->apiUrl.empty()) {
    log("[AI] ABORT: API URL is empty");
    co_return std::nullopt;
  }
  std::string url = _endpointUrl(current->apiUrl);
  log("[AI] Final URL: " + url);
  try {
    log(current->apiKey.empty() ? std::string("[AI] No auth (local server)")
                                : authLine("[AI] Using auth (key length: ", current->apiKey));
    // The settings of this moment decide, as for everything else the request carries.
    std::optional<StoryNotesPrompt::Message> carried;
    // Asked with the text being completed, and only when the settings allow notes; otherwise
    // `carried` stays empty and the body has no notes message.
    if (notes && current->useStoryNotes) carried = notes->messageFor(text);
    std::string storyNotes = carried ? carried->text : std::string();
    std::string body = _requestBody(*current, kCompletionInstruction, text, storyNotes);
    if (carried) {
      // How much, never what: the log shows the body with the notes left out.
      log("[AI] Story notes: " + countedText(static_cast<int64_t>(carried->entries), "entry", "entries") + ", " +
          countedText(static_cast<int64_t>(carried->characters), "character", "characters") +
          (carried->leftOut ? " (" + std::to_string(carried->leftOut) + " left out, over the budget)" : ""));
    }
    // With notes, the body is built a second time with a placeholder in their place. `carried` can
    // be read there because `storyNotes` is non-empty only when it is set.
    log("[AI] Request body: " +
        (storyNotes.empty() ? body
                            : _requestBody(*current, kCompletionInstruction, text,
                                           "(" + std::to_string(carried->characters) + " characters of story notes)")));
    log("[AI] Sending POST...");
    // Without a StreamedAnswer the reply is read as one JSON body. Having one does not settle it:
    // the endpoint may ignore the wish to stream, which `exchange.streamed` tells afterwards.
    auto stream = current->streamAnswers ? std::make_shared<StreamedAnswer>() : nullptr;
    auto posting = self._post(url, current->apiKey, body, cancellable, stream);
    auto exchange = co_await posting;
    co_return _completionFromExchange(exchange, stream.get());
  } catch (const std::exception&) {
    // Once the request is cancelled, whatever was thrown is taken as the result of that and not
    // logged as an error.
    if (cancellable && g_cancellable_is_cancelled(cancellable)) {
      log("[AI] Request cancelled: the writer moved on");
      co_return std::nullopt;
    }
    logCompletionFailure(std::current_exception());
  }
  // Only a failure logged just above leads here; _completionFromExchange writes an end line of its
  // own when it has no word.
  log("[AI] ========== getCompletion END (null) ==========");
  co_return std::nullopt;
}

// Tries the settings it is given, without storing them or putting them in force, and does not look
// at `enabled`, so they can be tested before AI is switched on. Failures are logged and give a
// default ConnectionTest instead of an exception.
Task<AICompletionService::ConnectionTest> AICompletionService::testConnection(AISettings settings) {
  auto self = *this;
  log(std::string("[AI] Testing with custom settings: enabled=") + boolText(settings.enabled) + ", url=\"" +
      settings.apiUrl + "\", model=" + settings.model);
  if (settings.apiUrl.empty()) {
    log("[AI] TEST ABORT: API URL is empty");
    co_return ConnectionTest();
  }
  std::string url = _endpointUrl(settings.apiUrl);
  log("[AI] Test URL: " + url);
  try {
    log(settings.apiKey.empty() ? std::string("[AI] Test no auth (local server)")
                                : authLine("[AI] Test using auth (key length: ", settings.apiKey));
    std::string body = _requestBody(settings, kTestInstruction, kTestMessage);
    log("[AI] Test request body: " + body);
    auto stream = settings.streamAnswers ? std::make_shared<StreamedAnswer>() : nullptr;
    auto posting = self._post(url, settings.apiKey, body, nullptr, stream);
    auto exchange = co_await posting;
    auto word = _testAnswerFromExchange(exchange, stream.get());
    // Such an endpoint works, only without the head start that streaming gives.
    bool withoutStreaming = stream && !exchange.streamed && exchange.status == 200;
    if (withoutStreaming) log("[AI] Test: asked to stream, the endpoint answered with one JSON body");
    co_return ConnectionTest(std::move(word), withoutStreaming);
  } catch (const TimeoutError& e) {
    log(std::string("[AI] Test ERROR: Timeout - ") + e.what());
  } catch (const std::exception& e) {
    log(std::string("[AI] Test ERROR: ") + e.what());
  }
  co_return ConnectionTest();
}

Task<std::optional<std::string>> AICompletionService::testWithSettings(AISettings settings) {
  auto testing = testConnection(std::move(settings));
  auto result = co_await testing;
  // Keeps the word and drops the remark about streaming.
  co_return std::move(result.word);
}

std::optional<std::string> AICompletionService::_completionFromExchange(const Exchange& exchange,
                                                                        const StreamedAnswer* stream) {
  try {
    log("[AI] Response status: " + std::to_string(exchange.status));
    log("[AI] Response headers: " + renderHeaders(exchange));
    // Both are needed: `stream` says that streaming was asked for, `exchange.streamed` that the
    // endpoint did it. Otherwise the reply goes through the single JSON body below.
    if (stream && exchange.streamed) {
      log("[AI] Raw response body: " + std::string(stream->text()));
      log("[AI] Streamed answer: events=" + std::to_string(stream->events()) +
          (exchange.closedEarly && stream->hasWholeWord() ? ", closed after the first word" : ""));
      // feed() and finish() store their exception rather than throw it. Thrown again here, it
      // reaches the same handler as the errors of a plain body.
      if (stream->error()) std::rethrow_exception(stream->error());
      if (stream->sawReasoning()) warnOfReasoning();
      log("[AI] Completion text: " + quoted(stream->content()));
      auto word = _processCompletion(stream->content());
      log("[AI] Processed completion: " + quoted(word));
      return word;
    }
    std::string answer = _decodeBody(exchange);
    log("[AI] Raw response body: " + answer);
    // The body of a failed request is logged as it came and not parsed, since it need not be JSON.
    if (exchange.status != 200) {
      log("[AI] ERROR: HTTP " + std::to_string(exchange.status));
      log("[AI] ERROR body: " + answer);
    } else {
      // Declared before the elements read from it and kept until the word is copied out: `data`
      // and `first` are views into it.
      simdjson::dom::parser parser;
      element data = parseJson(parser, answer);
      log("[AI] Parsed data: " + render(data));
      FirstChoice first = firstChoice(data);
      if (first.choice) log("[AI] First choice: " + render(*first.choice));
      if (first.outcome == ChoiceOutcome::kNoChoices) {
        log("[AI] ERROR: No choices in response");
      } else if (first.outcome == ChoiceOutcome::kNoMessage) {
        log("[AI] ERROR: No message in choice");
      } else {
        auto content = messageContent(*first.message);
        log("[AI] Completion text: " + quoted(content));
        auto word = _processCompletion(content);
        log("[AI] Processed completion: " + quoted(word));
        return word;
      }
    }
  } catch (const std::exception&) {
    logCompletionFailure(std::current_exception());
  }
  log("[AI] ========== getCompletion END (null) ==========");
  return std::nullopt;
}

std::optional<std::string> AICompletionService::_testAnswerFromExchange(const Exchange& exchange,
                                                                        const StreamedAnswer* stream) {
  try {
    log("[AI] Test response status: " + std::to_string(exchange.status));
    if (stream && exchange.streamed) {
      // Ends in the handler below, so a stream that broke off gives no word even if some text had
      // arrived before.
      if (stream->error()) std::rethrow_exception(stream->error());
      if (stream->sawReasoning()) warnOfReasoning();
      log("[AI] Test completion: " + quoted(stream->content()));
      return _processCompletion(stream->content());
    }
    std::string answer = _decodeBody(exchange);
    if (exchange.status != 200) {
      log("[AI] Test ERROR: HTTP " + std::to_string(exchange.status) + " - " + answer);
      return std::nullopt;
    }
    simdjson::dom::parser parser;
    FirstChoice first = firstChoice(parseJson(parser, answer));
    // No choices and no message are not told apart here; the test just has no word to show.
    if (first.outcome != ChoiceOutcome::kMessage) return std::nullopt;
    auto content = messageContent(*first.message);
    log("[AI] Test completion: " + quoted(content));
    return _processCompletion(content);
  } catch (const std::exception& e) {
    log(std::string("[AI] Test ERROR: ") + e.what());
  }
  return std::nullopt;
}

std::optional<std::string> AICompletionService::_processCompletion(
    const std::optional<std::string>& content) {
  if (!content) return std::nullopt;
  // Split at white space (the word-count set); pieces are the runs between.
  std::vector<std::string_view> pieces;
  // The pieces are views into `content` and are valid only during this call; the result is a copy.
  std::string_view rest = *content;
  size_t i = 0, start = std::string::npos;
  // Runs one step past the last byte and treats the end as white space, so a word that reaches the
  // end is closed like any other. " Hello world" gives Hello from bytes 1 to 5 and world from 7 to
  // 11, and Hello is returned. Punctuation stays with its word.
  while (i <= rest.size()) {
    size_t length = 1;
    bool space = i == rest.size() || whiteSpaceAt(rest, i, length);
    if (!space && start == std::string::npos) start = i;
    if (space && start != std::string::npos) {
      pieces.push_back(rest.substr(start, i - start));
      start = std::string::npos;
    }
    i += length;
  }
  if (pieces.empty()) return std::nullopt;
  if (pieces.size() > 1)
    log("[AI] Multiple words detected, using first word: \"" + std::string(pieces[0]) + "\"");
  return std::string(pieces[0]);
}

// --- Streamed answers ------------------------------------------------------------------------

AICompletionService::StreamedAnswer::StreamedAnswer() = default;

bool AICompletionService::StreamedAnswer::feed(std::string_view piece) {
  // Once the answer is settled, by a whole word, [DONE] or an error, later pieces are ignored and
  // the caller is told again that it needs no more.
  if (_done) return true;
  try {
    size_t i = 0;
    // The CR that ended the last piece may be the first half of a CRLF.
    if (_afterCarriageReturn && !piece.empty()) {
      _afterCarriageReturn = false;
      // With the pieces "data: a\r" and "\ndata: b", this newline only completes the earlier line
      // end. Read as a line of its own it would be an empty line and dispatch the event too early.
      if (piece[0] == '\n') {
        _text += '\n';
        _takenEnd = _lineStart = _text.size();
        i = 1;
      }
    }
    while (!_done && i < piece.size()) {
      size_t end = piece.find_first_of("\r\n", i);
      if (end == std::string_view::npos) {
        // The unfinished line waits in `_text` from `_lineStart` on, and the next piece is added
        // to it. A line or a character may thus be split between pieces at any byte.
        _text.append(piece.substr(i));
        break;
      }
      _text.append(piece.substr(i, end - i));
      // Called before the line end is appended, so the view holds the line alone.
      takeLine(std::string_view(_text).substr(_lineStart));
      size_t ending = 1;
      if (piece[end] == '\r' && end + 1 < piece.size() && piece[end + 1] == '\n') ending = 2;
      if (piece[end] == '\r' && end + 1 == piece.size()) _afterCarriageReturn = true;
      _text.append(piece.substr(end, ending));
      _takenEnd = _lineStart = _text.size();
      i = end + ending;
    }
  } catch (...) {
    // Kept for the code that reads the finished answer; feed() itself does not throw, it only
    // reports that it is done.
    _error = std::current_exception();
    _done = true;
  }
  return _done;
}

void AICompletionService::StreamedAnswer::finish() {
  if (_done) return;
  try {
    // The stream may end without a last line end; what is left is then taken as a full line.
    if (_lineStart < _text.size()) {
      takeLine(std::string_view(_text).substr(_lineStart));
      _takenEnd = _lineStart = _text.size();
    }
    // An event whose closing empty line never came is still dispatched, so the last piece of text
    // is not lost.
    if (!_done) dispatch();
  } catch (...) {
    _error = std::current_exception();
  }
  _done = true;
}

void AICompletionService::StreamedAnswer::takeLine(std::string_view line) {
  // Checked line by line: a line end is never inside a character.
  if (!g_utf8_validate_len(line.data(), line.size(), nullptr))
    throw FormatError("The response body is not valid UTF-8");
  if (_firstLine) {
    // A byte order mark can only stand at the very start of the stream. Left in place it would
    // become part of the first field's name, and that field would be ignored.
    _firstLine = false;
    if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  }
  if (line.empty()) {
    dispatch();
    return;
  }
  if (line.front() == ':') return;  // a comment, such as a keep-alive
  size_t colon = line.find(':');
  // A line without a colon is a field name with an empty value: `colon` is npos then, and substr
  // takes the whole line.
  std::string_view name = line.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
  // Removes one space at most: "data:  hi" keeps the second one as part of the value.
  if (value.starts_with(' ')) value.remove_prefix(1);
  if (name == "data") {
    // Several data lines make up one event and are joined by newlines: a and b give "a\nb".
    // `_hasData` is asked rather than the length of `_data`, so an empty first line counts too.
    if (_hasData) _data += '\n';
    _data.append(value);
    _hasData = true;
  } else if (name == "event") {
    _eventType = value;
  }
  // "id" and "retry" serve reconnecting, which one answer never does.
}

void AICompletionService::StreamedAnswer::dispatch() {
  // The collected fields are moved out and reset before the event is handled, so nothing of it
  // leaks into the next one. The type is cleared even when there was no data and the event is
  // dropped.
  std::string type = std::move(_eventType);
  _eventType.clear();
  if (!_hasData) return;
  std::string data = std::move(_data);
  _data.clear();
  _hasData = false;
  ++_events;
  if (type == "error") throw TracedError("The endpoint reported an error: " + data);
  takeEvent(data);
}

void AICompletionService::StreamedAnswer::takeEvent(std::string_view data) {
  // The end mark is not JSON, so it has to be caught before the parser sees it.
  if (data == "[DONE]") {
    _done = true;
    return;
  }
  simdjson::dom::parser parser;
  element event;
  if (auto error = parser.parse(data.data(), data.size()).get(event))
    throw FormatError(std::string("a streamed event is not valid JSON: ") + simdjson::error_message(error));
  if (!event.is_object())
    throw TypeError("a streamed event is " + JsonObjectReader::describe(event) + ", not an object");
  // Checked before the choices, as an endpoint can report a failure in the middle of a stream that
  // began well.
  auto reported = simdjson::dom::object(event).at_key("error");
  if (!isNullOrAbsent(reported))
    throw TracedError("The endpoint reported an error: " + reportedError(reported.value_unsafe()));
  // Events without a choice or a delta (the role, a usage summary) carry no text.
  auto choices = simdjson::dom::object(event).at_key("choices");
  if (isNullOrAbsent(choices)) return;
  element list = choices.value_unsafe();
  if (!list.is_array())
    throw TypeError("\"choices\" is " + JsonObjectReader::describe(list) + ", not a list");
  if (simdjson::dom::array(list).size() == 0) return;
  element choice = simdjson::dom::array(list).at(0).value_unsafe();
  if (!choice.is_object())
    throw TypeError("the first choice is " + JsonObjectReader::describe(choice) + ", not an object");
  auto delta = simdjson::dom::object(choice).at_key("delta");
  if (isNullOrAbsent(delta)) return;
  if (!delta.value_unsafe().is_object())
    throw TypeError("\"delta\" is " + JsonObjectReader::describe(delta.value_unsafe()) + ", not an object");
  auto content = stringMember(delta.value_unsafe(), "content");
  auto reasoning = stringMember(delta.value_unsafe(), "reasoning_content");
  if (reasoning && !reasoning->empty()) _sawReasoning = true;
  if (!content) return;
  // Created by the first delta with text, even an empty one, so that "no content at all" stays
  // different from "empty content".
  if (!_content) _content.emplace();
  _content->append(*content);
  scanForWholeWord();
  // One word is all that is wanted, so the rest of the answer need not be read. feed() returns
  // true and the connection can be closed early.
  if (_wholeWord) _done = true;
}

void AICompletionService::StreamedAnswer::scanForWholeWord() {
  // Only what came since the last scan: a drip of white space costs no rescans. Deltas are
  // whole JSON strings, so the content never ends inside a character.
  const std::string& text = *_content;
  // A word is whole only once white space follows it. After " Hel" `_inWord` is set and nothing is
  // decided; "lo " then brings the space that completes Hello. White space before the first word
  // is skipped, as `_inWord` is still false.
  while (_scanned < text.size()) {
    size_t length = 1;
    bool space = whiteSpaceAt(text, _scanned, length);
    if (space && _inWord) {
      _wholeWord = true;
      return;
    }
    // Stays set once the first word has begun. A word that ends with the stream never sets
    // `_wholeWord`; it is found by _processCompletion in the content.
    _inWord = _inWord || !space;
    _scanned += length;
  }
}

// --- Request pieces --------------------------------------------------------------------------

std::string AICompletionService::_endpointUrl(const std::string& apiUrl) {
  std::string base = apiUrl;
  // Takes off one slash, so that a base ending in /v1 and one ending in /v1/ both give
  // /v1/chat/completions.
  if (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/chat/completions";
}

std::string AICompletionService::_requestBody(const AISettings& settings, std::string_view instruction,
                                              std::string_view userText, std::string_view storyNotes) {
  JsonWriter out(userText.size() + instruction.size() + storyNotes.size() + 256);
  out.beginObject();
  out.key("model").string(settings.model);
  out.key("messages").beginArray();
  // The order of the messages is fixed: the instruction, then the story notes as a second system
  // message if there are any, and the writer's text last as the user's.
  out.beginObject().key("role").string("system").key("content").string(instruction).endObject();
  if (!storyNotes.empty())
    out.beginObject().key("role").string("system").key("content").string(storyNotes).endObject();
  out.beginObject().key("role").string("user").key("content").string(userText).endObject();
  out.endArray();
  out.key("max_tokens").integer(settings.maxTokens);
  out.key("temperature").number(settings.temperature);
  // Must agree with the callers, which create a StreamedAnswer from the same setting; otherwise a
  // streamed reply would find nothing to take it in.
  out.key("stream").boolean(settings.streamAnswers);
  out.endObject();
  return out.take();
}

}  // namespace plotloom
