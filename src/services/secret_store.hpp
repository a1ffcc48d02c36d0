// SecretStore: the AI endpoint's API key in the desktop's keyring.
#pragma once

#include "core/task.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace plotloom {

// One keyring entry of the application's own schema. Every call is asynchronous and limited
// in time, so a desktop without a secret service (or one that waits on a prompt) never hangs
// the program: such a call fails with TimeoutError or GlibError.
class SecretStore {
 public:
  // The stored key, or nothing when there is no entry.
  static Task<std::optional<std::string>> lookupApiKey();
  // Stores the key; an empty key removes the entry.
  static Task<void> storeApiKey(std::string key);

  // How long a keyring call may take.
  static std::chrono::milliseconds timeLimit();
  static void _setTimeLimitForTesting(std::chrono::milliseconds limit);
};

}  // namespace plotloom
