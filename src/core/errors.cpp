// Exceptions that carry the real cause of a failure.
#include "core/errors.hpp"

#include "core/task.hpp"

#include <cstdio>

namespace plotloom {

GlibError::GlibError(GQuark domain, int code, const std::string& message)
    : std::runtime_error(message), _domain(domain), _code(code) {}

void throwGError(GError* error, std::string_view context) {
  std::string message(context);
  if (!message.empty()) message += ": ";
  message += error ? error->message : "unknown error";
  GQuark domain = error ? error->domain : 0;
  int code = error ? error->code : 0;
  if (error) g_error_free(error);
  throw GlibError(domain, code, message);
}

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
