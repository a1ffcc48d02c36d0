// What the fuzz targets share: the diagnostic log collected in memory, and failing loudly.
#pragma once

#include "core/log.hpp"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace plotloom::fuzz {

// The diagnostic lines since the last clear. The first call installs the collector, so that
// nothing reaches the terminal and every line can be checked.
inline std::vector<std::string>& logLines() {
  static std::vector<std::string> lines;
  static const bool installed = [] {
    g_log_set_writer_func(
        [](GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
          for (gsize i = 0; i < count; ++i) {
            if (g_strcmp0(fields[i].key, "MESSAGE") != 0) continue;
            const char* text = static_cast<const char*>(fields[i].value);
            lines.emplace_back(text, fields[i].length < 0 ? std::strlen(text) : size_t(fields[i].length));
          }
          return G_LOG_WRITER_HANDLED;
        },
        nullptr, nullptr);
    return true;
  }();
  (void)installed;
  return lines;
}

// A broken rule: says which, with the input's bytes escaped, and aborts so that the fuzzer
// keeps the input.
[[noreturn]] inline void fail(std::string_view what, std::string_view input) {
  gchar* escaped = g_strescape(std::string(input).c_str(), nullptr);
  std::fprintf(stderr, "FUZZ FAILURE: %.*s\n  input: \"%s\"\n", int(what.size()), what.data(), escaped);
  g_free(escaped);
  std::abort();
}

inline size_t occurrences(std::string_view text, std::string_view needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

}  // namespace plotloom::fuzz
