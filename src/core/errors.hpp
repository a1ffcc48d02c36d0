// Exceptions that carry the real cause of a failure, and where it arose.
#pragma once

#include <glib.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace plotloom {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// libstdc++ 12 offers std::source_location only to compilers with __builtin_source_location
// (not clang 14, which builds the fuzz targets); these builtins say the same.
class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          const char* function = __builtin_FUNCTION(),
                                          unsigned line = __builtin_LINE()) noexcept {
    SourceLocation where;
    where._file = file;
    where._function = function;
    where._line = line;
    return where;
  }
  constexpr const char* file_name() const noexcept { return _file; }
  constexpr const char* function_name() const noexcept { return _function; }
  constexpr unsigned line() const noexcept { return _line; }

 private:
  const char* _file = "";
  const char* _function = "";
  unsigned _line = 0;
};
#endif

// A failure that remembers the call stack and the source line at which it was raised, so that
// a log can say where an asynchronous operation went wrong.
class TracedError : public std::runtime_error {
 public:
  explicit TracedError(const std::string& message,
                       SourceLocation where = SourceLocation::current());

  // The raising source line and the frames of the call stack, innermost first, one per line.
  std::string stackTrace() const;

 private:
  static constexpr int kMaxFrames = 32;
  void* _frames[kMaxFrames];
  int _frameCount = 0;
  SourceLocation _where;
};

// Text that is not in the expected format: malformed JSON, a member of the wrong type, a
// date-time that cannot be read, a header or URL that cannot be parsed.
class FormatError : public TracedError {
 public:
  using TracedError::TracedError;
};

// A value of another kind than the code expects, such as a JSON array where an object
// belongs in an otherwise well-formed answer.
class TypeError : public TracedError {
 public:
  using TracedError::TracedError;
};

// An operation that did not finish within its time limit.
class TimeoutError : public TracedError {
 public:
  using TracedError::TracedError;
};

// A failure reported by GLib, GIO or a library built on them, with its domain and code so that
// callers can tell, say, a missing file from a full disk.
class GlibError : public TracedError {
 public:
  GlibError(GQuark domain, int code, const std::string& message,
            SourceLocation where = SourceLocation::current());
  GQuark domain() const { return _domain; }
  int code() const { return _code; }
  bool matches(GQuark domain, int code) const { return _domain == domain && _code == code; }

 private:
  GQuark _domain;
  int _code;
};

// Throws `error` as a GlibError whose message starts with `context`; frees `error`.
[[noreturn]] void throwGError(GError* error, std::string_view context = {},
                              SourceLocation where = SourceLocation::current());

// The stack trace of `error` when it has one, else a line naming its type.
std::string stackTraceOf(const std::exception& error);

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
