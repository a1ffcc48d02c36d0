#include "services/novel_lock_service.hpp"

#include "core/errors.hpp"
#include "core/files.hpp"

#include <gio/gio.h>

#include <cstdio>

namespace plotloom {

std::string NovelLockService::pathIn(const std::string& projectPath) {
  return projectPath + "/" + std::string(kFileName);
}

Task<std::optional<NovelLock>> NovelLockService::read(std::string projectPath) {
  std::optional<std::string> text;
  try {
    text = co_await Files::readIfExists(pathIn(projectPath));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Lock] Could not read the lock of \"%s\": %s\n", projectPath.c_str(), e.what());
    co_return std::nullopt;
  }
  if (!text) co_return std::nullopt;
  try {
    co_return NovelLock::fromJsonString(*text);
  } catch (const FormatError& e) {
    std::fprintf(stderr, "[Lock] The lock of \"%s\" is not understood and counts for nothing: %s\n",
                 projectPath.c_str(), e.what());
    co_return std::nullopt;
  }
}

Task<void> NovelLockService::write(std::string projectPath, NovelLock lock) {
  co_await Files::writeAtomically(pathIn(projectPath), lock.toJsonString());
}

Task<void> NovelLockService::release(std::string projectPath) {
  auto lock = co_await read(projectPath);
  if (!lock || lock->standing(DateTime::now()) != NovelLock::Standing::kOurs) co_return;
  try {
    co_await Files::remove(pathIn(projectPath));
  } catch (const GlibError& e) {
    // Another removal of this window's lock came first (a refresh and the close).
    if (!e.matches(G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) throw;
  }
}

namespace {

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
    g_object_ref(application);
    g_application_hold(application);
  }
  releaseHolding(std::move(projectPath), application).detach();
}

}  // namespace plotloom
