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

  // The value of `key` in the text of a preferences file, as getString reads it. Throws
  // GlibError when the text cannot be parsed.
  static std::optional<std::string> _stringFromText(const std::string& text, const std::string& key);

  // Forgets what was read, so that the next use opens the file again. For tests.
  static void _resetForTesting();
};

}  // namespace plotloom
