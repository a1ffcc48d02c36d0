// SecretStore: the AI endpoint's API key in the desktop's keyring.
#pragma once

#include "core/task.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace plotloom {

// One keyring entry of the application's own schema. Every call is asynchronous and limited
// in time, so a desktop without a secret service (or one that waits on a prompt) never hangs
// the program: such a call fails with TimeoutError or GlibError. A small value: copies are alike.
class SecretStore {
 public:
  static constexpr std::chrono::milliseconds kTimeLimit{5000};

  explicit SecretStore(std::chrono::milliseconds timeLimit = kTimeLimit) : _timeLimit(timeLimit) {}

  // The stored key, or nothing when there is no entry.
  Task<std::optional<std::string>> lookupApiKey();
  // Stores the key; an empty key removes the entry.
  Task<void> storeApiKey(std::string key);

  // How long a keyring call may take.
  std::chrono::milliseconds timeLimit() const { return _timeLimit; }

 private:
  std::chrono::milliseconds _timeLimit;
};

}  // namespace plotloom
