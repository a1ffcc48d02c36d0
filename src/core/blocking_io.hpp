// BlockingIo: the plain system calls that worker threads make on files, with their failures as
// GlibError naming the path. Only ever called off the main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace plotloom {

class BlockingIo {
 public:
  // Throws GlibError for `error` (an errno value): "<what> "<path>": <the system's words>".
  [[noreturn]] static void throwErrno(int error, const std::string& what, const std::string& path);
  // Writes all of `data`, however many calls it takes.
  static void writeAll(int fd, const char* data, size_t size, const std::string& path);
  // Reads from `fd` to its end; `sizeHint` (the file's size, when known) saves growing the text.
  static std::string readAll(int fd, const std::string& path, size_t sizeHint = 0);
  // Creates the file at `path`, never over anything there (nor through a link), and hands its
  // descriptor to `fill`; failures are "<what> "<path>": …".
  static void writeNewFile(const std::string& path, const std::function<void(int)>& fill,
                           const std::string& what = "Could not write");
};

}  // namespace plotloom
