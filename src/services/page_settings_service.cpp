// PageSettingsService: the page settings of the running application, stored with the preferences.
#include "services/page_settings_service.hpp"

#include <map>

namespace plotloom {

struct PageSettingsService::State {
  explicit State(PreferencesStore preferences) : preferences(std::move(preferences)) {}
  PreferencesStore preferences;
  PageSettings settings;
  bool loaded = false;
  sigc::signal<void()> changed;
};

PageSettingsService::PageSettingsService(PreferencesStore preferences)
    : _state(std::make_shared<State>(std::move(preferences))) {}

Task<void> PageSettingsService::load() {
  auto state = _state;
  if (state->loaded) co_return;
  // Every key comes from the same opened file: the first read opens it, the others answer from memory.
  std::map<std::string, std::optional<std::string>> stored;
  PageSettings{}.forEachString([&](const std::string& key, const std::string&) { stored[key]; });
  for (auto& [key, value] : stored) {
    auto read = state->preferences.getString(key);
    value = co_await read;
  }
  if (state->loaded) co_return;  // saved meanwhile: that is newer
  state->settings = PageSettings::fromStrings([&](const std::string& key) { return stored[key]; });
  state->loaded = true;
  state->changed.emit();
}

const PageSettings& PageSettingsService::settings() const {
  return _state->settings;
}

Task<void> PageSettingsService::save(PageSettings settings) {
  auto state = _state;
  std::vector<std::pair<std::string, std::string>> values;
  settings.forEachString([&](const std::string& key, const std::string& value) { values.emplace_back(key, value); });
  bool changed = !(state->settings == settings);
  state->settings = std::move(settings);
  state->loaded = true;
  if (changed) state->changed.emit();
  auto write = state->preferences.setStrings(std::move(values));
  co_await write;
}

sigc::signal<void()>& PageSettingsService::signalChanged() {
  return _state->changed;
}

}  // namespace plotloom
