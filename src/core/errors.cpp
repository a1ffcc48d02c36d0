// Exceptions that carry the real cause of a failure, and where it arose.
#include "core/errors.hpp"

#include "core/task.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace plotloom {

namespace {

// Builds exceptions that remember where they were raised and turns that record into text on
// demand. The TracedError constructor stores only raw addresses; stackTrace looks up their names
// later, so that work is done only when a trace is read. GLib failures pass through throwGError
// into GlibError, a TracedError, which lets stackTraceOf give them a trace too.
std::string demangle(const char* name) {
  int status = 0;
  char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string result = status == 0 && readable ? readable : name;
  // __cxa_demangle allocates with malloc, hence free; a null result is harmless here.
  std::free(readable);
  return result;
}

// The offset counts from where the object was loaded, so it stays the same when the load address
// changes. An address in no known object is printed bare.
std::string describeFrame(void* address) {
  Dl_info info{};
  char buffer[64];
  if (!dladdr(address, &info) || !info.dli_fname) {
    std::snprintf(buffer, sizeof buffer, "%p", address);
    return buffer;
  }
  std::string object = info.dli_fname;
  if (auto slash = object.rfind('/'); slash != std::string::npos) object.erase(0, slash + 1);
  std::snprintf(buffer, sizeof buffer, "+0x%zx",
                static_cast<size_t>(static_cast<char*>(address) - static_cast<char*>(info.dli_fbase)));
  std::string line = info.dli_sname ? demangle(info.dli_sname) : "??";
  return line + " (" + object + buffer + ")";
}

}  // namespace

TracedError::TracedError(const std::string& message, SourceLocation where)
    : std::runtime_error(message), _where(where) {
  _frameCount = backtrace(_frames, kMaxFrames);
}

std::string TracedError::stackTrace() const {
  std::string trace = std::string("raised in ") + _where.function_name() + " at " + _where.file_name() + ":" +
                      std::to_string(_where.line());
  // The first frame is this constructor; the rest lead back to the main loop.
  for (int i = 1; i < _frameCount; ++i)
    trace += "\n    #" + std::to_string(i - 1) + " " + describeFrame(_frames[i]);
  return trace;
}

GlibError::GlibError(GQuark domain, int code, const std::string& message, SourceLocation where)
    : TracedError(message, where), _domain(domain), _code(code) {}

// Takes ownership of the error and frees it before throwing, so its text, domain and code are
// copied first. A null error still throws, with zero for domain and code.
void throwGError(GError* error, std::string_view context, SourceLocation where) {
  std::string message(context);
  if (!message.empty()) message += ": ";
  message += error ? error->message : "unknown error";
  GQuark domain = error ? error->domain : 0;
  int code = error ? error->code : 0;
  if (error) g_error_free(error);
  throw GlibError(domain, code, message, where);
}

std::string stackTraceOf(const std::exception& error) {
  if (const auto* traced = dynamic_cast<const TracedError*>(&error)) return traced->stackTrace();
  return "no trace recorded for " + demangle(typeid(error).name());
}

// Rethrowing is how the exception behind the pointer is reached; the catch-all matters because one
// escaping a noexcept function ends the process.
void detail::reportUnobservedFailure(std::exception_ptr error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Unhandled error in asynchronous operation: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Unhandled error in asynchronous operation\n");
  }
}

}  // namespace plotloom
