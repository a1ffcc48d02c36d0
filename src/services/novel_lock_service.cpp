/*
 * Keeps one small file per computer in a novel's folder and works out from those files which
 * computer has the novel open. Reading goes from the folder listing through a filter on names to
 * readLock, where a failed read or a malformed lock becomes no lock at all, so the callers see
 * just the usable ones. Writing and releasing let file errors out to the caller, while the
 * background release logs them. Nothing is remembered between calls: the files are the whole
 * state.
 */
#include "services/novel_lock_service.hpp"

#include "core/errors.hpp"
#include "core/files.hpp"

#include <gio/gio.h>
#include <glib.h>

#include <cstdio>

namespace plotloom {

std::string NovelLockService::fileNameFor(std::string_view host) {
  std::string name(kFilePrefix);
  // Works byte by byte, so a two-byte letter such as "é" becomes two underscores and the limit of
  // 64 counts bytes.
  for (char c : host.substr(0, 64)) name += g_ascii_isalnum(c) || c == '.' || c == '-' || c == '_' ? c : '_';
  // An empty host would leave the bare prefix, which isLockFile refuses.
  if (name.size() == kFilePrefix.size()) name += "computer";
  return name;
}

bool NovelLockService::isLockFile(std::string_view name) {
  return name.starts_with(kFilePrefix) && name.size() > kFilePrefix.size();
}

std::string NovelLockService::pathIn(const std::string& projectPath, std::string_view host) {
  return projectPath + "/" + fileNameFor(host);
}

std::string NovelLockService::ownPathIn(const std::string& projectPath) {
  return pathIn(projectPath, g_get_host_name());
}

namespace {

// The lock in the file at `path`; nothing when it is gone or cannot be read or understood.
Task<std::optional<NovelLock>> readLock(std::string path) {
  std::optional<std::string> text;
  try {
    text = co_await Files::readIfExists(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Lock] Could not read the lock \"%s\": %s\n", path.c_str(), e.what());
    co_return std::nullopt;
  }
  if (!text) co_return std::nullopt;
  try {
    co_return NovelLock::fromJsonString(*text);
  } catch (const FormatError& e) {
    std::fprintf(stderr, "[Lock] The lock \"%s\" is not understood and counts for nothing: %s\n", path.c_str(),
                 e.what());
    co_return std::nullopt;
  }
}

}  // namespace

Task<std::vector<NovelLock>> NovelLockService::readAll(std::string projectPath) {
  std::vector<NovelLock> locks;
  std::vector<Files::Entry> entries;
  try {
    entries = co_await Files::listDirectory(projectPath);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Lock] Could not look for locks in \"%s\": %s\n", projectPath.c_str(), e.what());
    co_return locks;
  }
  for (const auto& entry : entries) {
    // A folder or link that bears a lock's name is passed over.
    if (entry.type != G_FILE_TYPE_REGULAR || !isLockFile(entry.name)) continue;
    if (auto lock = co_await readLock(projectPath + "/" + entry.name)) locks.push_back(std::move(*lock));
  }
  co_return locks;
}

Task<std::optional<NovelLock>> NovelLockService::openElsewhere(std::string projectPath) {
  auto reading = readAll(projectPath);
  auto locks = co_await reading;
  // Taken once, so that all the locks are judged against the same moment.
  const DateTime now = DateTime::now();
  std::optional<NovelLock> latest;
  for (auto& lock : locks)
    if (lock.standing(now) == NovelLock::Standing::kAnotherComputer && (!latest || lock.refreshed > latest->refreshed))
      latest = std::move(lock);
  co_return latest;
}

Task<std::optional<NovelLock>> NovelLockService::readOwn(std::string projectPath) {
  return readLock(ownPathIn(projectPath));
}

Task<void> NovelLockService::write(std::string projectPath, NovelLock lock) {
  // The file follows the host named in the lock, which need not be this computer.
  co_await Files::writeAtomically(pathIn(projectPath, lock.host), lock.toJsonString());
}

Task<void> NovelLockService::release(std::string projectPath) {
  auto lock = co_await readOwn(projectPath);
  // The file is read again just before it is removed: it may by now hold the lock of another
  // window, or be gone.
  if (!lock || lock->standing(DateTime::now()) != NovelLock::Standing::kOurs) co_return;
  try {
    co_await Files::remove(ownPathIn(projectPath));
  } catch (const GlibError& e) {
    // Another removal of this window's lock came first (a refresh and the close).
    if (!e.matches(G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) throw;
  }
}

namespace {

// The path comes by value because this coroutine outlives the call that starts it. It is detached,
// so nobody could receive an exception, and errors end in the log.
Task<void> releaseHolding(std::string projectPath, GApplication* application) {
  try {
    auto releasing = NovelLockService::release(projectPath);
    co_await releasing;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Lock] Could not remove the lock of \"%s\": %s\n", projectPath.c_str(), e.what());
  }
  if (application) {
    g_application_release(application);
    g_object_unref(application);
  }
}

}  // namespace

void NovelLockService::releaseInBackground(std::string projectPath) {
  GApplication* application = g_application_get_default();
  if (application) {
    // Reference and hold are both taken before the coroutine starts, and releaseHolding gives back
    // both, whether the removal worked or failed.
    g_object_ref(application);
    g_application_hold(application);
  }
  releaseHolding(std::move(projectPath), application).detach();
}

}  // namespace plotloom
