// BlockingIo: the plain system calls that worker threads make on files.
#include "core/blocking_io.hpp"

#include "core/errors.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>

namespace plotloom {

void BlockingIo::throwErrno(int error, const std::string& what, const std::string& path) {
  throw GlibError(G_IO_ERROR, g_io_error_from_errno(error), what + " \"" + path + "\": " + g_strerror(error));
}

void BlockingIo::writeAll(int fd, const char* data, size_t size, const std::string& path) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      // A signal cut in before a single byte was taken, so the same call is made again with
      // nothing to adjust.
      if (errno == EINTR) continue;
      throwErrno(errno, "Could not write", path);
    }
    // write() may take less than it was offered: of 10 bytes with 4 taken, the next round offers
    // the remaining 6.
    data += written;
    size -= static_cast<size_t>(written);
  }
}

std::string BlockingIo::readAll(int fd, const std::string& path, size_t sizeHint) {
  std::string text;
  text.reserve(sizeHint);
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throwErrno(errno, "Could not read", path);
    }
    if (got == 0) return text;
    text.append(buffer, static_cast<size_t>(got));
  }
}

void BlockingIo::writeNewFile(const std::string& path, const std::function<void(int)>& fill, const std::string& what) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) throwErrno(errno, what, path);
  try {
    fill(fd);
  } catch (...) {
    ::close(fd);
    // The failure of `fill` is the one the caller sees, so the result of close() above is ignored.
    throw;
  }
  // Some file systems report a failed write no sooner than here, so this result counts too.
  if (::close(fd) != 0) throwErrno(errno, what, path);
}

}  // namespace plotloom
