// The settings screen with real widgets: loading, the sliders' steps and ends, trimming, the
// connection test against a real HTTP server, saving, a screen closed mid-test, the wheel over
// its controls, and leaving it with changes not saved.
#include "screens/settings_screen.hpp"
#include "../unit/http_test_server.hpp"
#include "../unit/test_support.hpp"
#include "app/plotloom_app.hpp"
#include "core/gio.hpp"
#include "gui_support.hpp"
#include "screens/main_screen.hpp"
#include "services/ai_service.hpp"
#include "services/backup_service.hpp"
#include "services/preferences_store.hpp"
#include "services/project_service.hpp"

#include <gtkmm/comboboxtext.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/filechooserbutton.h>
#include <gtkmm/label.h>
#include <gtkmm/scale.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinbutton.h>
#include <gtkmm/switch.h>

#include <algorithm>
#include <clocale>
#include <tuple>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

// Drives the settings screen with real widgets and compares three places a value can be: the
// screen's working copy, the settings in force in the services, and the preferences file. Controls
// of the AI section change the working copy, and saving puts it in force and writes it; page and
// backup settings skip that step and are kept at once. One fixture shows the screen alone in a
// window, the other runs the whole application to test leaving it. Connection tests talk to a
// local HTTP server, for which this is a complete chat answer of one word.
const char* const kWord = R"({"choices":[{"message":{"content":"Maybe"}}]})";

// Shows the screen alone in a window, with its own services and message bar. A test that needs
// stored settings writes them before open(), and one that plays a second start closes the window,
// calls restart() and opens again.
class SettingsScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
    std::error_code ignored;
    // Without the file the screen starts from the defaults. The error is ignored because the file
    // may well not be there.
    fs::remove(PreferencesStore::path(), ignored);
    _messages = std::make_unique<MessageBar>();
  }
  // The screen was given the services, the navigator and the message bar, so it is destroyed
  // before they are.
  void TearDown() override { _window.reset(); }
  // The application started again: nothing read or kept yet.
  void restart() { _services = Services(); }

  // Can be called again in one test: the new window replaces the old one, and the old screen goes
  // with it. References to the earlier screen or its controls must not be used afterwards.
  SettingsScreen& open() {
    _window = std::make_unique<Gtk::Window>();
    _window->set_default_size(900, 800);
    auto* layers = Gtk::manage(new Gtk::Overlay());
    _screen = Gtk::manage(new SettingsScreen(ScreenContext{_navigator, *_messages, _services}));
    layers->add(*_screen);
    // The bar is not managed by GTK. The fixture keeps owning it, so its text can be read
    // whichever window is open.
    layers->add_overlay(*_messages);
    _window->add(*layers);
    _window->show_all();
    // Settings are read asynchronously. Before loading ends, the controls do not yet show what is
    // stored.
    EXPECT_TRUE(waitFor([&] { return !_screen->isLoading(); }));
    settle(50ms);
    return *_screen;
  }

  // Gives the whole text of the first label that begins with the prefix, or an empty string if
  // there is none. Callers add ": " to a slider's name to get the label with its value, such as
  // "Temperature: 0.7".
  std::string labelStartingWith(const std::string& prefix) {
    auto found = findAll<Gtk::Label>(
        *_screen, [&](Gtk::Label& label) { return std::string(label.get_text()).rfind(prefix, 0) == 0; });
    return found.empty() ? "" : std::string(found.front()->get_text());
  }
  Gtk::Entry& field(const std::string& name) { return *findByAccessibleName<Gtk::Entry>(*_screen, name); }
  Gtk::Scale& slider(const std::string& name) { return *findByAccessibleName<Gtk::Scale>(*_screen, name); }

  Services _services;
  RecordingNavigator _navigator;
  std::unique_ptr<MessageBar> _messages;
  std::unique_ptr<Gtk::Window> _window;
  // Owned by the window through Gtk::manage. It is stale once the window is reset, until the next
  // open().
  SettingsScreen* _screen = nullptr;
};

// Writes a new key file holding just this one entry, so other stored preferences are lost. The
// folder is created first because a fresh profile may not have one. The text need not be valid
// JSON, which one test relies on.
void storeSettingsText(const std::string& text) {
  fs::create_directories(fs::path(PreferencesStore::path()).parent_path());
  GKeyFile* file = g_key_file_new();
  g_key_file_set_string(file, "Plotloom", "ai_settings", text.c_str());
  g_key_file_save_to_file(file, PreferencesStore::path().c_str(), nullptr);
  g_key_file_unref(file);
}

}  // namespace

TEST_F(SettingsScreenTest, AFreshProfileShowsTheDefaults) {
  auto& screen = open();
  EXPECT_FALSE(findByAccessibleName<Gtk::Switch>(screen, "Enable AI Autocompletion")->get_active());
  EXPECT_EQ(field("API URL").get_text(), "");
  // The model has a default value as well as a placeholder. The placeholder is a different name
  // and shows when the field is empty.
  EXPECT_EQ(field("Model").get_text(), "liquid/lfm2.5-1.2b");
  EXPECT_EQ(field("API Key").get_text(), "");
  EXPECT_FALSE(field("API Key").get_visibility());
  EXPECT_EQ(field("API Key").get_invisible_char(), U'\u2022');
  EXPECT_EQ(field("Model").get_placeholder_text(), "gpt-3.5-turbo");
  EXPECT_EQ(labelStartingWith("Temperature: "), "Temperature: 0.7");
  EXPECT_EQ(labelStartingWith("Max Tokens: "), "Max Tokens: 50");
  EXPECT_EQ(findByAccessibleName<Gtk::ComboBoxText>(screen, "Suggest")->get_active_text(), "After a pause");
  EXPECT_EQ(labelStartingWith("Pause before suggesting: "), "Pause before suggesting: 500 ms");
  EXPECT_TRUE(slider("Pause before suggesting").is_sensitive());
  EXPECT_TRUE(findByAccessibleName<Gtk::Switch>(screen, "Use story notes")->get_active());
  EXPECT_EQ(labelStartingWith("Version"), "Version 0.0.1");
  EXPECT_FALSE(screen.testResult().has_value());
}

// The settings are a column at most 720 pixels wide, centred; a window narrower than that it fills.
TEST_F(SettingsScreenTest, TheColumnIsAtMost720PixelsWideCentredAndFillsANarrowerWindow) {
  auto& screen = open();
  auto sections =
      findAll<Gtk::Label>(screen, [](Gtk::Label& label) { return label.get_text() == "AI Autocompletion"; });
  ASSERT_EQ(sections.size(), 1u);
  // 1300, 900 and 760 leave room at the sides of the column, 720 is the exact limit, and 640 is
  // narrower, where the column has to fill the window. The column is found as the parent of its
  // section heading.
  expectCentredColumn(*_window, screen, *sections[0]->get_parent(), 720, {1300, 900, 760, 720, 640});
}

TEST_F(SettingsScreenTest, SlidersMoveInTheirStepsBetweenTheirEnds) {
  auto& screen = open();
  struct Case {
    const char* slider;
    double value;
    const char* label;
  };
  // The values between steps show the rounding: 1.26 goes to 1.3 in steps of 0.1, 57 tokens to 60
  // in tens, and 1234 ms to 1200 in hundreds. A pause of 0 lies below the range and becomes its
  // lower end, 200.
  for (auto c : {Case{"Temperature", 2.0, "Temperature: 2.0"}, Case{"Temperature", 0.0, "Temperature: 0.0"},
                 Case{"Temperature", 1.26, "Temperature: 1.3"}, Case{"Max Tokens", 200, "Max Tokens: 200"},
                 Case{"Max Tokens", 10, "Max Tokens: 10"}, Case{"Max Tokens", 57, "Max Tokens: 60"},
                 Case{"Pause before suggesting", 2000, "Pause before suggesting: 2000 ms"},
                 Case{"Pause before suggesting", 0, "Pause before suggesting: 200 ms"},
                 Case{"Pause before suggesting", 1234, "Pause before suggesting: 1200 ms"}}) {
    slider(c.slider).set_value(c.value);
    EXPECT_EQ(labelStartingWith(std::string(c.slider) + ": "), c.label);
  }
  // The last case of each slider is what remains: 57 became 60 tokens and 1234 became 1200 ms. The
  // working copy takes the rounded value, not the raw one.
  EXPECT_EQ(screen.workingCopy()->maxTokens, 60);
  EXPECT_EQ(screen.workingCopy()->pauseMs, 1200);
  EXPECT_EQ(_services.completion.settings().maxTokens, 50) << "nothing takes effect before saving";
  EXPECT_EQ(_services.completion.settings().pauseMs, 500);
  findByAccessibleName<Gtk::Switch>(screen, "Enable AI Autocompletion")->set_active(true);
  EXPECT_TRUE(screen.workingCopy()->enabled);
  EXPECT_FALSE(_services.completion.settings().enabled);
}

TEST_F(SettingsScreenTest, StoredValuesOutsideTheRangesAndUnreadableText) {
  storeSettingsText(R"({"temperature":3.5,"maxTokens":500,"contextLength":42})");
  auto& screen = open();
  EXPECT_EQ(labelStartingWith("Temperature: "), "Temperature: 3.5");
  // The slider cannot stand beyond its range, so it rests at 2.0 while the label and the working
  // copy keep the stored 3.5. Placing the slider during loading must therefore not count as a move
  // by the writer.
  EXPECT_EQ(slider("Temperature").get_value(), 2.0) << "the nearest end";
  EXPECT_EQ(labelStartingWith("Max Tokens: "), "Max Tokens: 500");
  EXPECT_EQ(screen.workingCopy()->temperature, 3.5) << "kept unless the slider moves";
  EXPECT_EQ(screen.workingCopy()->contextLength, 42);
  // Closed before restart(), which replaces the services this screen was given.
  _window.reset();

  storeSettingsText("{not json");
  restart();
  auto& second = open();
  // The reason follows the prefix and depends on the parser, so just the beginning is compared.
  EXPECT_TRUE(_messages->text().starts_with("The saved settings could not be read: ")) << _messages->text();
  EXPECT_EQ(second.workingCopy()->model, "liquid/lfm2.5-1.2b") << "the settings in force";
}

TEST_F(SettingsScreenTest, ConnectionTestTrimsAndAnyWordIsSuccess) {
  HttpTestServer server;
  // The answer's text is "Maybe". Success depends on getting some word back, not on a particular
  // one.
  server.answerWith({200, "application/json", kWord});
  auto& screen = open();
  field("API URL").set_text("  " + server.baseUrl() + "/v1 ");
  field("Model").set_text(" my-model\t");
  field("API Key").set_text(" key-123 ");
  runUntilDone(screen._testConnection());
  EXPECT_EQ(screen.testResult(), std::optional<std::string>("Connection successful!"));
  ASSERT_EQ(server.requests().size(), 1u);
  // The path shows that the spaces were cut off and that the address is extended: ".../v1" becomes
  // "/v1/chat/completions".
  EXPECT_EQ(server.requests()[0].path, "/v1/chat/completions");
  EXPECT_EQ(server.requests()[0].headers.at("authorization"), "Bearer key-123");
  EXPECT_NE(server.requests()[0].body.find(R"("model":"my-model")"), std::string::npos);
  EXPECT_FALSE(_services.completion.settings().enabled) << "a test changes no settings";

  // An empty URL fails at once, without waiting for anything.
  field("API URL").set_text("   ");
  auto test = screen._testConnection();
  // Asked before the main loop has turned, so the task must have finished within the call itself.
  EXPECT_TRUE(test.done());
  EXPECT_EQ(screen.testResult(), std::optional<std::string>("Connection failed. Check your settings."));
}

TEST_F(SettingsScreenTest, SavingWorksDuringATestAndAClosedScreenIgnoresTheResult) {
  if (!g_getenv("PLOTLOOM_PRIVATE_DESKTOP"))
    GTEST_SKIP() << "saving writes to the keyring: private test desktop only";
  HttpTestServer server;
  server.answerWith({200, "application/json", kWord});
  // Holding the answer keeps the test running for as long as the checks below need it.
  server.holdAnswers();
  auto& screen = open();
  field("API URL").set_text(" " + server.baseUrl() + " ");
  findByAccessibleName<Gtk::Switch>(screen, "Enable AI Autocompletion")->set_active(true);
  // Detached, because waiting for the result here would block on the held answer. The waitFor that
  // follows runs the main loop that moves the test along.
  screen._testConnection().detach();
  // Once the server has the request, the test is known to be under way, so the state checked next
  // is not that of a test about to start.
  ASSERT_TRUE(waitFor([&] { return !server.requests().empty(); }));
  EXPECT_TRUE(screen.isTesting());
  auto* testButton = findByAccessibleName<Gtk::Button>(screen, "Test Connection");
  EXPECT_FALSE(testButton->is_sensitive());
  EXPECT_NE(labelStartingWith("Testing"), "");

  // Saves while the connection test is still waiting, which must neither block the save nor be
  // ended by it.
  runUntilDone(screen._saveSettings());
  EXPECT_EQ(_messages->text(), "Settings saved");
  EXPECT_EQ(_services.completion.settings().apiUrl, server.baseUrl()) << "saved trimmed";
  EXPECT_TRUE(_services.completion.settings().enabled);
  EXPECT_EQ(field("API URL").get_text(), " " + server.baseUrl() + " ") << "the field keeps what was typed";

  server.answerHeld();
  ASSERT_TRUE(waitFor([&] { return screen.testResult().has_value(); }));
  EXPECT_TRUE(testButton->is_sensitive());

  // A screen closed while its test runs is not touched when the answer comes.
  server.holdAnswers();
  screen._testConnection().detach();
  // The first test's request is still in the server's list, so the second one makes two.
  ASSERT_TRUE(waitFor([&] { return server.requests().size() == 2; }));
  _window.reset();
  server.answerHeld();
  // Gives the late answer time to arrive with the screen gone. The check is that nothing touches
  // the destroyed widgets; there is no value left to compare.
  settle(300ms);
  SUCCEED();
}

TEST_F(SettingsScreenTest, NumbersReadTheSameUnderEveryLocale) {
  // A locale whose decimal mark is a comma, as the toolkit sets it from the writer's settings.
  std::string previous = setlocale(LC_NUMERIC, nullptr);
  // setlocale() returns null and changes nothing when the locale is not installed, so there is
  // nothing to restore when the test is skipped.
  if (!setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale installed";
  // Opened after the locale is set, so the first label is already made under it. Plain number
  // formatting would give "0,7" here.
  open();
  EXPECT_EQ(labelStartingWith("Temperature: "), "Temperature: 0.7");
  slider("Temperature").set_value(1.26);
  EXPECT_EQ(labelStartingWith("Temperature: "), "Temperature: 1.3");
  // The locale belongs to the whole process and would carry over into the tests that run later.
  setlocale(LC_NUMERIC, previous.c_str());
}

TEST_F(SettingsScreenTest, ASaveThatFailsSaysSo) {
  if (!g_getenv("PLOTLOOM_PRIVATE_DESKTOP"))
    GTEST_SKIP() << "saving writes to the keyring: private test desktop only";
  // The preferences folder cannot be made: a file stands where it belongs.
  const fs::path folder = fs::path(PreferencesStore::path()).parent_path();
  // The folder itself goes and its parent is made, so that a plain file can be created under the
  // folder's name.
  fs::remove_all(folder);
  fs::create_directories(folder.parent_path());
  { std::ofstream blocker(folder); }
  auto& screen = open();
  // Keeps what the failing save writes to stderr out of the test's output.
  testing::internal::CaptureStderr();
  runUntilDone(screen._saveSettings());
  testing::internal::GetCapturedStderr();
  // A failed write does not undo the save in memory: the message says the settings are in use, and
  // the reason follows the prefix.
  EXPECT_TRUE(_messages->text().starts_with("The settings are in use but could not be saved: ")) << _messages->text();
  // Removes the blocking file so that later tests can create the folder again.
  fs::remove(folder);
}

TEST_F(SettingsScreenTest, PageSettingsApplyAtOnceAndAreKeptForTheNextStart) {
  auto& screen = open();
  int changes = 0;
  _services.page.signalChanged().connect([&] { ++changes; });
  EXPECT_EQ(labelStartingWith("Line length: "), "Line length: 70 characters");
  // Both installed dictionaries are offered; the one in force is shown.
  auto* language = findByAccessibleName<Gtk::ComboBoxText>(screen, "Spelling language");
  ASSERT_NE(language, nullptr);
  std::vector<std::string> offered;
  // Column 1 of a ComboBoxText's model holds the ids. Returning false makes foreach_iter go on to
  // the next row.
  language->get_model()->foreach_iter([&](const Gtk::TreeIter& row) {
    Glib::ustring id;
    row->get_value(1, id);
    offered.push_back(id);
    return false;
  });
  EXPECT_NE(std::find(offered.begin(), offered.end(), "de_DE"), offered.end());
  EXPECT_NE(std::find(offered.begin(), offered.end(), "en_US"), offered.end());

  // The three values show the rounding of each slider: 58.4 becomes 58 characters, 2.04 becomes a
  // spacing of 2.0, and 30 is already on a step.
  slider("Line length").set_value(58.4);
  slider("Line spacing").set_value(2.04);
  slider("Paragraph spacing").set_value(30);
  language->set_active_id("de_DE");
  findByAccessibleName<Gtk::Switch>(screen, "Check spelling")->set_active(false);
  EXPECT_EQ(labelStartingWith("Line length: "), "Line length: 58 characters");
  EXPECT_EQ(labelStartingWith("Line spacing: "), "Line spacing: 2.0");
  const PageSettings expected("Serif 13", 58, 2.0, 30, false, "de_DE");
  EXPECT_EQ(_services.page.settings(), expected) << "in force without a save button";
  // Five controls were changed, three sliders, the language and the switch, and each is announced
  // once. A control that signalled for the raw and again for the rounded value would make the
  // count higher.
  EXPECT_EQ(changes, 5);
  EXPECT_FALSE(language->get_sensitive()) << "no language to choose while checking is off";

  // Written with the preferences, not with any novel; read by the next start.
  ASSERT_TRUE(waitFor([&] { return readFile(PreferencesStore::path()).find("spell-checking=false") != std::string::npos; }));
  // Comes after the wait for the file, because the new services know nothing but what was written.
  // The load that follows must bring back the same settings.
  restart();
  runUntilDone(_services.page.load());
  EXPECT_EQ(_services.page.settings(), expected);
}

TEST_F(SettingsScreenTest, BackupSettingsShowTheDefaultsAndAreKept) {
  auto& screen = open();
  auto* keepLast = findByAccessibleName<Gtk::SpinButton>(screen, "Latest backups kept");
  auto* keepDays = findByAccessibleName<Gtk::SpinButton>(screen, "Days with one backup kept");
  auto* folder = findByAccessibleName<Gtk::FileChooserButton>(screen, "Backups folder");
  ASSERT_TRUE(keepLast && keepDays && folder);
  // These values arrive separately from the settings that isLoading() covers, so they are waited
  // for. Changing a control before then could be overwritten by the loaded value.
  ASSERT_TRUE(waitFor([&] { return keepLast->get_value_as_int() == 10 && keepDays->get_value_as_int() == 30; }));
  ASSERT_TRUE(waitFor([&] { return folder->get_filename() == BackupService::defaultRoot(); }));
  keepLast->set_value(4);
  keepDays->set_value(12);
  // Both numbers are waited for together, since each change is written in the background after its
  // own control moved.
  ASSERT_TRUE(waitFor([&] {
    auto text = readFile(PreferencesStore::path());
    return text.find("backups-keep-last=4") != std::string::npos &&
           text.find("backups-keep-days=12") != std::string::npos;
  }));
  // The default folder is kept as none, so that it follows the data directory.
  EXPECT_NE(readFile(PreferencesStore::path()).find("backups-folder=\n"), std::string::npos);
  // Reads through a new store, so the numbers come from the file and not from the open screen.
  auto read = runUntilDone(BackupService::fromPreferences(PreferencesStore()));
  EXPECT_EQ(read.policy().keepLast, 4);
  EXPECT_EQ(read.policy().keepDays, 12);
}

TEST_F(SettingsScreenTest, StreamAnswersIsShownSavedAndReadBack) {
  if (!g_getenv("PLOTLOOM_PRIVATE_DESKTOP"))
    GTEST_SKIP() << "saving writes to the keyring: private test desktop only";
  auto& screen = open();
  auto* stream = findByAccessibleName<Gtk::Switch>(screen, "Stream answers");
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(stream->get_mapped());
  EXPECT_TRUE(stream->get_active()) << "on in a fresh profile";
  stream->set_active(false);
  EXPECT_FALSE(screen.workingCopy()->streamAnswers);
  EXPECT_TRUE(_services.completion.settings().streamAnswers) << "nothing takes effect before saving";

  runUntilDone(screen._saveSettings());
  EXPECT_FALSE(_services.completion.settings().streamAnswers);
  // The AI settings are one JSON text inside the key file, which is why a JSON fragment is
  // searched for here and a key=value line for the page settings.
  EXPECT_NE(readFile(PreferencesStore::path()).find(R"("streamAnswers":false)"), std::string::npos);
  // The window is closed before the services are replaced. The screen opened next can know the
  // choice only from the file.
  _window.reset();
  restart();
  EXPECT_FALSE(findByAccessibleName<Gtk::Switch>(open(), "Stream answers")->get_active()) << "read back";
}

// "Suggest", the pause and "Use story notes" wait for Save like the rest of the section; only
// when asked, there is no pause to set.
TEST_F(SettingsScreenTest, SuggestingAndStoryNotesAreShownSavedAndReadBack) {
  if (!g_getenv("PLOTLOOM_PRIVATE_DESKTOP"))
    GTEST_SKIP() << "saving writes to the keyring: private test desktop only";
  auto& screen = open();
  auto* suggest = findByAccessibleName<Gtk::ComboBoxText>(screen, "Suggest");
  auto* notes = findByAccessibleName<Gtk::Switch>(screen, "Use story notes");
  ASSERT_TRUE(suggest && notes);
  EXPECT_TRUE(suggest->get_mapped() && notes->get_mapped());
  // Switched there, back and there again, to show that the pause slider follows the choice in both
  // directions.
  suggest->set_active_id("onlyWhenAsked");
  EXPECT_FALSE(slider("Pause before suggesting").is_sensitive());
  suggest->set_active_id("afterPause");
  EXPECT_TRUE(slider("Pause before suggesting").is_sensitive());
  suggest->set_active_id("onlyWhenAsked");
  // Setting the value from code works although the slider is insensitive. The pause is kept for
  // when suggesting after a pause is chosen again.
  slider("Pause before suggesting").set_value(800);
  notes->set_active(false);
  // A reference into the open screen, valid until the window is reset below.
  const AISettings& copy = *screen.workingCopy();
  EXPECT_EQ(std::tuple(copy.suggest, copy.pauseMs, copy.useStoryNotes),
            std::tuple(AISettings::Suggest::kOnlyWhenAsked, int64_t{800}, false));
  EXPECT_TRUE(_services.completion.settings().useStoryNotes) << "nothing takes effect before saving";

  runUntilDone(screen._saveSettings());
  const AISettings& now = _services.completion.settings();
  EXPECT_EQ(std::tuple(now.suggest, now.pauseMs, now.useStoryNotes),
            std::tuple(AISettings::Suggest::kOnlyWhenAsked, int64_t{800}, false));
  // Looks for the three entries side by side, so it also fixes the order in which they are
  // written.
  EXPECT_NE(readFile(PreferencesStore::path()).find(R"("useStoryNotes":false,"suggest":"onlyWhenAsked","pauseMs":800)"),
            std::string::npos);
  _window.reset();
  restart();
  auto& again = open();
  EXPECT_EQ(findByAccessibleName<Gtk::ComboBoxText>(again, "Suggest")->get_active_text(), "Only when asked");
  EXPECT_EQ(labelStartingWith("Pause before suggesting: "), "Pause before suggesting: 800 ms");
  EXPECT_FALSE(slider("Pause before suggesting").is_sensitive());
  EXPECT_FALSE(findByAccessibleName<Gtk::Switch>(again, "Use story notes")->get_active());
}

// An endpoint that answers a request to stream with one JSON body: the test succeeds, says that
// the endpoint does not stream and offers to turn streaming off, which waits for Save like any
// other change here.
TEST_F(SettingsScreenTest, AnEndpointThatDoesNotStreamIsNamedAndStreamingCanBeTurnedOff) {
  HttpTestServer server;
  server.answerWith({200, "application/json", kWord});
  auto& screen = open();
  // The note and the button exist from the start and are merely hidden, so their pointers are
  // taken once and their mapped state is followed through the test.
  auto notes = findAll<Gtk::Label>(
      screen, [](Gtk::Label& label) { return label.get_text() == "This endpoint does not stream its answers."; });
  auto buttons = findAll<Gtk::Button>(screen, [](Gtk::Button& button) { return button.get_label() == "Turn Off Streaming"; });
  ASSERT_EQ(notes.size(), 1u);
  ASSERT_EQ(buttons.size(), 1u);
  Gtk::Label* note = notes.front();
  Gtk::Button* turnOff = buttons.front();
  EXPECT_FALSE(note->get_mapped()) << "nothing to say before a test";

  field("API URL").set_text(server.baseUrl());
  runUntilDone(screen._testConnection());
  EXPECT_EQ(screen.testResult(), std::optional<std::string>("Connection successful!"));
  // The request did ask for a stream and the server answered with one JSON body. That combination
  // is what makes the screen offer to turn streaming off.
  EXPECT_NE(server.requests().back().body.find(R"("stream":true)"), std::string::npos);
  EXPECT_TRUE(screen.offersToTurnOffStreaming());
  EXPECT_TRUE(waitFor([&] { return note->get_mapped() && turnOff->get_mapped(); }));

  // The button changes the working copy and the switch together and withdraws the offer. The
  // settings in force stay as they were until a save.
  turnOff->clicked();
  EXPECT_FALSE(screen.workingCopy()->streamAnswers);
  EXPECT_FALSE(findByAccessibleName<Gtk::Switch>(screen, "Stream answers")->get_active());
  EXPECT_FALSE(screen.offersToTurnOffStreaming());
  EXPECT_TRUE(waitFor([&] { return !note->get_mapped(); }));
  EXPECT_TRUE(_services.completion.settings().streamAnswers) << "in force only once saved";

  // Tested without streaming, or against an endpoint that streams, there is nothing to offer.
  runUntilDone(screen._testConnection());
  // The test uses the unsaved working copy: streaming was turned off there and not saved, and the
  // request already says false.
  EXPECT_NE(server.requests().back().body.find(R"("stream":false)"), std::string::npos);
  EXPECT_FALSE(screen.offersToTurnOffStreaming());
  findByAccessibleName<Gtk::Switch>(screen, "Stream answers")->set_active(true);
  // Streaming is on again and the server now sends an event stream. The single event, ended by a
  // blank line, is enough for success, and there is nothing to offer.
  HttpTestServer::Answer streamed{200, "text/event-stream", ""};
  streamed.pieces = {"data: {\"choices\":[{\"delta\":{\"content\":\"Maybe \"}}]}\n\n"};
  server.answerWith(streamed);
  runUntilDone(screen._testConnection());
  EXPECT_EQ(screen.testResult(), std::optional<std::string>("Connection successful!"));
  EXPECT_FALSE(screen.offersToTurnOffStreaming());
}

// In a short window the result box lies below the edge; a new result is scrolled into view.
TEST_F(SettingsScreenTest, ANewTestResultIsScrolledIntoView) {
  HttpTestServer server;
  server.answerWith({200, "application/json", kWord});
  auto& screen = open();
  // 420 pixels is too low for the whole page, so the result starts out below the visible part.
  _window->resize(900, 420);
  settle(100ms);
  field("API URL").set_text(server.baseUrl());
  runUntilDone(screen._testConnection());
  auto* scroller = findAll<Gtk::ScrolledWindow>(screen).front();
  // True when exactly one label has this text, is mapped, and lies within the scroller from top to
  // bottom. The position is measured against the scroller, so a label above the view has a
  // negative y.
  auto shown = [&](const std::string& text) {
    auto labels = findAll<Gtk::Label>(screen, [&](Gtk::Label& label) { return label.get_text() == text; });
    int x = 0, y = 0;
    return labels.size() == 1u && labels[0]->get_mapped() &&
           labels[0]->translate_coordinates(*scroller, 0, 0, x, y) && y >= 0 &&
           y + labels[0]->get_allocated_height() <= scroller->get_allocated_height();
  };
  // Scrolling waits for the new label to be laid out, hence the wait. The second check needs none,
  // because the offer must come into view in the same move.
  EXPECT_TRUE(waitFor([&] { return shown("Connection successful!"); }, 5s));
  EXPECT_TRUE(shown("This endpoint does not stream its answers.")) << "the offer under it too";
}

// Scrolling the page with the wheel over a control the writer has not chosen scrolls on past it,
// and no setting changes; a control with the keyboard takes the wheel.
TEST_F(SettingsScreenTest, TheWheelScrollsThePagePastEveryControlWithoutTheKeyboard) {
  if (!havePointerTool()) GTEST_SKIP() << "no xdotool";
  auto& screen = open();
  auto* folder = findByAccessibleName<Gtk::FileChooserButton>(screen, "Backups folder");
  auto* keepLast = findByAccessibleName<Gtk::SpinButton>(screen, "Latest backups kept");
  ASSERT_TRUE(folder && keepLast);
  // The folder and the backup numbers load late. Without this wait, their arrival could look like
  // a change made by the wheel.
  ASSERT_TRUE(waitFor([&] {
    return folder->get_filename() == BackupService::defaultRoot() && keepLast->get_value_as_int() == 10;
  }));
  _window->resize(900, 420);
  auto* scroller = findAll<Gtk::ScrolledWindow>(screen).front();
  ASSERT_TRUE(waitFor([&] { return scroller->get_allocated_height() < 420; }));
  auto adjustment = scroller->get_vadjustment();
  // GTK puts a viewport between the scroller and a child that cannot scroll by itself, so the page
  // is the child's child. Positions within it are on the same scale as the scroll adjustment.
  Gtk::Widget& content = *dynamic_cast<Gtk::Bin&>(*scroller->get_child()).get_child();
  int changes = 0;
  _services.page.signalChanged().connect([&] { ++changes; });

  // All the wheel could change: the settings and what every control shows.
  auto state = [&] {
    std::vector<double> values;
    for (auto* scale : findAll<Gtk::Scale>(screen)) values.push_back(scale->get_value());
    for (auto* spin : findAll<Gtk::SpinButton>(screen)) values.push_back(spin->get_value());
    std::string language =
        findByAccessibleName<Gtk::ComboBoxText>(screen, "Spelling language")->get_active_id() +
        findByAccessibleName<Gtk::ComboBoxText>(screen, "Suggest")->get_active_id();
    return std::make_tuple(values, language, folder->get_filename(), *screen.workingCopy(),
                           _services.page.settings());
  };
  struct Case {
    const char* control;
    bool focused;
  };
  // "Paragraph spacing" comes twice, first without the keyboard and last with it: the same control
  // must let the wheel pass in one case and take it in the other.
  for (auto c :
       {Case{"Pause before suggesting", false}, Case{"Suggest", false}, Case{"Temperature", false},
        Case{"Max Tokens", false}, Case{"Line length", false},
        Case{"Line spacing", false}, Case{"Paragraph spacing", false}, Case{"Spelling language", false},
        Case{"Backups folder", false}, Case{"Latest backups kept", false},
        Case{"Days with one backup kept", false}, Case{"Paragraph spacing", true}}) {
    SCOPED_TRACE(std::string(c.control) + (c.focused ? ", focused" : ""));
    auto* control = findByAccessibleName(screen, c.control);
    ASSERT_NE(control, nullptr);
    // Without focus on the control, the keyboard is put in the URL field, so that no control
    // tested keeps it from the round before.
    if (c.focused)
      control->grab_focus();
    else
      field("API URL").grab_focus();
    // The control in the middle of what the page shows, the pointer on it.
    int x = 0, y = 0;
    ASSERT_TRUE(control->translate_coordinates(content, 0, 0, x, y));
    // The furthest the page can scroll: the adjustment's upper end less the height of one view.
    const double bottom = adjustment->get_upper() - adjustment->get_page_size();
    // Centres the control. One that is 40 high at 900 in a view of 400 asks for 900 + 20 - 200 =
    // 720. Near the top or the bottom of the page the result is held within the range.
    adjustment->set_value(
        std::clamp(y + control->get_allocated_height() / 2.0 - adjustment->get_page_size() / 2,
                   adjustment->get_lower(), bottom));
    pointTo(*control, control->get_allocated_width() / 2, control->get_allocated_height() / 2);
    const double shownFrom = adjustment->get_value();
    const auto before = state();
    const int changesBefore = changes;
    // Button 5 is the wheel turned down and button 4 up. At the bottom of the page down could not
    // scroll, so the wheel is turned up there.
    xdotool(shownFrom < bottom - 1 ? "click 5" : "click 4");
    // Waits for either effect, the page moving or a value changing, and leaves it to the checks
    // below to say which was right.
    ASSERT_TRUE(waitFor([&] { return adjustment->get_value() != shownFrom || state() != before; }, 20s))
        << "the wheel did nothing";
    if (c.focused) {
      EXPECT_NE(state(), before) << "the chosen control takes the wheel";
      EXPECT_EQ(adjustment->get_value(), shownFrom);
    } else {
      EXPECT_TRUE(state() == before) << "the wheel changed a setting";
      EXPECT_EQ(changes, changesBefore);
      EXPECT_NE(adjustment->get_value(), shownFrom) << "the page did not scroll";
    }
  }
}

namespace {

// The settings shown over an open novel in the application's window, left as a writer leaves
// them: Back, Escape, or the window closing.
class LeavingSettingsTest : public testing::Test {
 protected:
  // The title of the question's window, by which the tests find it, or make sure that it was not
  // shown.
  static constexpr const char* kQuestion = "Save Changes to the AI Settings?";

  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
    if (!g_getenv("PLOTLOOM_PRIVATE_DESKTOP"))
      GTEST_SKIP() << "saving writes to the keyring: private test desktop only";
    // The tests create real novels, and these go into the fixture's temporary directory.
    setDocumentsDirectory(_root / "Documents");
  }
  void TearDown() override {
    _window.reset();
    std::error_code ignored;
    fs::remove(PreferencesStore::path(), ignored);
  }

  // A fresh start with nothing stored: the novel open and the settings over it.
  SettingsScreen& open() {
    // The application in the window uses the services, so it goes before they are replaced.
    _window.reset();
    std::error_code ignored;
    fs::remove(PreferencesStore::path(), ignored);
    _services = Services();
    // The number makes the name new each time: a test may open several novels in the same
    // documents directory.
    auto project = runUntilDone(_services.projects.createProject("Novel " + std::to_string(++_novels)));
    runUntilDone(_services.projects.createChapter(project, "One"));  // a page to write on
    _window = std::make_unique<Gtk::Window>();
    _window->set_default_size(1000, 800);
    // Reset before the signal is connected, since hiding an earlier window had set it. From here
    // on it tells whether this window was closed.
    _gone = false;
    _window->signal_hide().connect([this] { _gone = true; });
    _app = Gtk::manage(new PlotloomApp(_services));
    _window->add(*_app);
    _window->show_all();
    // Replaces the first route instead of adding one, so the novel is the only screen below the
    // settings. left() counts on that.
    _app->replace("/editor", project);
    _main = dynamic_cast<MainScreen*>(_app->currentScreen());
    EXPECT_TRUE(_main && _main->editor());
    return showSettings();
  }
  // Also used alone, to show the settings again over the same novel without a fresh start.
  SettingsScreen& showSettings() {
    _app->push("/settings");
    auto* settings = dynamic_cast<SettingsScreen*>(_app->currentScreen());
    EXPECT_TRUE(waitFor([&] { return !settings->isLoading() && settings->get_mapped(); }));
    // Once the novel's screen has gone from view, the keyboard is on this one.
    EXPECT_TRUE(waitFor([&] { return !_main->get_mapped(); }));
    Gtk::Widget* focus = _window->get_focus();
    EXPECT_TRUE(focus && focus->is_ancestor(*settings)) << "the keyboard stayed on the hidden screen";
    return *settings;
  }

  static Gtk::Entry& field(SettingsScreen& screen, const std::string& name) {
    return *findByAccessibleName<Gtk::Entry>(screen, name);
  }
  // "Back" clicks the button; any other word sends Escape to the window, wherever its keyboard
  // focus is.
  void leaveBy(SettingsScreen& screen, const std::string& how) {
    if (how == "Back")
      findByAccessibleName<Gtk::Button>(screen, "Back")->clicked();
    else
      sendKey(*_window, GDK_KEY_Escape);
  }
  // A close request as the window manager sends it, through GDK's queue.
  void closeWindow() {
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    // gdk_event_free() drops a reference to the event's window, so the event is given one of its
    // own.
    event->any.window = GDK_WINDOW(g_object_ref(_window->get_window()->gobj()));
    // Puts a copy in the queue, which is why the original can be freed straight after. The close
    // is handled when the main loop next runs, not within this call.
    gdk_event_put(event);
    gdk_event_free(event);
  }
  // The question once it is on screen (not `previous`, answered already).
  static Gtk::Dialog* question(Gtk::Window* previous = nullptr) {
    // When one question replaces another, both carry the same title. Passing the old one as
    // previous makes the wait go on until a different dialog is up.
    bool shown = waitFor([&] {
      auto* dialog = findWindow(kQuestion);
      return dialog && dialog != previous && dialog->get_mapped();
    });
    return shown ? dynamic_cast<Gtk::Dialog*>(findWindow(kQuestion)) : nullptr;
  }
  // Gives null unless exactly one button has the label, so a doubled button fails the test too.
  static Gtk::Button* answer(Gtk::Dialog& dialog, const std::string& label) {
    auto found =
        findAll<Gtk::Button>(dialog, [&](Gtk::Button& button) { return button.get_label() == label; });
    return found.size() == 1 ? found.front() : nullptr;
  }
  // One route left, and it is the same novel screen as before and not one newly made.
  bool left() const { return _app->routeCount() == 1 && _app->currentScreen() == _main; }
  static bool stored(const std::string& text) {
    return readFile(PreferencesStore::path()).find(text) != std::string::npos;
  }

  TempDir _root;
  Services _services;
  std::unique_ptr<Gtk::Window> _window;
  // Like _main, owned by widgets inside the window, and valid until the window is reset.
  PlotloomApp* _app = nullptr;
  MainScreen* _main = nullptr;
  bool _gone = false;
  int _novels = 0;
};

}  // namespace

TEST_F(LeavingSettingsTest, NothingChangedInTheAISectionLeavesWithoutAQuestion) {
  struct Case {
    const char* leaveBy;
    const char* change;
  };
  // What counts is the difference from the saved settings, not whether something was touched.
  // Typing back the old value or adding spaces that are trimmed leaves none, and page and backup
  // settings are kept at once, so nothing waits for a save.
  for (auto c : {Case{"Back", "nothing"}, Case{"Escape", "nothing"}, Case{"Escape", "typed and typed back"},
                 Case{"Back", "spaces around the saved model"}, Case{"Back", "the page and backups"}}) {
    SCOPED_TRACE(std::string(c.leaveBy) + " after " + c.change);
    auto& screen = open();
    const std::string change = c.change;
    if (change == "typed and typed back") {
      field(screen, "API URL").set_text("http://127.0.0.1:9");
      field(screen, "API URL").set_text("");
      // 1.5 is a real change and 0.7 the default, so the slider ends where it began.
      findByAccessibleName<Gtk::Scale>(screen, "Temperature")->set_value(1.5);
      findByAccessibleName<Gtk::Scale>(screen, "Temperature")->set_value(0.7);
    } else if (change == "spaces around the saved model") {
      field(screen, "Model").set_text(" " + field(screen, "Model").get_text() + "\t");
    } else if (change == "the page and backups") {
      findByAccessibleName<Gtk::Scale>(screen, "Paragraph spacing")->set_value(30);
      findByAccessibleName<Gtk::SpinButton>(screen, "Latest backups kept")->set_value(4);
    }
    // Puts the keyboard in a text field, so that Escape is also tried from inside an entry.
    if (change != "nothing") field(screen, "API Key").grab_focus();
    leaveBy(screen, c.leaveBy);
    EXPECT_TRUE(waitFor([&] { return left(); }, 10s)) << "the screen stayed";
    EXPECT_EQ(findWindow(kQuestion), nullptr) << "asked with nothing to save";
  }
}

TEST_F(LeavingSettingsTest, LeavingWithTypedChangesAsksAndEachAnswerDoesWhatItSays) {
  HttpTestServer server;
  server.answerWith({200, "application/json", kWord});
  const std::string url = server.baseUrl() + "/v1";
  const fs::path preferencesFolder = fs::path(PreferencesStore::path()).parent_path();
  struct Case {
    const char* leaveBy;
    const char* answer;
    bool storeFails;
    bool leaves;
  };
  // The cases cover each answer, and "Save" also with a store that fails. That one does not leave,
  // because leaving would lose what could not be written.
  for (auto c : {Case{"Back", "Save", false, true}, Case{"Escape", "Save", false, true},
                 Case{"Back", "Discard", false, true}, Case{"Escape", "Cancel", false, false},
                 Case{"Back", "Cancel", false, false}, Case{"Back", "Save", true, false}}) {
    SCOPED_TRACE(std::string(c.leaveBy) + ", then " + c.answer + (c.storeFails ? " failing" : ""));
    auto& screen = open();
    field(screen, "API URL").set_text(" " + url + " ");
    field(screen, "Model").set_text("my-model");
    field(screen, "API Key").set_text("key-123");
    // A successful connection test is not a save, so the question must still come.
    runUntilDone(screen._testConnection());
    EXPECT_EQ(screen.testResult(), std::optional<std::string>("Connection successful!"));
    if (c.storeFails) {
      // The preferences folder cannot be made: a file stands where it belongs.
      fs::remove_all(preferencesFolder);
      std::ofstream blocker(preferencesFolder);
    }
    field(screen, "API Key").grab_focus();
    leaveBy(screen, c.leaveBy);

    Gtk::Dialog* dialog = question();
    ASSERT_NE(dialog, nullptr) << "no question";
    EXPECT_EQ(_app->currentScreen(), &screen) << "left before the answer";
    for (const char* label : {"Save", "Discard", "Cancel"})
      EXPECT_NE(answer(*dialog, label), nullptr) << label;
    // With the keyboard on "Cancel", a stray Enter neither saves nor throws anything away.
    EXPECT_EQ(dialog->get_focus(), answer(*dialog, "Cancel")) << "opens on Cancel";
    // Captured from the answer until the outcome is known, since the failing save may write to
    // stderr.
    testing::internal::CaptureStderr();
    answer(*dialog, c.answer)->clicked();
    if (c.leaves) {
      EXPECT_TRUE(waitFor([&] { return left(); })) << "the screen stayed";
    } else {
      // The screen stays in this case, so there is no change of screen to wait for. The end of the
      // asking shows that the answer has been dealt with.
      ASSERT_TRUE(waitFor([&] { return !screen.isAskingToLeave(); }));
      EXPECT_EQ(_app->currentScreen(), &screen);
      EXPECT_EQ(field(screen, "API URL").get_text(), " " + url + " ") << "the typed values are kept";
      EXPECT_EQ(field(screen, "API Key").get_text(), "key-123");
      Gtk::Widget* focus = _window->get_focus();
      EXPECT_TRUE(focus && focus->is_ancestor(screen)) << "the keyboard left the screen";
    }
    testing::internal::GetCapturedStderr();
    const bool saved = std::string(c.answer) == "Save" && !c.storeFails;
    // Checked for every case: the URL is in the file after a "Save" that worked, and not after
    // "Discard", "Cancel" or a failed store.
    EXPECT_EQ(stored(url), saved);
    if (saved) {
      EXPECT_EQ(_app->messages().text(), "Settings saved");
      EXPECT_EQ(_services.completion.settings().apiUrl, url);
      // Shown again, as saved: nothing to ask.
      auto& again = showSettings();
      EXPECT_EQ(field(again, "API URL").get_text(), url);
      leaveBy(again, "Back");
      EXPECT_TRUE(waitFor([&] { return left(); }, 10s));
      EXPECT_EQ(findWindow(kQuestion), nullptr);
    } else if (!c.leaves) {
      if (c.storeFails) {
        EXPECT_TRUE(_app->messages().text().starts_with("The settings are in use but could not be saved: "))
            << _app->messages().text();
        // Removes the file standing in the folder's place before the screen is left, so the folder
        // can be created again.
        fs::remove(preferencesFolder);
      }
      // Still not saved: asked again, and "Discard" leaves.
      leaveBy(screen, "Back");
      Gtk::Dialog* again = question();
      ASSERT_NE(again, nullptr) << "not asked again";
      answer(*again, "Discard")->clicked();
      EXPECT_TRUE(waitFor([&] { return left(); }));
      EXPECT_FALSE(stored(url));
    }
  }
}

// A change to any control of the AI section counts, not only to what is typed.
TEST_F(LeavingSettingsTest, EachControlOfTheAISectionChangedAloneAsks) {
  // One entry for each control, with the change to make. Each runs on a fresh start, so the
  // question can come from that control alone.
  const std::vector<std::pair<const char*, std::function<void(SettingsScreen&)>>> changes = {
      {"Suggest", [](SettingsScreen& s) { findByAccessibleName<Gtk::ComboBoxText>(s, "Suggest")->set_active_id("onlyWhenAsked"); }},
      {"Pause before suggesting",
       [](SettingsScreen& s) { findByAccessibleName<Gtk::Scale>(s, "Pause before suggesting")->set_value(1500); }},
      {"Use story notes", [](SettingsScreen& s) { findByAccessibleName<Gtk::Switch>(s, "Use story notes")->set_active(false); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    auto& screen = open();
    change(screen);
    field(screen, "API Key").grab_focus();
    leaveBy(screen, "Back");
    Gtk::Dialog* dialog = question();
    ASSERT_NE(dialog, nullptr) << "left without asking";
    answer(*dialog, "Discard")->clicked();
    EXPECT_TRUE(waitFor([&] { return left(); }));
    // Nothing was stored at the start, so the settings in force must still equal the defaults.
    EXPECT_EQ(_services.completion.settings(), AISettings{}) << "discarded, yet in force";
  }
}

TEST_F(LeavingSettingsTest, ClosingTheWindowAsksTooAndACloseDuringTheQuestionAsksAgain) {
  // No connection test runs here. The address is just text to be saved or discarded.
  const std::string url = "http://127.0.0.1:9/v1";
  // Closed with changes: asked first; "Cancel" keeps the window and the screen as they were.
  auto& screen = open();
  field(screen, "API URL").set_text(url);
  closeWindow();
  Gtk::Dialog* dialog = question();
  ASSERT_NE(dialog, nullptr) << "closed without asking";
  answer(*dialog, "Cancel")->clicked();
  // Waits for the answer to be handled before checking that the window stayed, since a close
  // coming late would otherwise be missed.
  ASSERT_TRUE(waitFor([&] { return !screen.isAskingToLeave(); }));
  EXPECT_FALSE(_gone);
  EXPECT_EQ(_app->currentScreen(), &screen);
  EXPECT_EQ(field(screen, "API URL").get_text(), url);

  // Closed while Back's question is open: that one is answered as "Cancel" and the close asks
  // its own; "Discard" closes the window, the settings not saved.
  leaveBy(screen, "Back");
  Gtk::Dialog* back = question();
  ASSERT_NE(back, nullptr);
  closeWindow();
  Gtk::Dialog* closing = question(back);
  ASSERT_NE(closing, nullptr) << "the close did not ask";
  // Counts visible windows with the title. findWindow() gives just one, so it could not show that
  // two questions were open at once.
  auto shownQuestions = [] {
    auto windows = Gtk::Window::list_toplevels();
    return std::count_if(windows.begin(), windows.end(), [](Gtk::Window* window) {
      return window->get_visible() && window->get_title() == kQuestion;
    });
  };
  EXPECT_EQ(shownQuestions(), 1);
  closeWindow();  // a second request while the question is open changes nothing
  answer(*closing, "Discard")->clicked();
  EXPECT_TRUE(waitFor([&] { return _gone; })) << "the window stayed";
  // The settings were discarded in answer to the close, so nothing of the URL may have reached the
  // file.
  EXPECT_FALSE(stored(url));

  // "Save" saves, then closes.
  auto& next = open();
  field(next, "API URL").set_text(url);
  closeWindow();
  dialog = question();
  ASSERT_NE(dialog, nullptr);
  // The window goes after the save, so the URL can be looked for in the file as soon as the window
  // is gone.
  answer(*dialog, "Save")->clicked();
  EXPECT_TRUE(waitFor([&] { return _gone; })) << "the window stayed";
  EXPECT_TRUE(stored(url));
}
