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

}  // namespace

struct PreferencesStore::State {
  std::unique_ptr<GKeyFile, KeyFileFree> file;
  std::shared_ptr<AsyncEvent> opening;  // set while the first read is under way

  static Task<void> read(std::shared_ptr<State> self, std::shared_ptr<AsyncEvent> done) {
    try {
      auto text = co_await Files::readIfExists(PreferencesStore::path());
      self->file = text ? parseKeyFile(*text) : std::unique_ptr<GKeyFile, KeyFileFree>(g_key_file_new());
      done->succeed();
    } catch (...) {
      done->fail(std::current_exception());
    }
    self->opening.reset();
  }

  // Opens the store if no earlier use has; concurrent first uses share one read. A failed read
  // is not remembered, so the next use tries again.
  static Task<void> ensureOpen(std::shared_ptr<State> self) {
    if (self->file) co_return;
    auto opening = self->opening;
    if (!opening) {
      opening = self->opening = std::make_shared<AsyncEvent>();
      read(self, opening).detach();
    }
    co_await opening->wait();
  }
};

PreferencesStore::PreferencesStore() : _state(std::make_shared<State>()) {}

std::string PreferencesStore::path() {
  return directory() + "/preferences.ini";
}

Task<std::optional<std::string>> PreferencesStore::getString(std::string key) {
  auto state = _state;  // the handle may go while the read runs
  co_await State::ensureOpen(state);
  co_return stringOf(state->file.get(), key);
}

std::optional<std::string> PreferencesStore::_stringFromText(const std::string& text, const std::string& key) {
  return stringOf(parseKeyFile(text).get(), key);
}

Task<void> PreferencesStore::setString(std::string key, std::string value) {
  std::vector<std::pair<std::string, std::string>> values;
  values.emplace_back(std::move(key), std::move(value));
  auto write = setStrings(std::move(values));
  co_await write;
}

Task<void> PreferencesStore::setStrings(std::vector<std::pair<std::string, std::string>> values) {
  auto state = _state;
  bool unreadable = false;
  try {
    co_await State::ensureOpen(state);
  } catch (const GlibError& e) {
    // A file that cannot be parsed holds nothing that can be kept; it is replaced.
    if (e.domain() != G_KEY_FILE_ERROR) throw;
    unreadable = true;
  }
  if (unreadable) state->file.reset(g_key_file_new());
  for (const auto& [key, value] : values) g_key_file_set_string(state->file.get(), kGroup, key.c_str(), value.c_str());
  co_await Files::makeDirectoryWithParents(directory());
  // The text is taken only now, just before the write is queued: writes queue in the order
  // they are asked for, so the last one queued holds every value set before it, whichever of
  // several concurrent calls got here first.
  gsize length = 0;
  gchar* data = g_key_file_to_data(state->file.get(), &length, nullptr);
  std::string contents(data, length);
  g_free(data);
  co_await Files::writeAtomically(path(), std::move(contents), 0600);
}

}  // namespace plotloom
