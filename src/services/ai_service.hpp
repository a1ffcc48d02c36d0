// AICompletionService: the AI settings and the client that asks an endpoint for one next word.
#pragma once

#include "core/task.hpp"
#include "models/ai_settings.hpp"
#include "services/preferences_store.hpp"
#include "services/secret_store.hpp"

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plotloom {

// A handle: copies share one client (its settings, its HTTP session, its waiting request); a new
// client starts from the default settings. Runs on the main thread. The settings are loaded
// from the preferences store (the key from the keyring) and replaced whole by a save. A
// completion asks an OpenAI-compatible chat-completions endpoint for one word; its diagnostic
// lines ("[AI] ") go to the diagnostic log.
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
  static constexpr std::chrono::milliseconds kDebounce{500};
  static constexpr std::chrono::milliseconds kRequestTimeout{30000};
  static constexpr size_t kMaxResponseBytes = 1024 * 1024;

  AICompletionService(PreferencesStore preferences, SecretStore secrets,
                      std::chrono::milliseconds requestTimeout = kRequestTimeout);

  // --- Settings ---

  // The current settings (the defaults before anything was loaded or saved).
  AISettings settings() const;
  // Replaces the current settings with the stored ones, when there are any.
  Task<void> loadSettings();
  // Makes `settings` current at once, then stores it: the key in the keyring, the rest in the
  // preferences.
  Task<void> saveSettings(AISettings settings);
  // The settings stored as `text` (with the key when it is stored in the older form), after
  // logging the text with any key masked. Throws FormatError.
  static AISettings _settingsFromStoredText(const std::string& text);

  // --- Completion ---

  // Asks for a word for `text` once 500 ms pass without a newer request; `callback` gets a
  // non-empty word, later, at most once. Cancelling `cancellable` drops the request wherever it
  // is (waiting, or on the network), and the callback is then never called.
  void requestCompletion(std::string text, CompletionCallback callback, GCancellable* cancellable = nullptr);
  // Drops the request still waiting for its 500 ms, if any; one already sent goes on.
  void cancelPendingRequest();
  // One completion request with the current settings; never fails (none on any error, and when
  // `cancellable` is cancelled).
  Task<std::optional<std::string>> getCompletion(std::string text, GCancellable* cancellable = nullptr);
  // One test request with `settings`, saved or not; never fails.
  Task<std::optional<std::string>> testWithSettings(AISettings settings);
  // The first word of the answer's content, or none.
  static std::optional<std::string> _processCompletion(const std::optional<std::string>& content);

  // --- The HTTP exchange ---

  struct Exchange {
    unsigned status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
    std::optional<std::string> contentType;
    std::string body;  // the bytes as received
  };

  // The endpoint for a base URL: one trailing "/" dropped, "/chat/completions" appended.
  static std::string _endpointUrl(const std::string& apiUrl);
  // The request body: model, the two messages, max_tokens, temperature, stream false.
  static std::string _requestBody(const AISettings& settings, std::string_view instruction,
                                  std::string_view userText);
  // POSTs `body` and reads the whole answer within the time limit. Throws TimeoutError,
  // FormatError (a URL that cannot be parsed) or GlibError (the network, a body over 1 MiB, or
  // `cancellable` cancelled).
  Task<Exchange> _post(std::string url, std::string apiKey, std::string body, GCancellable* cancellable = nullptr);
  // The body as text, by the charset of the Content-Type. Throws FormatError.
  static std::string _decodeBody(const Exchange& exchange);
  // What getCompletion makes of an answer: its log lines from the status on, in order, and the
  // word or none. Never throws.
  static std::optional<std::string> _completionFromExchange(const Exchange& exchange);
  // The same for testWithSettings.
  static std::optional<std::string> _testAnswerFromExchange(const Exchange& exchange);

  struct State;  // defined in ai_service_private.hpp

 private:
  friend struct AICompletionServiceTesting;
  std::shared_ptr<State> _state;
};

}  // namespace plotloom
