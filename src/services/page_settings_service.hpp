// PageSettingsService: the page settings of the running application, stored with the preferences.
#pragma once

#include "core/task.hpp"
#include "models/page_settings.hpp"
#include "services/preferences_store.hpp"

#include <sigc++/signal.h>

#include <memory>

namespace plotloom {

// A handle: copies share one state, so every window shows the same page settings and hears
// their changes at once.
class PageSettingsService {
 public:
  explicit PageSettingsService(PreferencesStore preferences);

  // Reads the stored settings the first time; later calls return at once. An unreadable
  // preferences file leaves the defaults in force and throws its error.
  Task<void> load();
  const PageSettings& settings() const;

  // In force at once (signalChanged), then written. Throws when writing fails; the settings
  // stay in force.
  Task<void> save(PageSettings settings);

  sigc::signal<void()>& signalChanged();

 private:
  struct State;
  std::shared_ptr<State> _state;
};

}  // namespace plotloom
