// The diagnostic log: GLib's structured log under the domain "Plotloom", at debug level.
#include "core/log.hpp"

#include <glib.h>

namespace plotloom {

// Hands each line to GLib as a structured record; once routeDiagnosticLogToStandardError has
// installed writeDiagnostic, that writer prints debug records of this domain and leaves others to
// GLib's default.
void logDiagnostic(std::string_view line) {
  // Length -1 marks a null-terminated value; the line carries its size because a string_view need
  // not end in a null.
  const GLogField fields[] = {
      {"GLIB_DOMAIN", kLogDomain, -1},
      {"PRIORITY", "7", -1},
      {"MESSAGE", line.data(), static_cast<gssize>(line.size())},
  };
  g_log_structured_array(G_LOG_LEVEL_DEBUG, fields, G_N_ELEMENTS(fields));
}

namespace {

GLogWriterOutput writeDiagnostic(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  const char* domain = nullptr;
  for (gsize i = 0; i < count; ++i)
    if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0) domain = static_cast<const char*>(fields[i].value);
  if (g_strcmp0(domain, kLogDomain) != 0 || level != G_LOG_LEVEL_DEBUG)
    return g_log_writer_default(level, fields, count, nullptr);
  // A custom writer must apply the G_MESSAGES_DEBUG filter itself.
  if (g_log_writer_default_would_drop(level, domain)) return G_LOG_WRITER_HANDLED;
  gchar* line = g_log_writer_format_fields(level, fields, count, FALSE);
  g_printerr("%s\n", line);
  g_free(line);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void routeDiagnosticLogToStandardError() {
  static bool installed = false;
  // GLib allows g_log_set_writer_func only once per process, so repeated calls stop here.
  if (installed) return;
  installed = true;
  g_log_set_writer_func(writeDiagnostic, nullptr, nullptr);
}

}  // namespace plotloom
