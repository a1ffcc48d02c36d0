// Exceptions that carry the real cause of a failure.
#pragma once

#include <glib.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace plotloom {

// Text that is not in the expected format: malformed JSON, a member of the wrong type, a
// date-time that cannot be read.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure reported by GLib, GIO or a library built on them, with its domain and code so that
// callers can tell, say, a missing file from a full disk.
class GlibError : public std::runtime_error {
 public:
  GlibError(GQuark domain, int code, const std::string& message);
  GQuark domain() const { return _domain; }
  int code() const { return _code; }
  bool matches(GQuark domain, int code) const { return _domain == domain && _code == code; }

 private:
  GQuark _domain;
  int _code;
};

// Throws `error` as a GlibError whose message starts with `context`; frees `error`.
[[noreturn]] void throwGError(GError* error, std::string_view context = {});

// Runs `read`, putting `where` in front of the message of any FormatError it throws.
template <typename Read>
auto withFormatContext(std::string_view where, Read&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const FormatError& e) {
    throw FormatError(std::string(where) + ": " + e.what());
  }
}

}  // namespace plotloom
