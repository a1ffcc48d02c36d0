// Files: the asynchronous file operations the program uses, each resuming on the main loop.
#pragma once

#include "core/errors.hpp"
#include "core/task.hpp"

#include <gio/gio.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plotloom {

// The version of a file that this program last read or wrote: any replacement or edit by
// someone else gives the file another device, inode, size or modification time. The contents'
// hash tells a real change from a file merely touched or copied over with the same bytes.
// Shared by the program and the write queue's worker thread, hence the lock.
class FileVersion {
 public:
  FileVersion() = default;
  // A version that keeps the bytes it was read or written with too: what a merge starts from
  // when someone else has changed the file since. It costs one copy of the file in memory.
  static std::shared_ptr<FileVersion> keepingContents() {
    auto version = std::make_shared<FileVersion>();
    version->_keepsContents = true;
    return version;
  }

  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const Stamp&) const = default;
  };

  std::optional<Stamp> stamp() const {
    std::lock_guard lock(_mutex);
    return _stamp;
  }
  std::optional<size_t> contentHash() const {
    std::lock_guard lock(_mutex);
    return _contentHash;
  }
  bool keepsContents() const { return _keepsContents; }
  // The bytes of the version, when it keeps them and it has been read or written.
  std::shared_ptr<const std::string> contents() const {
    std::lock_guard lock(_mutex);
    return _contents;
  }
  void set(Stamp stamp, size_t contentHash, std::shared_ptr<const std::string> contents = nullptr) {
    std::lock_guard lock(_mutex);
    _stamp = stamp;
    _contentHash = contentHash;
    if (_keepsContents) _contents = std::move(contents);
  }

 private:
  mutable std::mutex _mutex;
  bool _keepsContents = false;
  std::shared_ptr<const std::string> _contents;
  std::optional<Stamp> _stamp;
  std::optional<size_t> _contentHash;
};

// A guarded write found that the file on disk is no longer the version this program knew.
class FileConflictError : public TracedError {
 public:
  using TracedError::TracedError;
};

class Files {
 public:
  struct Entry {
    std::string name;
    GFileType type;  // of what a symbolic link points to
  };

  // The whole file as bytes, or nothing when no file exists at `path`. With a `version`, it
  // records which version of the file was read.
  static Task<std::optional<std::string>> readIfExists(std::string path,
                                                       std::shared_ptr<FileVersion> version = nullptr);

  // Reads the whole file on a worker thread and hands its bytes to `use` there, so that a large
  // file is taken apart without holding up the main thread and without crossing it; false when
  // no file exists at `path`. With a `version`, it records which version of the file was read
  // (and, when it keeps the bytes, they are the ones handed over: held once).
  static Task<bool> readOnWorkerThread(std::string path,
                                       std::function<void(std::shared_ptr<const std::string>)> use,
                                       std::shared_ptr<FileVersion> version = nullptr);

  // Replaces the file at `path` with `contents` atomically: a temporary file in the same
  // directory is written, flushed to disk and renamed over `path`, so a crash or a full disk
  // leaves either the old or the new file, never a mix. Writes to one path reach the disk in
  // the order they were started; while one is under way, later ones coalesce into the newest
  // contents, and each completes once a write holding its contents (or newer ones) is on disk.
  // With a `mode`, the file gets exactly that mode; without, a file that exists keeps its
  // permissions and a new one gets the usual ones (0666 less the umask).
  // With a `guard`, the write replaces only the version of the file the guard knows (or a
  // missing file) and fails with FileConflictError, leaving the file alone, when someone else
  // has replaced or changed it since; a successful write makes the guard know the new version.
  // Guarded writers lock the directory while they check and replace, so two programs using
  // guards never slip between each other's check and replacement.
  static Task<void> writeAtomically(std::string path, std::string contents,
                                    std::optional<int> mode = std::nullopt,
                                    std::shared_ptr<FileVersion> guard = nullptr);

  // Whether some write to `path` is queued or under way.
  static bool isWriting(const std::string& path);

  // The version of the file at `path` as it is now (links followed), or nothing when there is
  // no file: compared with a FileVersion's stamp, it tells whether anyone changed the file.
  static Task<std::optional<FileVersion::Stamp>> stampOf(std::string path);

  // What is at `path` (links not followed), or G_FILE_TYPE_UNKNOWN when nothing is.
  static Task<GFileType> typeOf(std::string path);

  // Creates the directory; false when something already exists at `path`.
  static Task<bool> makeDirectory(std::string path);
  // Creates the directory and its missing parents; succeeds when a directory is already there.
  static Task<void> makeDirectoryWithParents(std::string path);

  // Creates an empty file; false when something already exists at `path`.
  static Task<bool> createEmptyFile(std::string path);

  // Renames `from` to `to` without ever replacing what is at `to`; false when `to` exists.
  static Task<bool> renameNoReplace(std::string from, std::string to);

  // Moves the file at `path` out of the way, never over anything: to `path` + `suffix`, or
  // + `suffix` + "-2" and on when that is taken. The name it took, or nothing when no file was
  // there.
  static Task<std::optional<std::string>> moveAside(std::string path, std::string suffix);

  // Deletes the file (or empty directory) at `path`.
  static Task<void> remove(std::string path);
  // Moves the file or folder at `path` to the desktop's Trash, whole; throws when the file
  // system has no Trash for it (nothing is deleted then).
  static Task<void> trash(std::string path);

  // The directory's direct entries, in the order the file system yields them.
  static Task<std::vector<Entry>> listDirectory(std::string path);

  // The steps of a replacement, for the observer of files_private.hpp.
  enum class WriteStep { kAboutToReplace, kReplaced };
};

}  // namespace plotloom
