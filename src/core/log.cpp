// The diagnostic log: GLib's structured log under the domain "Plotloom", at debug level.
#include "core/log.hpp"

#include <glib.h>

namespace plotloom {

void logDiagnostic(std::string_view line) {
  const GLogField fields[] = {
      {"GLIB_DOMAIN", kLogDomain, -1},
      {"PRIORITY", "7", -1},
      {"MESSAGE", line.data(), static_cast<gssize>(line.size())},
  };
  g_log_structured_array(G_LOG_LEVEL_DEBUG, fields, G_N_ELEMENTS(fields));
}

}  // namespace plotloom
