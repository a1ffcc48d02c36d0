// Collects the lines of the diagnostic log, so that tests can check what was written.
#include "log_capture.hpp"

#include "core/log.hpp"

#include <glib.h>

#include <cstring>

namespace plotloom::test {

namespace {

// Picks the domain and message out of the structured fields, which may come in any order. A
// negative length marks a zero-terminated value; otherwise exactly that many bytes count.
GLogWriterOutput collect(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  const char* domain = nullptr;
  std::string message;
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = static_cast<const char*>(fields[i].value);
    if (std::strcmp(fields[i].key, "MESSAGE") == 0)
      message = fields[i].length < 0
                    ? std::string(static_cast<const char*>(fields[i].value))
                    : std::string(static_cast<const char*>(fields[i].value), fields[i].length);
  }
  // Only lines of the program's own domain are captured; the rest, also those without a domain, go
  // to GLib's default writer.
  if (domain && std::strcmp(domain, kLogDomain) == 0) {
    capturedLog().push_back(message);
    return G_LOG_WRITER_HANDLED;
  }
  return g_log_writer_default(level, fields, count, nullptr);
}

}  // namespace

void installLogCapture() {
  // GLib allows the writer to be set only once per process.
  g_log_set_writer_func(collect, nullptr, nullptr);
}

// Returned by reference, so tests can clear the list as well as read it.
std::vector<std::string>& capturedLog() {
  static std::vector<std::string> lines;
  return lines;
}

}  // namespace plotloom::test
