// Loading and saving the AI settings through the preferences file and the real keyring of the
// private test desktop.
#include "core/errors.hpp"
#include "core/gio.hpp"
#include "log_capture.hpp"
#include "services/ai_service.hpp"
#include "services/ai_service_private.hpp"
#include "services/preferences_store.hpp"
#include "services/secret_store.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

// Saves and loads AI settings through a real client and compares the three places they live: the
// client's memory, the ai_settings text in the preferences file, and the keyring for the key. The
// fixture empties both stores before a test, and restart() swaps in a new client so that a later
// load has to go through the stores. storeText() plants texts in forms that a save would not
// write, and storedText() reads back what a save left. The captured log is checked too, for its
// lines and for the absence of the key. The last test runs without a keyring, under its own
// environment variable.
const char* const kDefaultsText =
    R"({"apiUrl":"","model":"liquid/lfm2.5-1.2b","temperature":0.7,"enabled":false,"maxTokens":50,"contextLength":500,"streamAnswers":true,"useStoryNotes":true,"suggest":"afterPause","pauseMs":500})";

// The stored settings text, read the way the preferences file holds it.
std::optional<std::string> storedText() {
  GKeyFile* file = g_key_file_new();
  std::optional<std::string> text;
  if (g_key_file_load_from_file(file, PreferencesStore::path().c_str(), G_KEY_FILE_NONE, nullptr)) {
    // The returned string has the key file's escapes undone, so stored JSON with backslashes
    // compares as it was saved. It belongs to the caller and is copied before it is freed. The
    // result stays empty when either the file or the entry is missing.
    if (gchar* value = g_key_file_get_string(file, "Plotloom", "ai_settings", nullptr)) {
      text = value;
      g_free(value);
    }
  }
  g_key_file_unref(file);
  return text;
}

void storeText(const std::string& text) {
  // Saving a key file does not create its folder. The key file below starts empty, so whatever
  // else the preferences file held is replaced.
  fs::create_directories(fs::path(PreferencesStore::path()).parent_path());
  GKeyFile* file = g_key_file_new();
  g_key_file_set_string(file, "Plotloom", "ai_settings", text.c_str());
  g_key_file_save_to_file(file, PreferencesStore::path().c_str(), nullptr);
  g_key_file_unref(file);
}

// Runs only inside the private desktop of `make test`: these tests write to the keyring.
class SettingsStore : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp returns at once and the test body does not run. It must stay ahead of the
    // lines below, which delete the preferences file and change the keyring.
    if (!g_getenv("PLOTLOOM_PRIVATE_DESKTOP")) GTEST_SKIP() << "needs the private test desktop (make test)";
    std::error_code ignored;
    fs::remove(PreferencesStore::path(), ignored);
    // The keyring outlives a test: without this, a key saved by one test would turn up in the next
    // one's load.
    runUntilDone(SecretStore().storeApiKey(""));
    // Cleared last, so that exact comparisons of the log start with the test's own lines.
    capturedLog().clear();
  }
  // A new client, as in a new run of the program: nothing read or kept yet.
  void restart() { client = AICompletionService(PreferencesStore(), SecretStore()); }

  AICompletionService client{PreferencesStore(), SecretStore()};
};

}  // namespace

TEST_F(SettingsStore, FirstRunGivesTheDefaults) {
  runUntilDone(client.loadSettings());
  EXPECT_EQ(client.settings(), AISettings{});
  EXPECT_EQ(capturedLog(),
            (std::vector<std::string>{"[AI] Loading settings...", "[AI] Saved settings JSON: null",
                                      "[AI] Loaded: enabled=false, url=, model=liquid/lfm2.5-1.2b"}));
}

TEST_F(SettingsStore, SavingWritesTheTextAndPutsTheKeyInTheKeyring) {
  // A key is planted first; otherwise the lookup after the save would find nothing even if an
  // empty key left the entry alone.
  runUntilDone(SecretStore().storeApiKey("left over"));
  runUntilDone(client.saveSettings(AISettings{}));
  EXPECT_EQ(storedText(), kDefaultsText);
  EXPECT_EQ(runUntilDone(SecretStore().lookupApiKey()), std::nullopt) << "an empty key removes the entry";
  struct stat info {};
  ASSERT_EQ(stat(PreferencesStore::path().c_str(), &info), 0);
  // The mask drops the file type bits: a regular file's 0100600 becomes 0600, which is reading and
  // writing for the owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(capturedLog(), (std::vector<std::string>{"[AI] Saving settings...", "[AI] Settings saved"}));

  // Each member differs from its default, so one lost on the way to the stores and back would show
  // in the comparison after restart().
  AISettings chosen{"http://localhost:1234/v1", "qwen", "sk-secret-value", 1.0, true, 120, 800, false, false,
                    AISettings::Suggest::kOnlyWhenAsked, 1200};
  auto saving = client.saveSettings(chosen);
  EXPECT_EQ(client.settings(), chosen) << "current before the writes complete";
  runUntilDone(std::move(saving));
  EXPECT_EQ(runUntilDone(SecretStore().lookupApiKey()), "sk-secret-value");
  EXPECT_EQ(
      storedText(),
      R"({"apiUrl":"http://localhost:1234/v1","model":"qwen","temperature":1.0,"enabled":true,"maxTokens":120,"contextLength":800,"streamAnswers":false,"useStoryNotes":false,"suggest":"onlyWhenAsked","pauseMs":1200})");
  // Searches the whole file and not just the ai_settings entry, so the key would be found under
  // another entry too.
  EXPECT_EQ(readFile(PreferencesStore::path()).find("sk-secret-value"), std::string::npos);

  // A later run reads both back.
  restart();
  runUntilDone(client.loadSettings());
  EXPECT_EQ(client.settings(), chosen);
  for (const auto& line : capturedLog()) EXPECT_EQ(line.find("sk-secret-value"), std::string::npos) << line;
}

TEST_F(SettingsStore, PartialTextTakesDefaultsForTheRest) {
  // A null counts as absent, so maxTokens becomes 50, and the whole number 1 is accepted for the
  // temperature.
  storeText(R"({"model":"m","enabled":true,"temperature":1,"maxTokens":null})");
  runUntilDone(client.loadSettings());
  EXPECT_EQ(client.settings(), (AISettings{"", "m", "", 1.0, true, 50, 500}));
  EXPECT_EQ(capturedLog().back(), "[AI] Loaded: enabled=true, url=, model=m");
}

TEST_F(SettingsStore, OlderFormKeyLoadsMaskedAndMovesToTheKeyringOnSave) {
  storeText(R"({"apiUrl":"http://h","model":"m","apiKey":"old-\"key\"","temperature":0.5,"enabled":true})");
  runUntilDone(client.loadSettings());
  EXPECT_EQ(client.settings().apiKey, "old-\"key\"");
  // Entry 0 is the "Loading settings..." line. The escaped quotes inside the key must not end the
  // masking early, or key" would remain in the log.
  EXPECT_EQ(
      capturedLog().at(1),
      R"([AI] Saved settings JSON: {"apiUrl":"http://h","model":"m","apiKey":"***","temperature":0.5,"enabled":true})");

  // Saving the loaded settings unchanged is enough to move the key: it goes to the keyring, and
  // the rewritten text has no apiKey but gains the members it lacked.
  runUntilDone(client.saveSettings(client.settings()));
  EXPECT_EQ(runUntilDone(SecretStore().lookupApiKey()), "old-\"key\"");
  EXPECT_EQ(
      storedText(),
      R"({"apiUrl":"http://h","model":"m","temperature":0.5,"enabled":true,"maxTokens":50,"contextLength":500,"streamAnswers":true,"useStoryNotes":true,"suggest":"afterPause","pauseMs":500})");
  // The prefix "old-" is the same in the escaped and the plain spelling of the key, so one search
  // covers both.
  for (const auto& line : capturedLog()) EXPECT_EQ(line.find("old-"), std::string::npos) << line;

  // With a key in the keyring, the keyring's wins over one left in the text.
  storeText(R"({"apiKey":"stale"})");
  restart();
  runUntilDone(client.loadSettings());
  EXPECT_EQ(client.settings().apiKey, "old-\"key\"");
}

TEST_F(SettingsStore, ALoadNeverUndoesASaveMadeWhileItWaitedAndSavesLandInOrder) {
  AISettings older{"http://older", "older", "sk-older", 0.7, true, 50, 500};
  runUntilDone(client.saveSettings(older));
  restart();
  // An editor's load is still waiting on the preferences and the keyring when the writer saves.
  auto loading = client.loadSettings();
  AISettings chosen{"http://chosen", "chosen", "sk-chosen", 1.0, true, 60, 600, false};
  // The main loop has not been run since the load was started, so both operations are under way
  // together.
  auto saving = client.saveSettings(chosen);
  runUntilDone(std::move(loading));
  runUntilDone(std::move(saving));
  EXPECT_EQ(client.settings(), chosen) << "the load put the older stored settings back";

  // Two saves at once: the stores end with the second.
  AISettings first{"http://first", "first", "sk-first", 0.5, true, 50, 500};
  AISettings second{"http://second", "second", "sk-second", 0.9, false, 70, 700};
  auto one = client.saveSettings(first);
  auto two = client.saveSettings(second);
  // Awaited in reverse on purpose: the order of the writes must follow the order of the calls, not
  // the order of the waits. The restart() below then shows what the stores hold, not the memory.
  runUntilDone(std::move(two));
  runUntilDone(std::move(one));
  EXPECT_EQ(client.settings(), second);
  restart();
  runUntilDone(client.loadSettings());
  EXPECT_EQ(client.settings(), second);
}

TEST_F(SettingsStore, EditorsShareOneReadOfTheStoredSettings) {
  AISettings chosen{"http://h", "m", "sk-shared", 0.7, true, 50, 500};
  runUntilDone(client.saveSettings(chosen));
  restart();
  capturedLog().clear();
  auto first = client.ensureSettingsLoaded();
  auto second = client.ensureSettingsLoaded();
  // The second wait is finished first, so the settings must be in place for it although nobody has
  // waited for the first yet.
  runUntilDone(std::move(second));
  EXPECT_EQ(client.settings(), chosen) << "the second editor waits for the same read";
  runUntilDone(std::move(first));
  runUntilDone(client.ensureSettingsLoaded());
  EXPECT_EQ(std::count(capturedLog().begin(), capturedLog().end(), "[AI] Loading settings..."), 1);
}

TEST_F(SettingsStore, MalformedTextFailsTheLoadAndKeepsTheCurrentSettings) {
  AISettings current{"http://kept", "kept", "", 0.7, true, 50, 500};
  AICompletionServiceTesting::useSettings(client, current);
  // The empty text is an entry that exists, unlike the missing entry of a first run, and fails.
  // The last two are valid JSON with a member of the wrong type.
  for (const char* text : {"", "null", "[1]", "{not json", R"({"maxTokens":50.0})", R"({"enabled":"yes"})"}) {
    storeText(text);
    restart();
    // restart() brought back the defaults; these settings are put in again so that a failed load
    // can be seen to leave them.
    AICompletionServiceTesting::useSettings(client, current);
    capturedLog().clear();
    EXPECT_THROW(runUntilDone(client.loadSettings()), FormatError) << text;
    EXPECT_EQ(client.settings(), current) << text;
    for (const auto& line : capturedLog()) EXPECT_FALSE(line.starts_with("[AI] Loaded:")) << text;
  }
}

// Run by ctest with a session bus address that leads nowhere: a desktop without any secret
// service. Loading and saving finish, the key stays in memory for the run.
TEST(SettingsWithoutKeyring, KeyStaysInMemoryAndTheRestIsSaved) {
  if (!g_getenv("PLOTLOOM_TEST_NO_KEYRING")) GTEST_SKIP() << "run by ctest without a secret service";
  AICompletionService client{PreferencesStore(), SecretStore()};
  capturedLog().clear();
  AISettings chosen{"http://h", "m", "sk-memory", 0.7, true, 50, 500};
  runUntilDone(client.saveSettings(chosen));
  EXPECT_EQ(
      storedText(),
      R"({"apiUrl":"http://h","model":"m","temperature":0.7,"enabled":true,"maxTokens":50,"contextLength":500,"streamAnswers":true,"useStoryNotes":true,"suggest":"afterPause","pauseMs":500})");
  EXPECT_EQ(client.settings(), chosen);
  size_t unavailable = 0;
  for (const auto& line : capturedLog()) {
    if (line.starts_with("[AI] Keyring unavailable")) ++unavailable;
    EXPECT_EQ(line.find("sk-memory"), std::string::npos) << line;
  }
  // One notice for the whole save, and the save still ends with its usual last line.
  EXPECT_EQ(unavailable, 1u);
  EXPECT_EQ(capturedLog().back(), "[AI] Settings saved");

  // A later load in the same run gets the key from memory, without asking the keyring again.
  AICompletionServiceTesting::useSettings(client, AISettings{});
  runUntilDone(client.loadSettings());
  EXPECT_EQ(client.settings(), chosen);
}
