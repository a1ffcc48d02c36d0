// AICompletionService internals: what copies of one client share, and what tests and benchmarks
// may do to a client beyond its public interface.
#pragma once

#include "core/async_event.hpp"
#include "core/timer.hpp"
#include "services/ai_service.hpp"

#include <glib-object.h>

// libsoup's own declaration, repeated so that tests need no libsoup headers.
typedef struct _SoupSession SoupSession;

namespace plotloom {

// What copies of one client share.
struct AICompletionService::State {
  PreferencesStore preferences;
  SecretStore secrets;
  std::chrono::milliseconds requestTimeout;
  std::shared_ptr<const AISettings> settings = std::make_shared<const AISettings>();
  // Once the keyring has failed to answer, the key lives here for the rest of the run.
  bool keyringUnavailable = false;
  std::optional<std::string> keyInMemory;
  uint64_t savesMade = 0;                 // a load that started before the latest save gives way
  std::shared_ptr<AsyncEvent> firstLoad;  // the read of the stored settings, once per process
  std::shared_ptr<AsyncEvent> lastSave;   // the newest save, which the next one waits for
  SoupSession* session = nullptr;   // made on first use; connections to the endpoint are reused

  State(PreferencesStore p, SecretStore s, std::chrono::milliseconds timeout)
      : preferences(std::move(p)), secrets(std::move(s)), requestTimeout(timeout) {}
  ~State() {
    if (session) g_object_unref(session);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

struct AICompletionServiceTesting {
  // Makes `settings` current without storing anything.
  static void useSettings(AICompletionService& client, AISettings settings);
};

}  // namespace plotloom
