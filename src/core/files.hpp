// Files: the asynchronous file operations the program uses, each resuming on the main loop.
#pragma once

#include "core/task.hpp"

#include <gio/gio.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plotloom {

class Files {
 public:
  struct Entry {
    std::string name;
    GFileType type;  // of what a symbolic link points to
  };

  // The whole file as bytes, or nothing when no file exists at `path`.
  static Task<std::optional<std::string>> readIfExists(std::string path);

  // Replaces the file at `path` with `contents` atomically: a temporary file in the same
  // directory is written, flushed to disk and renamed over `path`, so a crash or a full disk
  // leaves either the old or the new file, never a mix. Writes to one path reach the disk in
  // the order they were started; while one is under way, later ones coalesce into the newest
  // contents, and each completes once a write holding its contents (or newer ones) is on disk.
  // With a `mode`, the file gets exactly that mode; without, a file that exists keeps its
  // permissions and a new one gets the usual ones (0666 less the umask).
  static Task<void> writeAtomically(std::string path, std::string contents,
                                    std::optional<int> mode = std::nullopt);

  // Whether some write to `path` is queued or under way.
  static bool isWriting(const std::string& path);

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

  // Deletes the file (or empty directory) at `path`.
  static Task<void> remove(std::string path);

  // The directory's direct entries, in the order the file system yields them.
  static Task<std::vector<Entry>> listDirectory(std::string path);
};

}  // namespace plotloom
