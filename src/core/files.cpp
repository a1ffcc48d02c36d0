// Files: the asynchronous file operations the program uses, each resuming on the main loop.
#include "core/files.hpp"
#include "core/files_private.hpp"

#include "core/async_event.hpp"
#include "core/blocking_io.hpp"
#include "core/errors.hpp"
#include "core/gio.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <unordered_map>

namespace plotloom {

namespace {

// --- Work on GIO's worker threads ---------------------------------------------------------

template <typename T>
struct WorkerJob {
  std::function<T()> work;
  // Empty until `work` has returned; stays empty when it threw, and then `error` is set instead.
  std::optional<T> result;
  std::exception_ptr error;
};

// Runs `work` on one of GIO's worker threads and resumes on the main loop with its result.
// `work` must own everything it touches.
template <typename T>
Task<T> runInWorkerThread(std::function<T()> work) {
  // Owned by the GTask from g_task_set_task_data on, whose destroy function deletes it; nothing
  // here may delete it as well.
  auto* job = new WorkerJob<T>{std::move(work), std::nullopt, nullptr};
  // The lambda captures a plain pointer only: GCC 12 may destroy captures of a temporary
  // inside co_await twice.
  co_await gioCall([job](GAsyncReadyCallback callback, gpointer data) {
    GTask* task = g_task_new(nullptr, nullptr, callback, data);
    g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<WorkerJob<T>*>(p); });
    g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
      auto* job = static_cast<WorkerJob<T>*>(data);
      // An exception must not unwind through GLib's C frames, so it is parked in the job and
      // rethrown in the coroutine.
      try {
        job->result.emplace(job->work());
      } catch (...) {
        job->error = std::current_exception();
      }
      // The boolean carries no meaning: success and failure both travel in the job, and this
      // merely triggers the callback.
      g_task_return_boolean(task, TRUE);
    });
    // Drops the creator's reference; the running task holds its own until the callback is done.
    g_object_unref(task);
  });
  // The GTask (and the job with it) lives until the callback has returned, which is after
  // this point: the awaiter resumes from within the callback.
  if (job->error) std::rethrow_exception(job->error);
  co_return std::move(*job->result);
}

// Purely textual: "a/b.txt" gives "a", "/x" gives "/", "x" gives ".". Both "/" and "." give
// themselves, which is how makeDirectoryWithParents knows it cannot climb further.
std::string directoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The modification time is folded into nanoseconds: 2 s and 5 ns become 2000000005. Device and
// inode are part of the stamp because a file renamed over the path can have the same size and time
// as the old one.
FileVersion::Stamp stampFrom(const struct stat& info) {
  return FileVersion::Stamp{info.st_dev, info.st_ino, info.st_size,
                            static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// Guards gWriteObserver, which is called on worker threads and may be set from another thread.
std::mutex gObserverMutex;
FilesTesting::WriteObserver gWriteObserver;

// The lock is held during the call, so an observer must not call setWriteObserver itself: the
// mutex is not recursive. In return, once setWriteObserver has returned, the former observer is no
// longer running.
void observe(Files::WriteStep step, const std::string& path, const std::string& contents) {
  std::lock_guard lock(gObserverMutex);
  if (gWriteObserver) gWriteObserver(step, path, contents);
}

// Closes what a replacement opened, whichever way it ends.
struct Handles {
  int file = -1;
  int directory = -1;
  std::string named;  // the temporary file's name, once it has one
  ~Handles() {
    if (!named.empty()) ::unlink(named.c_str());
    if (file >= 0) ::close(file);
    if (directory >= 0) ::close(directory);  // also releases the directory lock
  }
};

// Blocking; runs on a worker thread. The file's bytes and its stamp, or nothing when there is no
// file.
std::optional<std::pair<std::string, FileVersion::Stamp>> readStamped(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is an ordinary answer; any other failure, such as a denied permission, is
    // thrown.
    if (errno == ENOENT) return std::nullopt;
    BlockingIo::throwErrno(errno, "Could not read", path);
  }
  Handles closer;  // closes fd
  closer.file = fd;
  struct stat info {};
  // Asked of the descriptor, not the path, so that stamp and bytes belong to the same file even if
  // the path is replaced meanwhile. It comes before the reading: if the file is changed in place
  // during it, the stamp is the older one and a later comparison notices.
  if (::fstat(fd, &info) != 0) BlockingIo::throwErrno(errno, "Could not read", path);
  // The size is just a hint for the buffer; readAll goes on to the end of the file whatever it
  // says.
  return std::pair(BlockingIo::readAll(fd, path, static_cast<size_t>(info.st_size)), stampFrom(info));
}

// Blocking; runs on a worker thread.
std::optional<std::string> readVersion(const std::string& path, FileVersion& version) {
  auto read = readStamped(path);
  // `version` is left as it was when there is no file.
  if (!read) return std::nullopt;
  // The version gets a copy of its own, since the text itself is moved out to the caller below.
  version.set(read->second, std::hash<std::string_view>{}(read->first),
              version.keepsContents() ? std::make_shared<const std::string>(read->first) : nullptr);
  return std::move(read->first);
}

// The same, the bytes held once: by the version too, when it keeps them.
std::shared_ptr<const std::string> readSharedVersion(const std::string& path, FileVersion& version) {
  auto read = readStamped(path);
  if (!read) return nullptr;
  auto text = std::make_shared<const std::string>(std::move(read->first));
  version.set(read->second, std::hash<std::string_view>{}(*text), version.keepsContents() ? text : nullptr);
  return text;
}

// Gives the unnamed file `fd` a temporary name next to `path`.
std::string nameTemporary(int fd, const std::string& path, const std::string& prefix) {
  // A file made with O_TMPFILE has no path to link from, but its entry in /proc does: descriptor 7
  // is "/proc/self/fd/7". That entry is a symbolic link, hence AT_SYMLINK_FOLLOW below.
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0;; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", g_random_int());
    std::string candidate = prefix + suffix;
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) return candidate;
    // Just a name already taken is worth another random suffix, up to 101 tries in all; any other
    // error ends it at once.
    if (errno != EEXIST || attempt == 100) BlockingIo::throwErrno(errno, "Could not replace", path);
  }
}

// Blocking; runs on a worker thread. The new contents live in an unnamed file until they are
// complete and on disk, so a crash at any moment leaves no half-written file behind; only the
// instant between naming it and renaming it over `path` has a temporary name (".<name>.*",
// never read as the file itself).
void replaceFile(const std::string& path, const std::shared_ptr<const std::string>& kept, std::optional<int> mode,
                 const std::shared_ptr<FileVersion>& guard) {
  // Passed as a shared pointer so that the guard can be given these very bytes at the end.
  const std::string& contents = *kept;
  const std::string directory = directoryOf(path);
  auto slash = path.rfind('/');
  // For "/a/b.txt" this is "/a/.b.txt.". The temporary has to be in the target's own folder
  // because rename() does not work across file systems.
  const std::string prefix =
      directory + "/." + (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
  Handles replacement;
  int& fd = replacement.file;
  fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode.value_or(0666));
  if (fd < 0) {
    // A file system without unnamed files: a named temporary from the start.
    std::string temporary = prefix + "XXXXXX";
    // The template is overwritten in place, so afterwards `temporary` holds the name really used.
    // Recording it in `replacement` makes the destructor remove the file if a later step throws.
    fd = g_mkstemp_full(temporary.data(), O_WRONLY | O_CLOEXEC, mode.value_or(0666));
    if (fd < 0) BlockingIo::throwErrno(errno, "Could not create a temporary file for", path);
    replacement.named = temporary;
  }
  struct stat existing {};
  // The mode given to open() is cut by the process's umask (0666 under 022 becomes 0644), so a
  // requested mode is set again explicitly. Without one, an existing file's permissions carry
  // over, and a new file keeps what open() gave it.
  if (mode) {
    if (::fchmod(fd, static_cast<mode_t>(*mode)) != 0) BlockingIo::throwErrno(errno, "Could not set the permissions of", path);
  } else if (::stat(path.c_str(), &existing) == 0 && ::fchmod(fd, existing.st_mode & 07777) != 0) {
    BlockingIo::throwErrno(errno, "Could not keep the permissions of", path);
  }
  BlockingIo::writeAll(fd, contents.data(), contents.size(), path);
  // Has to come before the rename: otherwise a crash could leave the new name on disk pointing at
  // contents that never got there.
  if (::fsync(fd) != 0) BlockingIo::throwErrno(errno, "Could not flush", path);
  struct stat written {};
  // Taken after the last write. Naming and renaming change neither inode, size nor modification
  // time, so this stamp still fits the file once it is at `path`.
  if (::fstat(fd, &written) != 0) BlockingIo::throwErrno(errno, "Could not write", path);

  // Serves both the lock and the final fsync. Without a guard a failure to open is tolerated, and
  // the fsync at the end is skipped.
  replacement.directory = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (guard) {
    if (replacement.directory < 0) BlockingIo::throwErrno(errno, "Could not open the folder of", path);
    // Keeps others that lock the same folder out between the check below and the rename, or two
    // writers could both pass the check. The lock is advisory: a program that does not take it is
    // not held back. It lasts until `replacement` closes the folder.
    while (::flock(replacement.directory, LOCK_EX) != 0)
      if (errno != EINTR) BlockingIo::throwErrno(errno, "Could not lock the folder of", path);
    struct stat current {};
    auto known = guard->stamp();
    // Comparing stamps is cheap, so the file is read again only when they differ. A guard without
    // a stamp, or a file that has gone, is no conflict.
    if (known && ::stat(path.c_str(), &current) == 0 && stampFrom(current) != *known) {
      // Differing stamps alone prove nothing: a file merely touched has a new time but the same
      // bytes, and then the hashes agree and the write goes on. The result goes into a scratch
      // version so that the check leaves the guard unchanged.
      FileVersion onDisk;
      auto bytes = readVersion(path, onDisk);
      if (bytes && onDisk.contentHash() != guard->contentHash())
        throw FileConflictError("\"" + path + "\" was changed by another program since it was last read or written here");
    }
  }
  observe(Files::WriteStep::kAboutToReplace, path, contents);
  if (replacement.named.empty()) replacement.named = nameTemporary(fd, path, prefix);
  // Takes the descriptor away from `replacement` first, so that its destructor cannot close the
  // number again after another thread has been given it.
  int file = std::exchange(fd, -1);
  if (::close(file) != 0) BlockingIo::throwErrno(errno, "Could not write", path);
  // Atomic: whoever opens `path` gets either the whole old file or the whole new one. Every
  // failure up to here leaves the old file in place.
  if (::rename(replacement.named.c_str(), path.c_str()) != 0) BlockingIo::throwErrno(errno, "Could not replace", path);
  // The temporary name no longer exists, so the destructor has nothing left to unlink.
  replacement.named.clear();
  observe(Files::WriteStep::kReplaced, path, contents);
  // Moves the guard on to what was just written; otherwise the next write with it would find our
  // own file in conflict. After a failure it still describes the former version.
  if (guard) guard->set(stampFrom(written), std::hash<std::string_view>{}(contents), kept);
  // Make the rename itself durable.
  if (replacement.directory >= 0) ::fsync(replacement.directory);
}

// --- Ordered, coalescing writes per path ----------------------------------------------------

// With a constructor, not an aggregate: GCC 12 mishandles braced aggregates in coroutines.
struct PendingWrite {
  PendingWrite(std::shared_ptr<FileVersion> guard, std::shared_ptr<AsyncEvent> done)
      : guard(std::move(guard)), done(std::move(done)) {}
  std::string contents;
  // Empty means that the permissions of the existing file are kept.
  std::optional<int> mode;
  // Null for a write that replaces whatever is there without checking.
  std::shared_ptr<FileVersion> guard;
  std::shared_ptr<AsyncEvent> done;  // everyone whose contents this write carries
};

struct WriteQueue {
  // True while a drainWriteQueue runs for this path, so that a second one is not started.
  bool writing = false;
  std::deque<PendingWrite> pending;  // not started yet, oldest first
};

// Nothing locks this map, so it belongs to the main thread; the jobs sent to workers carry their
// own path, contents and guard. An entry exists from the first request for a path until its queue
// has been drained.
std::unordered_map<std::string, WriteQueue>& writeQueues() {
  static std::unordered_map<std::string, WriteQueue> queues;
  return queues;
}

// Writes the queued entries of one path one after another. It is detached and outlives the call
// that started it, so it takes its own copy of the path.
Task<void> drainWriteQueue(std::string path) {
  // Element references of an unordered_map stay valid while others are added.
  WriteQueue& queue = writeQueues().at(path);
  queue.writing = true;
  while (!queue.pending.empty()) {
    PendingWrite write = std::move(queue.pending.front());
    // Taken off the queue before the work starts: contents arriving from now on form a new entry
    // instead of altering a write in flight.
    queue.pending.pop_front();
    // Named rather than a temporary inside the co_await: GCC 12 mishandles the latter.
    std::function<bool()> work = [path, contents = std::make_shared<const std::string>(std::move(write.contents)),
                                  mode = write.mode, guard = write.guard] {
      replaceFile(path, contents, mode, guard);
      return true;
    };
    // A failure goes to those waiting for this write and does not end the loop, so later entries
    // still get their turn.
    try {
      co_await runInWorkerThread<bool>(std::move(work));
      write.done->succeed();
    } catch (...) {
      write.done->fail(std::current_exception());
    }
  }
  // There is no suspension between finding the queue empty and this line, so no request can slip
  // in and be lost.
  writeQueues().erase(path);
}

// The caller owns the reference returned, and hands it to adoptRef.
GFile* fileFor(const std::string& path) {
  return g_file_new_for_path(path.c_str());
}

}  // namespace

Task<std::optional<std::string>> Files::readIfExists(std::string path, std::shared_ptr<FileVersion> version) {
  // A version needs a stamp and bytes taken from the same open file, which the blocking read on a
  // worker provides; without one, GIO's own asynchronous read will do.
  if (version) {
    std::function<std::optional<std::string>()> work = [path, version] { return readVersion(path, *version); };
    co_return co_await runInWorkerThread<std::optional<std::string>>(std::move(work));
  }
  auto file = adoptRef(fileFor(path));
  auto result = co_await gioCall([&](GAsyncReadyCallback callback, gpointer data) {
    g_file_load_contents_async(file.get(), nullptr, callback, data);
  });
  char* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_load_contents_finish(file.get(), result.get(), &contents, &length, nullptr, &error)) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) {
      // Errors that are swallowed are freed here; throwGError frees those it throws.
      g_error_free(error);
      co_return std::nullopt;
    }
    throwGError(error, "Could not read \"" + path + "\"");
  }
  // Built from the length, so zero bytes within the file are kept.
  std::string text(contents, length);
  g_free(contents);
  co_return text;
}

Task<bool> Files::readOnWorkerThread(std::string path, std::function<void(std::shared_ptr<const std::string>)> use,
                                     std::shared_ptr<FileVersion> version) {
  // `use` runs on the worker thread too, so it must not touch widgets or other state of the main
  // thread. What it throws reaches the awaiting caller; for a missing file it is not called and
  // the answer is false.
  std::function<bool()> work = [path, use = std::move(use), version] {
    // Takes the stamp and hash when the caller did not ask for them.
    FileVersion scratch;
    auto text = readSharedVersion(path, version ? *version : scratch);
    if (!text) return false;
    use(std::move(text));
    return true;
  };
  co_return co_await runInWorkerThread<bool>(std::move(work));
}

Task<void> Files::writeAtomically(std::string path, std::string contents, std::optional<int> mode,
                                  std::shared_ptr<FileVersion> guard) {
  // Creates the entry if need be, and from then on isWriting() is true for the path.
  auto& queue = writeQueues()[path];
  // A write not started yet takes the newer contents instead, unless it guards another
  // version: writers that know different versions never stand in for each other.
  if (queue.pending.empty() || queue.pending.back().guard != guard)
    queue.pending.push_back(PendingWrite(guard, std::make_shared<AsyncEvent>()));
  PendingWrite& write = queue.pending.back();
  // While A is being written, B and then C arrive with the same guard: C takes over B's entry, the
  // disk sees A and then C, and the callers of B and C wait for the same event.
  write.contents = std::move(contents);
  write.mode = mode;
  // Copied before the drain can run, since that moves the entry off the queue and leaves `write`
  // dangling.
  auto done = write.done;
  // A drain already running picks the entry up in its loop; two at once would break the order of
  // the writes.
  if (!queue.writing) drainWriteQueue(path).detach();
  co_await done->wait();
}

// The entry's presence is the answer: drainWriteQueue erases it after the last write, failed or
// not.
bool Files::isWriting(const std::string& path) {
  return writeQueues().count(path) != 0;
}

void FilesTesting::setWriteObserver(WriteObserver observer) {
  std::lock_guard lock(gObserverMutex);
  gWriteObserver = std::move(observer);
}

Task<std::optional<FileVersion::Stamp>> Files::stampOf(std::string path) {
  std::function<std::optional<FileVersion::Stamp>()> work = [path]() -> std::optional<FileVersion::Stamp> {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return stampFrom(info);
    // ENOTDIR means that a parent in the path is a plain file, so nothing can exist there either.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    BlockingIo::throwErrno(errno, "Could not look at", path);
  };
  co_return co_await runInWorkerThread<std::optional<FileVersion::Stamp>>(std::move(work));
}

Task<GFileType> Files::typeOf(std::string path) {
  auto file = adoptRef(fileFor(path));
  auto result = co_await gioCall([&](GAsyncReadyCallback callback, gpointer data) {
    // Links are not followed: a link to a folder is reported as a link, not as a folder.
    g_file_query_info_async(file.get(), G_FILE_ATTRIBUTE_STANDARD_TYPE, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS,
                            G_PRIORITY_DEFAULT, nullptr, callback, data);
  });
  GError* error = nullptr;
  auto info = adoptRef(g_file_query_info_finish(file.get(), result.get(), &error));
  if (!info) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) {
      g_error_free(error);
      co_return G_FILE_TYPE_UNKNOWN;
    }
    throwGError(error, "Could not look at \"" + path + "\"");
  }
  co_return g_file_info_get_file_type(info.get());
}

Task<bool> Files::makeDirectory(std::string path) {
  auto file = adoptRef(fileFor(path));
  auto result = co_await gioCall([&](GAsyncReadyCallback callback, gpointer data) {
    g_file_make_directory_async(file.get(), G_PRIORITY_DEFAULT, nullptr, callback, data);
  });
  GError* error = nullptr;
  if (!g_file_make_directory_finish(file.get(), result.get(), &error)) {
    // False says that something has the name already, not that it is a directory;
    // makeDirectoryWithParents looks into that itself.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_EXISTS)) {
      g_error_free(error);
      co_return false;
    }
    throwGError(error, "Could not create the folder \"" + path + "\"");
  }
  co_return true;
}

Task<void> Files::makeDirectoryWithParents(std::string path) {
  bool created = false;
  // Noted in a flag because co_await is not allowed inside a catch handler.
  bool parentMissing = false;
  try {
    created = co_await makeDirectory(path);
  } catch (const GlibError& e) {
    // The second condition ends the recursion at "/" or ".", which have no parent to create.
    if (!e.matches(G_IO_ERROR, G_IO_ERROR_NOT_FOUND) || directoryOf(path) == path) throw;
    parentMissing = true;
  }
  if (parentMissing) {
    // With just "/a" present, "/a/b/c" fails first, this call creates "/a/b", and the line below
    // then creates "c".
    co_await makeDirectoryWithParents(directoryOf(path));
    // False if someone else created it in between, which the check below accepts when it is a
    // directory.
    created = co_await makeDirectory(path);
  }
  if (created) co_return;
  // Something was there already: fine if it is (a link to) a directory.
  auto file = adoptRef(fileFor(path));
  auto result = co_await gioCall([&](GAsyncReadyCallback callback, gpointer data) {
    g_file_query_info_async(file.get(), G_FILE_ATTRIBUTE_STANDARD_TYPE, G_FILE_QUERY_INFO_NONE,
                            G_PRIORITY_DEFAULT, nullptr, callback, data);
  });
  GError* error = nullptr;
  auto info = adoptRef(g_file_query_info_finish(file.get(), result.get(), &error));
  if (!info) throwGError(error, "Could not create the folder \"" + path + "\"");
  if (g_file_info_get_file_type(info.get()) != G_FILE_TYPE_DIRECTORY)
    throw GlibError(G_IO_ERROR, G_IO_ERROR_NOT_DIRECTORY,
                    "Could not create the folder \"" + path + "\": a file is in the way");
}

Task<bool> Files::createEmptyFile(std::string path) {
  auto file = adoptRef(fileFor(path));
  auto result = co_await gioCall([&](GAsyncReadyCallback callback, gpointer data) {
    g_file_create_async(file.get(), G_FILE_CREATE_NONE, G_PRIORITY_DEFAULT, nullptr, callback, data);
  });
  GError* error = nullptr;
  auto stream = adoptRef(g_file_create_finish(file.get(), result.get(), &error));
  if (!stream) {
    // g_file_create_async does not open an existing file, so whatever is there keeps its contents.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_EXISTS)) {
      g_error_free(error);
      co_return false;
    }
    throwGError(error, "Could not create \"" + path + "\"");
  }
  // Closed explicitly and awaited, so that a failure on closing is reported rather than lost when
  // the stream is released.
  auto closed = co_await gioCall([&](GAsyncReadyCallback callback, gpointer data) {
    g_output_stream_close_async(G_OUTPUT_STREAM(stream.get()), G_PRIORITY_DEFAULT, nullptr, callback, data);
  });
  if (!g_output_stream_close_finish(G_OUTPUT_STREAM(stream.get()), closed.get(), &error))
    throwGError(error, "Could not create \"" + path + "\"");
  co_return true;
}

Task<bool> Files::renameNoReplace(std::string from, std::string to) {
  std::function<bool()> work = [from, to] {
    // The kernel checks for the target and renames in one step; testing for it beforehand would
    // leave a gap in which another file could appear.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) BlockingIo::throwErrno(errno, "Could not rename", from);
    // A file system without RENAME_NOREPLACE: link() refuses to replace as well.
    if (::link(from.c_str(), to.c_str()) != 0) {
      if (errno == EEXIST) return false;
      BlockingIo::throwErrno(errno, "Could not rename", from);
    }
    // Between link() and this call the file has both names, so at no moment is it without one.
    if (::unlink(from.c_str()) != 0) BlockingIo::throwErrno(errno, "Could not rename", from);
    return true;
  };
  co_return co_await runInWorkerThread<bool>(std::move(work));
}

Task<std::optional<std::string>> Files::moveAside(std::string path, std::string suffix) {
  try {
    for (int attempt = 1;; ++attempt) {
      // With the suffix ".bak", "a" becomes "a.bak", then "a.bak-2", "a.bak-3" and so on until a
      // name is free.
      std::string target = path + suffix + (attempt == 1 ? "" : "-" + std::to_string(attempt));
      auto moving = renameNoReplace(path, target);
      if (co_await moving) co_return target;
    }
  } catch (const GlibError& e) {
    // No file at `path` means nothing to move, which is answered with an empty result.
    if (!e.matches(G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) throw;
  }
  co_return std::nullopt;
}

Task<void> Files::remove(std::string path) {
  auto file = adoptRef(fileFor(path));
  auto result = co_await gioCall([&](GAsyncReadyCallback callback, gpointer data) {
    g_file_delete_async(file.get(), G_PRIORITY_DEFAULT, nullptr, callback, data);
  });
  GError* error = nullptr;
  // Unlike in readIfExists, a missing file counts as a failure here.
  if (!g_file_delete_finish(file.get(), result.get(), &error))
    throwGError(error, "Could not delete \"" + path + "\"");
}

Task<void> Files::trash(std::string path) {
  auto file = adoptRef(fileFor(path));
  auto result = co_await gioCall([&](GAsyncReadyCallback callback, gpointer data) {
    g_file_trash_async(file.get(), G_PRIORITY_DEFAULT, nullptr, callback, data);
  });
  GError* error = nullptr;
  // Where the Trash is not supported this throws; the file is not deleted instead.
  if (!g_file_trash_finish(file.get(), result.get(), &error))
    throwGError(error, "Could not move \"" + path + "\" to the Trash");
}

Task<std::vector<Files::Entry>> Files::listDirectory(std::string path) {
  auto directory = adoptRef(fileFor(path));
  auto opened = co_await gioCall([&](GAsyncReadyCallback callback, gpointer data) {
    g_file_enumerate_children_async(directory.get(),
                                    G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                    G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT, nullptr, callback, data);
  });
  GError* error = nullptr;
  auto enumerator = adoptRef(g_file_enumerate_children_finish(directory.get(), opened.get(), &error));
  if (!enumerator) throwGError(error, "Could not list \"" + path + "\"");

  std::vector<Entry> entries;
  for (;;) {
    auto batch = co_await gioCall([&](GAsyncReadyCallback callback, gpointer data) {
      // Fetched in batches: 130 entries come as 64, 64 and 2, and a further empty batch ends the
      // loop.
      g_file_enumerator_next_files_async(enumerator.get(), 64, G_PRIORITY_DEFAULT, nullptr, callback, data);
    });
    GList* infos = g_file_enumerator_next_files_finish(enumerator.get(), batch.get(), &error);
    // A null list means either the end or a failure, so the error has to be looked at first.
    if (error) throwGError(error, "Could not list \"" + path + "\"");
    if (!infos) break;
    for (GList* item = infos; item; item = item->next) {
      auto* info = G_FILE_INFO(item->data);
      entries.push_back(Entry{g_file_info_get_name(info), g_file_info_get_file_type(info)});
    }
    g_list_free_full(infos, g_object_unref);
  }
  auto closed = co_await gioCall([&](GAsyncReadyCallback callback, gpointer data) {
    g_file_enumerator_close_async(enumerator.get(), G_PRIORITY_DEFAULT, nullptr, callback, data);
  });
  // The entries are complete by now, so a failure to close is ignored.
  g_file_enumerator_close_finish(enumerator.get(), closed.get(), nullptr);
  co_return entries;
}

}  // namespace plotloom
