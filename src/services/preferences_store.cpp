// PreferencesStore: the user's key-value preferences, one GKeyFile under $XDG_CONFIG_HOME/plotloom.
#include "services/preferences_store.hpp"

#include "core/async_event.hpp"
#include "core/errors.hpp"
#include "core/files.hpp"

#include <glib.h>

#include <memory>

namespace plotloom {

namespace {

constexpr const char* kGroup = "Plotloom";

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_unref(file); }
};

struct OpenStore {
  std::unique_ptr<GKeyFile, KeyFileFree> file;
  std::shared_ptr<AsyncEvent> opening;  // set while the first read is under way
};

OpenStore& store() {
  static OpenStore instance;
  return instance;
}

std::string directory() {
  return std::string(g_get_user_config_dir()) + "/plotloom";
}

// The key file of a preferences text; throws GlibError when it cannot be parsed.
std::unique_ptr<GKeyFile, KeyFileFree> parseKeyFile(const std::string& text) {
  std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
  GError* error = nullptr;
  if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_KEEP_COMMENTS, &error))
    throwGError(error, "Could not read the preferences \"" + PreferencesStore::path() + "\"");
  return file;
}

std::optional<std::string> stringOf(GKeyFile* file, const std::string& key) {
  gchar* value = g_key_file_get_string(file, kGroup, key.c_str(), nullptr);
  if (!value) return std::nullopt;
  std::string result(value);
  g_free(value);
  return result;
}

Task<void> readStore(std::shared_ptr<AsyncEvent> done) {
  try {
    auto text = co_await Files::readIfExists(PreferencesStore::path());
    store().file = text ? parseKeyFile(*text) : std::unique_ptr<GKeyFile, KeyFileFree>(g_key_file_new());
    done->succeed();
  } catch (...) {
    done->fail(std::current_exception());
  }
  store().opening.reset();
}

// Opens the store if no earlier use has; concurrent first uses share one read. A failed read
// is not remembered, so the next use tries again.
Task<void> ensureOpen() {
  if (store().file) co_return;
  auto opening = store().opening;
  if (!opening) {
    opening = store().opening = std::make_shared<AsyncEvent>();
    readStore(opening).detach();
  }
  co_await opening->wait();
}

}  // namespace

std::string PreferencesStore::path() {
  return directory() + "/preferences.ini";
}

Task<std::optional<std::string>> PreferencesStore::getString(std::string key) {
  co_await ensureOpen();
  co_return stringOf(store().file.get(), key);
}

std::optional<std::string> PreferencesStore::_stringFromText(const std::string& text, const std::string& key) {
  return stringOf(parseKeyFile(text).get(), key);
}

Task<void> PreferencesStore::setString(std::string key, std::string value) {
  bool unreadable = false;
  try {
    co_await ensureOpen();
  } catch (const GlibError& e) {
    // A file that cannot be parsed holds nothing that can be kept; it is replaced.
    if (e.domain() != G_KEY_FILE_ERROR) throw;
    unreadable = true;
  }
  if (unreadable) store().file.reset(g_key_file_new());
  g_key_file_set_string(store().file.get(), kGroup, key.c_str(), value.c_str());
  gsize length = 0;
  gchar* data = g_key_file_to_data(store().file.get(), &length, nullptr);
  std::string contents(data, length);
  g_free(data);
  co_await Files::makeDirectoryWithParents(directory());
  co_await Files::writeAtomically(path(), std::move(contents), 0600);
}

void PreferencesStore::_resetForTesting() {
  store().file.reset();
}

}  // namespace plotloom
