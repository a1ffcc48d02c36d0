// PreferencesStore: the user's key-value preferences, one GKeyFile under $XDG_CONFIG_HOME/plotloom.
#pragma once

#include "core/task.hpp"

#include <optional>
#include <string>

namespace plotloom {

// Opened once per process: the first use reads the file, later reads answer from memory, and
// every write replaces the file atomically (mode 0600) and in order.
class PreferencesStore {
 public:
  static Task<std::optional<std::string>> getString(std::string key);
  static Task<void> setString(std::string key, std::string value);

  // $XDG_CONFIG_HOME/plotloom/preferences.ini
  static std::string path();

  // Forgets what was read, so that the next use opens the file again. For tests.
  static void _resetForTesting();
};

}  // namespace plotloom
