// AICompletionService: the AI settings and the client that asks an endpoint for one next word.
#pragma once

#include "core/task.hpp"
#include "models/ai_settings.hpp"
#include "services/preferences_store.hpp"
#include "services/secret_store.hpp"

#include <gio/gio.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plotloom {

class StoryNotesPrompt;
class Timer;

// A handle: copies share one client (its settings, its HTTP session); a new
// client starts from the default settings. Runs on the main thread. The settings are loaded
// from the preferences store (the key from the keyring) and replaced whole by a save. A
// completion asks an OpenAI-compatible chat-completions endpoint for one word, streamed when the
// settings say so (the word is taken as soon as it is whole, and the exchange closed); its
// diagnostic lines ("[AI] ") go to the diagnostic log.
class AICompletionService {
 public:
  using CompletionCallback = std::function<void(const std::string& word)>;

  static constexpr std::string_view kCompletionInstruction =
      "You are a text completion engine. Continue the text by adding exactly ONE word only. Add the word you "
      "think makes the most sense with the context. Do not write sentences, explanations, or conversational "
      "responses. Only output the single next word that naturally continues the text. Be sure to not use "
      "words "
      "that would make the sentence grammatically or logically incorrect or sound unnatural.";
  static constexpr std::string_view kTestInstruction =
      "You are a text completion engine. Continue the text by adding exactly ONE word only. Do not write "
      "sentences, explanations, or conversational responses. Only output the single next word that naturally "
      "continues the text.";
  static constexpr std::string_view kTestMessage = "This is a test. Please respond with \"OK\".";
  static constexpr std::chrono::milliseconds kRequestTimeout{30000};
  static constexpr size_t kMaxResponseBytes = 1024 * 1024;

  AICompletionService(PreferencesStore preferences, SecretStore secrets,
                      std::chrono::milliseconds requestTimeout = kRequestTimeout);

  // --- Settings ---

  // The current settings (the defaults before anything was loaded or saved).
  AISettings settings() const;
  // Replaces the current settings with the stored ones, when there are any; a save made while
  // the stores answer wins over what they said.
  Task<void> loadSettings();
  // The stored settings, read once per process however many editors ask (each waits for that
  // one read); a read that failed leaves the defaults, and the settings screen tells why.
  Task<void> ensureSettingsLoaded();
  // Makes `settings` current at once, then stores it: the key in the keyring, the rest in the
  // preferences. Saves reach the stores in the order they were made.
  Task<void> saveSettings(AISettings settings);
  // The settings stored as `text` (with the key when it is stored in the older form), after
  // logging the text with any key masked. Throws FormatError.
  static AISettings _settingsFromStoredText(const std::string& text);

  // --- Completion ---

  // One asker's requests (an editor's), apart from every other asker's; defined below.
  class Requester;
  // One completion request with the current settings; never fails (none on any error, and when
  // `cancellable` is cancelled). With `notes`, and "Use story notes" on, the entries that `text`
  // names (and those always included) go with it as a second system message; without any, the
  // request is the plain one.
  Task<std::optional<std::string>> getCompletion(std::string text, GCancellable* cancellable = nullptr,
                                                 std::shared_ptr<const StoryNotesPrompt> notes = nullptr);
  // What a connection test found.
  struct ConnectionTest {
    ConnectionTest(std::optional<std::string> word = std::nullopt, bool answeredWithoutStreaming = false)
        : word(std::move(word)), answeredWithoutStreaming(answeredWithoutStreaming) {}
    std::optional<std::string> word;
    // Asked to stream, the endpoint answered with one JSON body (successful status).
    bool answeredWithoutStreaming;
  };
  // One test request with `settings`, saved or not, streamed or not as they say; never fails.
  Task<ConnectionTest> testConnection(AISettings settings);
  // The same, for its word alone.
  Task<std::optional<std::string>> testWithSettings(AISettings settings);
  // The first word of the answer's content, or none.
  static std::optional<std::string> _processCompletion(const std::optional<std::string>& content);

  // --- The HTTP exchange ---

  struct Exchange {
    unsigned status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
    std::optional<std::string> contentType;
    std::string body;  // the bytes as received; empty when streamed
    bool streamed = false;     // the body was an event stream, read by a StreamedAnswer
    bool closedEarly = false;  // streamed, and closed before the body's end once the answer was done
  };

  // A streamed answer: server-sent events of chat-completion chunks, as OpenAI-compatible
  // servers send them ("data: {json}" lines, a blank line after each event, ": comment" lines,
  // "data: [DONE]" at the end), read piece by piece however the pieces are cut. Holds the line
  // being read, the event being gathered, the deltas' content and the text read so far; the
  // body's size limit of the exchange bounds them all. Done once the first word is whole (white
  // space follows it), at "[DONE]", at the body's end, or at the first fault.
  class StreamedAnswer {
   public:
    StreamedAnswer();
    StreamedAnswer(const StreamedAnswer&) = delete;
    StreamedAnswer& operator=(const StreamedAnswer&) = delete;

    // Takes the next piece of the body; true once the answer is done. Never throws: a fault
    // ends the answer and is kept in error().
    bool feed(std::string_view piece);
    // The body has ended: a last line without its line end and an event without its blank line
    // still count.
    void finish();

    bool done() const { return _done; }
    // The first word became whole before the stream ended.
    bool hasWholeWord() const { return _wholeWord; }
    // The deltas' "content" so far; none while no delta carried any.
    const std::optional<std::string>& content() const { return _content; }
    // A delta carried a non-empty "reasoning_content" (skipped).
    bool sawReasoning() const { return _sawReasoning; }
    size_t events() const { return _events; }
    // The body up to the end of the last line taken, valid UTF-8.
    std::string_view text() const { return std::string_view(_text).substr(0, _takenEnd); }
    // What ended the answer early: FormatError (bytes that are not UTF-8, an event that is not
    // JSON), TypeError (an event of another shape), TracedError (the endpoint's error event).
    std::exception_ptr error() const { return _error; }

   private:
    void takeLine(std::string_view line);
    void dispatch();
    void takeEvent(std::string_view data);
    void scanForWholeWord();

    std::string _text;      // the body as fed, up to where the answer was done
    size_t _takenEnd = 0;   // the end of the last line taken, in _text
    size_t _lineStart = 0;  // the start of the line being read, in _text
    bool _afterCarriageReturn = false;  // a line ended in CR: a LF right after it belongs to it
    bool _firstLine = true;
    std::string _eventType;
    std::string _data;
    bool _hasData = false;
    size_t _events = 0;
    std::optional<std::string> _content;
    size_t _scanned = 0;  // how much of _content the word scan has seen
    bool _inWord = false;
    bool _wholeWord = false;
    bool _sawReasoning = false;
    bool _done = false;
    std::exception_ptr _error;
  };

  // The endpoint for a base URL: one trailing "/" dropped, "/chat/completions" appended.
  static std::string _endpointUrl(const std::string& apiUrl);
  // The request body: model, the messages, max_tokens, temperature, and "stream" as the
  // settings' streamAnswers. The messages are the instruction, then `storyNotes` as a system
  // message of its own when it is not empty, then `userText`.
  static std::string _requestBody(const AISettings& settings, std::string_view instruction,
                                  std::string_view userText, std::string_view storyNotes = {});
  // POSTs `body` and reads the whole answer within the time limit. With `stream`, asks for an
  // event stream too, and a successful text/event-stream answer goes to `stream` as it arrives
  // instead of into the body; once `stream` is done the exchange is closed at once, so that the
  // server stops generating. Throws TimeoutError, FormatError (a URL that cannot be parsed) or
  // GlibError (the network, a body over 1 MiB, or `cancellable` cancelled).
  Task<Exchange> _post(std::string url, std::string apiKey, std::string body, GCancellable* cancellable = nullptr,
                       std::shared_ptr<StreamedAnswer> stream = nullptr);
  // The body as text, by the charset of the Content-Type. Throws FormatError.
  static std::string _decodeBody(const Exchange& exchange);
  // What getCompletion makes of an answer (`stream` for a streamed one): its log lines from the
  // status on, in order, and the word or none. Never throws.
  static std::optional<std::string> _completionFromExchange(const Exchange& exchange,
                                                            const StreamedAnswer* stream = nullptr);
  // The same for testWithSettings.
  static std::optional<std::string> _testAnswerFromExchange(const Exchange& exchange,
                                                            const StreamedAnswer* stream = nullptr);

  struct State;  // defined in ai_service_private.hpp

 private:
  friend struct AICompletionServiceTesting;
  std::shared_ptr<State> _state;
};

// One asker's requests (an editor's): each waits for the settings' pause (or not at all, when
// the writer asked) and goes out unless the same asker made a newer one meanwhile. Askers never
// touch one another's requests, so two windows typing at once each get their word. Destroying it
// drops the request still waiting.
class AICompletionService::Requester {
 public:
  enum class Wait {
    kPause,  // the pause of the settings, as after a typed space
    kNone,   // at once: the writer asked
  };

  explicit Requester(AICompletionService client);
  ~Requester();
  Requester(const Requester&) = delete;
  Requester& operator=(const Requester&) = delete;

  // Asks for a word for `text` (with what `notes` has for it) once the pause passes without a
  // newer request of this requester; `callback` gets a non-empty word, later, at most once.
  // Cancelling `cancellable` drops the request wherever it is (waiting, or on the network), and
  // the callback is then never called.
  void request(std::string text, CompletionCallback callback, GCancellable* cancellable = nullptr,
               std::shared_ptr<const StoryNotesPrompt> notes = nullptr, Wait wait = Wait::kPause);
  // Drops this requester's request still waiting for its pause, if any; one already sent goes
  // on.
  void cancelPending();

 private:
  AICompletionService _client;
  std::unique_ptr<Timer> _waiting;  // the request waiting for its pause
};

}  // namespace plotloom
