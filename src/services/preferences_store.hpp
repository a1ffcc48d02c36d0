// PreferencesStore: the user's key-value preferences, one GKeyFile under $XDG_CONFIG_HOME/plotloom.
#pragma once

#include "core/task.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plotloom {

// A handle: copies share one opened store. The first use reads the file, later reads answer
// from memory, and every write replaces the file atomically (mode 0600) and in order. A new
// store (not a copy) reads the file again.
class PreferencesStore {
 public:
  PreferencesStore();

  Task<std::optional<std::string>> getString(std::string key);
  Task<void> setString(std::string key, std::string value);
  // Several keys in one write of the file.
  Task<void> setStrings(std::vector<std::pair<std::string, std::string>> values);

  // $XDG_CONFIG_HOME/plotloom/preferences.ini
  static std::string path();

  // The value of `key` in the text of a preferences file, as getString reads it. Throws
  // GlibError when the text cannot be parsed.
  static std::optional<std::string> _stringFromText(const std::string& text, const std::string& key);

 private:
  struct State;
  std::shared_ptr<State> _state;
};

}  // namespace plotloom
