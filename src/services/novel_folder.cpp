// NovelFolder: a new novel's folder made out of sight and put in place whole.
#include "services/novel_folder.hpp"

#include "core/blocking_io.hpp"
#include "services/project_service.hpp"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace plotloom {

std::string NovelFolder::makeHidden(const std::string& parent, std::string_view purpose, const std::string& what) {
  std::string pattern = parent + "/.plotloom-" + std::string(purpose) + "-XXXXXX";
  if (!g_mkdtemp_full(pattern.data(), 0777)) BlockingIo::throwErrno(errno, what, parent);
  return pattern;
}

std::string NovelFolder::moveIntoPlace(const std::string& hidden, const std::string& parent, NovelProject& project,
                                       const std::string& what) {
  const std::string plain = ProjectService::cleanFileName(project.title);
  const std::string manifestPath = hidden + "/" + std::string(ProjectService::kManifestName);
  const int folder = ::open(hidden.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) BlockingIo::throwErrno(errno, what, hidden);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{folder};
  for (int counter = 0;; ++counter) {
    const std::string target = parent + "/" + ProjectService::withSuffix(plain, counter, "");
    // The manifest names the folder it is in.
    project.path = target;
    const std::string text = project.toJsonString();
    ::unlink(manifestPath.c_str());
    BlockingIo::writeNewFile(
        manifestPath, [&](int fd) { BlockingIo::writeAll(fd, text.data(), text.size(), manifestPath); }, what);
    // Everything on disk before the novel appears under its name.
    if (::syncfs(folder) != 0) BlockingIo::throwErrno(errno, what, hidden);
    if (::renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) break;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
      // A file system without RENAME_NOREPLACE: look first (a folder with something in it is
      // never replaced by rename(); an empty one could be).
      struct stat info {};
      if (::lstat(target.c_str(), &info) != 0 && errno == ENOENT) {
        if (::rename(hidden.c_str(), target.c_str()) == 0) break;
        error = errno;
      } else {
        error = EEXIST;
      }
    }
    if ((error != EEXIST && error != ENOTEMPTY) || counter == 1000) BlockingIo::throwErrno(error, what, target);
  }
  const int parentFolder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFolder >= 0) {
    ::fsync(parentFolder);
    ::close(parentFolder);
  }
  return project.path;
}

void NovelFolder::remove(const std::string& hidden) noexcept {
  std::error_code ignored;
  std::filesystem::remove_all(hidden, ignored);
}

}  // namespace plotloom
