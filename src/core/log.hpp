// The diagnostic log: GLib's structured log under the domain "Plotloom", at debug level.
#pragma once

#include <string_view>

namespace plotloom {

inline constexpr const char* kLogDomain = "Plotloom";

// Writes one line to the diagnostic log. It shows with G_MESSAGES_DEBUG=Plotloom (or all) and
// never on standard output.
void logDiagnostic(std::string_view line);

// Sends the diagnostic log to standard error (GLib's default writer would print debug lines on
// standard output). For the application process; call before anything is logged. Other
// domains keep GLib's default handling.
void routeDiagnosticLogToStandardError();

}  // namespace plotloom
