// Services: the stores and the completion client of one running application, handed to every
// screen in its context.
#pragma once

#include "services/ai_service.hpp"
#include "services/page_settings_service.hpp"
#include "services/preferences_store.hpp"
#include "services/project_service.hpp"
#include "services/secret_store.hpp"

namespace plotloom {

// Each member is a handle: copies of a Services reach the same stores and client. The
// application makes one; a test makes its own, so nothing carries over from one test to the
// next.
struct Services {
  PreferencesStore preferences;
  SecretStore secrets;
  AICompletionService completion{preferences, secrets};
  ProjectService projects;
  PageSettingsService page{preferences};
};

}  // namespace plotloom
