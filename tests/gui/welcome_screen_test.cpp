// The welcome screen and the route table with real widgets under the headless display.
#include "screens/welcome_screen.hpp"
#include "screens/welcome_screen_private.hpp"
#include "../unit/test_support.hpp"
#include "app/plotloom_app.hpp"
#include "core/gio.hpp"
#include "gui_support.hpp"
#include "screens/main_screen.hpp"
#include "screens/settings_screen.hpp"
#include "services/backup_service.hpp"
#include "services/project_service.hpp"
#include "services/services.hpp"
#include "widgets/dialogs.hpp"
#include "widgets/editor_widget.hpp"
#include "widgets/lazy_menu_button.hpp"
#include "widgets/shortcuts.hpp"
#include "widgets/story_notes_panel.hpp"

#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/menuitem.h>

#include <unistd.h>

#include <map>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

// Ages are counted in microseconds, the unit that microsecondsSinceEpoch() uses. A day comes to
// 86,400,000,000, which does not fit in 32 bits, so the LL here and the int64_t constants matter.
constexpr int64_t kMinute = 60LL * 1000000;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kDay = 24 * kHour;

// Each test first puts novels on disk with projectAged(), then calls open(), which builds the
// screen over them. The screen is given the fixture's navigator, message bar and services, so
// TearDown() deletes the window, and the screen with it, while those members still exist.
class WelcomeScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    // A skip returns from here and the test body does not run, but googletest still calls
    // TearDown(). Both pointers are then null, and deleting a null window does nothing.
    if (!initGtk()) GTEST_SKIP() << "no display";
    _messagesHolder = std::make_unique<MessageBar>();
    // This has to come before a project is created or a screen is opened, so that novels are
    // written and looked up under the temporary folder.
    setDocumentsDirectory(_root / "Documents");
  }
  void TearDown() override {
    // A failed ASSERT leaves its test at once, perhaps with the dialog still open. It is hidden
    // before the window under it goes.
    if (auto* dialog = findWindow("Create New Novel")) dialog->hide();
    delete _window;
  }

  // Shows a welcome screen in a window and waits for its recent list to arrive.
  WelcomeScreen& open() {
    _window = new Gtk::Window();
    _window->set_default_size(1000, 700);
    _screen = Gtk::manage(new WelcomeScreen(ScreenContext{_navigator, messages(), _services}));
    // Stands in for the folder chooser. The answer is read from _chosenDirectory when the
    // coroutine runs, not when it is installed, so a test can change it between clicks; nullopt
    // means the user cancelled.
    WelcomeScreenTesting::useDirectoryChooser(*_screen, [this](Gtk::Window*) -> Task<std::optional<std::string>> {
      co_return _chosenDirectory;
    });
    // The message bar lies over the screen as in an overlay, so a test can read messages() while
    // the screen is shown. The overlay and the screen are managed by their containers; the bar
    // belongs to _messagesHolder.
    auto* layers = Gtk::manage(new Gtk::Overlay());
    layers->add(*_screen);
    layers->add_overlay(messages());
    _window->add(*layers);
    _window->show_all();
    // A fixed wait, not a check that the list is there. Tests that depend on rows go on to wait
    // for recentProjects() to reach the expected size.
    settle(300ms);
    return *_screen;
  }

  // Puts a novel on disk that looks last changed `age` microseconds ago, with chapters named C0,
  // C1 and so on. Call it before open() for the novel to be in the list the screen loads.
  std::shared_ptr<NovelProject> projectAged(const std::string& title, int64_t age, int chapters) {
    auto project = runUntilDone(_services.projects.createProject(title));
    for (int i = 0; i < chapters; ++i)
      runUntilDone(_services.projects.createChapter(project, "C" + std::to_string(i)));
    // The date is set after the chapters are made, so nothing their creation writes can replace
    // it. The manifest is then saved directly to bring the old date to disk, where the screen
    // reads it.
    project->lastModified = DateTime::fromMicroseconds(DateTime::now().microsecondsSinceEpoch() - age);
    runUntilDone(_services.projects._saveManifest(project));
    return project;
  }

  // Gives one entry for each row, in list order, holding the texts of its labels: the title first,
  // then the line with chapters and age. An empty result means there are no rows.
  std::vector<std::vector<std::string>> rowTexts() {
    std::vector<std::vector<std::string>> rows;
    for (auto* row : findAll<Gtk::ListBoxRow>(*_screen)) {
      std::vector<std::string> texts;
      for (auto* label : findAll<Gtk::Label>(*row)) texts.push_back(label->get_text());
      rows.push_back(texts);
    }
    return rows;
  }

  Gtk::Button& card(const std::string& name) {
    auto* button = findByAccessibleName<Gtk::Button>(*_screen, name);
    EXPECT_NE(button, nullptr) << name;
    return *button;
  }

  // Declared first and therefore destroyed last, after the services that work on folders inside
  // it.
  TempDir _root;
  Services _services;
  RecordingNavigator _navigator;
  std::unique_ptr<MessageBar> _messagesHolder;  // made once GTK is ready
  MessageBar& messages() { return *_messagesHolder; }
  // Owned by the fixture and deleted in TearDown(); null until open() is called.
  Gtk::Window* _window = nullptr;
  // Owned by the window it is shown in, so it must not be used once the window is deleted.
  // rowTexts() and card() need open() to have set it.
  WelcomeScreen* _screen = nullptr;
  std::optional<std::string> _chosenDirectory;
};

// Matches the whole text exactly and returns the first label found, or null. Hidden labels are
// found too, which the test of the empty folder relies on when it checks that the heading is there
// but not visible.
Gtk::Label* labelWithText(Gtk::Widget& root, const std::string& text) {
  auto found = findAll<Gtk::Label>(root, [&](Gtk::Label& label) { return label.get_text() == text; });
  return found.empty() ? nullptr : found.front();
}

}  // namespace

TEST(ProjectAge, TextsByAge) {
  // One moment serves for both the ages and the formatting. With a second reading of the clock, a
  // case at the edge, such as 59 minutes, could tip over into the next unit.
  const DateTime now = DateTime::now();
  auto ago = [&](int64_t micros) {
    return DateTime::fromMicroseconds(now.microsecondsSinceEpoch() - micros);
  };
  struct Case {
    int64_t age;
    const char* text;
  };
  // Units are whole and rounded down: 90 minutes is "1h ago", and 23 hours 59 minutes is still
  // "23h ago". Days are spans of 24 hours, not calendar days, so 30 and 47 hours both hold one
  // full day and read "Yesterday", while 48 hours reads "2 days ago". A negative age, a date in
  // the future, reads "just now".
  const Case cases[] = {
      {0, "0m ago"},
      {59 * 1000000, "0m ago"},
      {5 * kMinute, "5m ago"},
      {59 * kMinute, "59m ago"},
      {90 * kMinute, "1h ago"},
      {23 * kHour + 59 * kMinute, "23h ago"},
      {30 * kHour, "Yesterday"},
      {47 * kHour, "Yesterday"},
      {2 * kDay, "2 days ago"},
      {3 * kDay, "3 days ago"},
      {6 * kDay + 23 * kHour, "6 days ago"},
      {-5 * kMinute, "just now"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatProjectAge(ago(c.age), now), c.text) << c.age;
  // An old enough project shows its date instead of an age, as day/month/year without leading
  // zeros: 2024-03-05 becomes 5/3/2024.
  auto march = DateTime::parse("2024-03-05T12:00:00.000");
  EXPECT_EQ(formatProjectAge(march, now), "5/3/2024");
  // At 23:30 UTC it is already the 26th in zones east of UTC. The expected 25 shows that the date
  // is not converted to local time first.
  EXPECT_EQ(formatProjectAge(DateTime::parse("2024-11-25T23:30:00Z"), now), "25/11/2024")
      << "UTC date as stored";
}

// The column is at most 800 pixels wide and centred; a window narrower than that it fills.
TEST_F(WelcomeScreenTest, TheColumnIsAtMost800PixelsWideCentredAndFillsANarrowerWindow) {
  auto& screen = open();
  // The column is reached as the direct parent of the list, so putting another container between
  // the two would make this measure the wrong widget.
  Gtk::Widget* column = findByAccessibleName<Gtk::ListBox>(screen, "Recent Projects")->get_parent();
  // The widths cover both sides of the limit. At 1400 the column leaves (1400 - 800) / 2 = 300
  // pixels on each side, at 800 it just fits, and at 700 it takes the full width.
  expectCentredColumn(*_window, screen, *column, 800, {1400, 1000, 850, 800, 700});
}

TEST_F(WelcomeScreenTest, EmptyFolderShowsNoRecentProjects) {
  auto& screen = open();
  EXPECT_NE(labelWithText(screen, "Plotloom"), nullptr);
  EXPECT_NE(labelWithText(screen, "A clean novel writing experience"), nullptr);
  EXPECT_NE(findByAccessibleName<Gtk::Button>(screen, "New Project"), nullptr);
  EXPECT_NE(findByAccessibleName<Gtk::Button>(screen, "Open Project"), nullptr);
  // The heading stays in the widget tree and is only hidden when there is nothing to list, so
  // finding it is not enough and its visibility is checked as well.
  auto* heading = labelWithText(screen, "Recent Projects");
  ASSERT_NE(heading, nullptr);
  EXPECT_FALSE(heading->get_visible());
  EXPECT_TRUE(rowTexts().empty());
}

TEST_F(WelcomeScreenTest, RecentProjectsNewestFirstWithChaptersAndAge) {
  // The novels are created in an order that is neither newest first nor oldest first, so a list
  // that merely kept creation order or reversed it would fail the checks below.
  projectAged("Last Week", 10 * kDay, 3);
  projectAged("Hour and a half", 90 * kMinute, 1);
  projectAged("Three days", 3 * kDay + kHour, 2);
  projectAged("Day and a bit", 30 * kHour, 0);
  auto& screen = open();
  // Waits for the data, then settles once more so that the rows built from it are in place before
  // their labels are read.
  ASSERT_TRUE(waitFor([&] { return screen.recentProjects().size() == 4; }));
  settle();
  EXPECT_TRUE(labelWithText(screen, "Recent Projects")->get_visible());
  auto rows = rowTexts();
  ASSERT_EQ(rows.size(), 4u);
  // The word "chapters" is used for every count, including 1. The age of 90 minutes gives "1h ago"
  // by the same rounding as in the ProjectAge test.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Hour and a half", "1 chapters \u00b7 1h ago"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"Day and a bit", "0 chapters \u00b7 Yesterday"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"Three days", "2 chapters \u00b7 3 days ago"}));
  EXPECT_EQ(rows[3][0], "Last Week");
  // The rest of this text is a calendar date that changes with the day the test runs, so only the
  // fixed beginning is compared.
  EXPECT_TRUE(rows[3][1].starts_with("3 chapters \u00b7 ")) << rows[3][1];

  // Clicking a row reads that novel whole and then replaces the screen with its editor; a
  // second click while it is read opens nothing more.
  auto tiles = findAll<Gtk::ListBoxRow>(screen);
  // Row 2 is "Three days", the only novel here with two chapters, so the chapter count checked
  // below also shows which row was opened. The click on row 1 comes before the event loop has run
  // again, while the first novel is still being read.
  tiles[2]->activate();
  tiles[1]->activate();
  ASSERT_TRUE(waitFor([&] { return !_navigator.calls.empty(); }));
  // Leaves time for a second navigation to arrive. Without it the count of one could pass merely
  // because the second had not happened yet.
  settle();
  ASSERT_EQ(_navigator.calls.size(), 1u);
  EXPECT_EQ(_navigator.calls[0].kind, "replace");
  EXPECT_EQ(_navigator.calls[0].route, "/editor");
  const auto& opened = _navigator.calls[0].argument;
  EXPECT_EQ(opened->id, screen.recentProjects()[2]->id);
  EXPECT_EQ(opened->chapters.size(), 2u);
  EXPECT_EQ(opened->path, screen.recentProjects()[2]->path);
}

TEST_F(WelcomeScreenTest, CreateDialogNeedsTextAndCancelChangesNothing) {
  open();
  card("New Project").clicked();
  ASSERT_TRUE(waitFor([] { return findWindow("Create New Novel") != nullptr; }));
  auto* dialog = dynamic_cast<Gtk::Dialog*>(findWindow("Create New Novel"));
  ASSERT_NE(dialog, nullptr);
  auto* entry = findByAccessibleName<Gtk::Entry>(*dialog, "Novel Title");
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->is_focus()) << "the field has the focus when the dialog opens";
  EXPECT_EQ(entry->get_placeholder_text(), "e.g., My Great Novel");
  auto* create = dialog->get_widget_for_response(Gtk::RESPONSE_OK);
  auto* cancel = dialog->get_widget_for_response(Gtk::RESPONSE_CANCEL);
  ASSERT_NE(create, nullptr);
  ASSERT_NE(cancel, nullptr);
  EXPECT_FALSE(create->is_sensitive()) << "an empty title cannot be confirmed";
  // The title is not trimmed when the dialog decides whether it can be confirmed, so three blanks
  // enable the button while an empty field does not.
  entry->set_text("   ");
  EXPECT_TRUE(create->is_sensitive()) << "blanks are a title as typed";
  dynamic_cast<Gtk::Button*>(cancel)->clicked();
  ASSERT_TRUE(waitFor([] { return findWindow("Create New Novel") == nullptr; }));
  // What must not happen gives no signal to wait for, so the test allows some time for a wrongly
  // started creation to show before it checks that nothing was opened or written.
  settle(200ms);
  EXPECT_TRUE(_navigator.calls.empty());
  EXPECT_FALSE(fs::exists(_root / "Documents/Plotloom/   "));

  // Closing the dialog another way is a Cancel too.
  card("New Project").clicked();
  ASSERT_TRUE(waitFor([] { return findWindow("Create New Novel") != nullptr; }));
  // The dialog is looked up again because the earlier pointer belonged to the one that was
  // cancelled.
  dialog = dynamic_cast<Gtk::Dialog*>(findWindow("Create New Novel"));
  findByAccessibleName<Gtk::Entry>(*dialog, "Novel Title")->set_text("Escaped");
  // GTK sends this response when a dialog is closed with Escape or by the window manager instead
  // of by one of its buttons.
  dialog->response(Gtk::RESPONSE_DELETE_EVENT);
  ASSERT_TRUE(waitFor([] { return findWindow("Create New Novel") == nullptr; }));
  settle(200ms);
  EXPECT_TRUE(_navigator.calls.empty());
}

TEST_F(WelcomeScreenTest, CreateMakesTheProjectAndOpensIt) {
  open();
  card("New Project").clicked();
  ASSERT_TRUE(waitFor([] { return findWindow("Create New Novel") != nullptr; }));
  auto* dialog = dynamic_cast<Gtk::Dialog*>(findWindow("Create New Novel"));
  auto* entry = findByAccessibleName<Gtk::Entry>(*dialog, "Novel Title");
  // The blanks around the title are there on purpose: the project must get " My Novel " exactly as
  // typed, as the check on its title shows.
  entry->set_text(" My Novel ");
  entry->activate();  // Enter confirms no text dialog
  settle(100ms);
  ASSERT_NE(findWindow("Create New Novel"), nullptr) << "Enter confirmed";
  dynamic_cast<Gtk::Button*>(dialog->get_widget_for_response(Gtk::RESPONSE_OK))->clicked();
  ASSERT_TRUE(waitFor([&] { return !_navigator.calls.empty(); }));
  const auto& call = _navigator.calls[0];
  EXPECT_EQ(call.kind, "replace");
  EXPECT_EQ(call.route, "/editor");
  ASSERT_NE(call.argument, nullptr);
  EXPECT_EQ(call.argument->title, " My Novel ");
  EXPECT_TRUE(call.argument->chapters.empty());
  // The .plotloom file is the project's manifest. Its presence shows that the novel was written to
  // disk before the editor was asked for.
  EXPECT_TRUE(fs::exists(call.argument->path + "/.plotloom"));
}

TEST_F(WelcomeScreenTest, OpeningADirectory) {
  auto existing = projectAged("Existing", kHour, 1);
  open();

  // The steps share one screen and run from no answer to a valid one. The navigator must stay
  // empty until the last step, and the message bar keeps what an earlier step put there.
  _chosenDirectory = std::nullopt;  // the chooser was cancelled
  card("Open Project").clicked();
  settle(200ms);
  EXPECT_EQ(messages().text(), "");
  EXPECT_TRUE(_navigator.calls.empty());

  // The root holds the Documents folder but no .plotloom file of its own, so it is a readable
  // folder that is not a project. Novels further down are not searched for.
  _chosenDirectory = _root.path();
  card("Open Project").clicked();
  ASSERT_TRUE(waitFor([&] { return !messages().text().empty(); }));
  EXPECT_EQ(messages().text(), "No Plotloom project found in this directory");

  // A folder with an unreadable manifest is told apart from one with no manifest: it gets another
  // message, with the reason in it.
  fs::create_directories(_root / "broken");
  writeFile(_root / "broken/.plotloom", "{ not a manifest");
  _chosenDirectory = _root / "broken";
  // Capturing starts before the click, because the error is also written to stderr, with the
  // folder's path, while the click is being handled.
  testing::internal::CaptureStderr();
  card("Open Project").clicked();
  // The message of the previous step may still be showing, so waiting for any text would end too
  // early. The wait is for the beginning of the new one.
  ASSERT_TRUE(waitFor([&] { return messages().text().starts_with("Could not read the project"); }));
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages().text().find("not valid JSON"), std::string::npos) << messages().text();
  EXPECT_NE(errors.find(_root / "broken"), std::string::npos) << errors;
  EXPECT_TRUE(_navigator.calls.empty());

  _chosenDirectory = existing->path;
  card("Open Project").clicked();
  ASSERT_TRUE(waitFor([&] { return !_navigator.calls.empty(); }));
  EXPECT_EQ(_navigator.calls[0].route, "/editor");
  EXPECT_EQ(_navigator.calls[0].argument->id, existing->id);
}

TEST(RouteTable, ExactNamesAndFallbacks) {
  if (!initGtk()) GTEST_SKIP() << "no display";
  TempDir root;
  setDocumentsDirectory(root / "Documents");
  RecordingNavigator navigator;
  MessageBar messages;
  Services services;
  ScreenContext context{navigator, messages, services};
  // Exists in memory only. Building a route needs just the object, and root.path() serves as its
  // folder.
  auto project =
      std::make_shared<NovelProject>("id", "Novel", root.path(), std::vector<std::shared_ptr<Chapter>>{});
  struct Case {
    const char* name;
    bool withProject;
    const char* screen;
  };
  // Names are compared exactly, with regard to case and a trailing slash, so "/Settings" and
  // "/editor/" lead to the welcome screen. So does "/editor" without a project, since the main
  // screen has nothing to show then.
  const Case cases[] = {
      {"/", false, "welcome"},          {"/editor", true, "main"},       {"/editor", false, "welcome"},
      {"/settings", false, "settings"}, {"/Settings", false, "welcome"}, {"/editor/", true, "welcome"},
      {"", false, "welcome"},           {"/unknown", true, "welcome"},
  };
  for (const auto& c : cases) {
    Gtk::Widget* screen = PlotloomApp::buildRoute(c.name, c.withProject ? project : nullptr, context);
    std::string kind = dynamic_cast<WelcomeScreen*>(screen)    ? "welcome"
                       : dynamic_cast<SettingsScreen*>(screen) ? "settings"
                       : dynamic_cast<MainScreen*>(screen)     ? "main"
                                                               : "other";
    EXPECT_EQ(kind, c.screen) << '"' << c.name << '"';
    if (auto* main = dynamic_cast<MainScreen*>(screen)) {
      // Compares pointers: the screen must work on the very project it was given, not on a copy
      // whose changes the caller would not see.
      EXPECT_EQ(main->project().get(), project.get());
    }
    // These screens are never put into a container that would destroy them, so each one is
    // destroyed by hand while the navigator, messages and services in its context still exist.
    gtk_widget_destroy(GTK_WIDGET(screen->gobj()));
  }
}

TEST(Navigation, ReplacePushAndPop) {
  if (!initGtk()) GTEST_SKIP() << "no display";
  TempDir root;
  setDocumentsDirectory(root / "Documents");
  auto project =
      std::make_shared<NovelProject>("id", "Novel", root.path(), std::vector<std::shared_ptr<Chapter>>{});
  Gtk::Window window;
  auto* app = Gtk::manage(new PlotloomApp());
  window.add(*app);
  window.show_all();
  EXPECT_NE(dynamic_cast<WelcomeScreen*>(app->currentScreen()), nullptr) << "opens on the welcome screen";

  app->replace("/editor", project);
  auto* main = dynamic_cast<MainScreen*>(app->currentScreen());
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->project().get(), project.get());
  // Replacing swaps the only route, so the count stays at 1. The push below adds a second one and
  // leaves the main screen beneath it.
  EXPECT_EQ(app->routeCount(), 1u) << "no way back to the welcome screen";

  app->push("/settings");
  EXPECT_NE(dynamic_cast<SettingsScreen*>(app->currentScreen()), nullptr);
  EXPECT_EQ(app->routeCount(), 2u);
  settle(400ms);
  auto* back = findByAccessibleName<Gtk::Button>(*app->currentScreen(), "Back");
  ASSERT_NE(back, nullptr);
  back->clicked();
  // The pointer is compared with the one taken before the push, so a main screen built anew would
  // fail here even if it looked the same.
  EXPECT_EQ(app->currentScreen(), main) << "the same main screen, state intact";
  EXPECT_EQ(app->routeCount(), 1u);
  settle(400ms);
}

TEST(Windows, ACloseWhileADialogIsOpenReachesItsWindowWhateverOtherWindowsCameAndWent) {
  if (!initGtk()) GTEST_SKIP() << "no display";
  TempDir root;
  setDocumentsDirectory(root / "Documents");
  Services services;
  Gtk::Window first;
  first.add(*Gtk::manage(new PlotloomApp(services)));
  first.show_all();
  int closeRequests = 0;
  // The final false connects this ahead of GTK's default handler. Returning true ends the handling
  // there, so the window is not closed and can be used for both rounds.
  first.signal_delete_event().connect(
      [&](GdkEventAny*) {
        ++closeRequests;
        return true;  // the window stays for the next round
      },
      false);
  // A close request as the window manager sends it, through GDK's queue and the process's
  // event handler, while a dialog over the window holds the grab.
  auto closeWithDialogOpen = [&] {
    const int before = closeRequests;
    // The task is kept and not waited for, so that the dialog stays open while the close request
    // is sent. Its answer is collected at the end of the round.
    auto asking = Dialogs::askText(&first, TextDialogOptions("New Chapter", "Chapter Title", "", "Create"));
    EXPECT_TRUE(waitFor([] { return findWindow("New Chapter") != nullptr; }));
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    // gdk_event_free() drops a reference to the event's window, so the event needs one of its own.
    // gdk_event_put() queues a copy, which is why the event can be freed right after it.
    event->any.window = GDK_WINDOW(g_object_ref(first.get_window()->gobj()));
    gdk_event_put(event);
    gdk_event_free(event);
    EXPECT_TRUE(waitFor([&] { return closeRequests > before; })) << "the close request was dropped";
    EXPECT_EQ(runUntilDone(std::move(asking)), std::nullopt) << "the dialog is answered as Cancel";
  };

  // The first round runs with two windows open and the second after one of them is gone. Both need
  // the first window's close request to arrive, so closing another window must not take down the
  // event handling they share.
  auto second = std::make_unique<Gtk::Window>();
  second->add(*Gtk::manage(new PlotloomApp(services)));
  second->show_all();
  settle(50ms);
  closeWithDialogOpen();
  second.reset();  // the other window closes
  settle(50ms);
  closeWithDialogOpen();
}

namespace {

// A new novel "Novel" with one chapter "One" (and its first page) in a fresh documents folder.
struct FreshNovel {
  // The documents folder is set before the first project is created, so the novel lands in the
  // temporary root. The root is declared first and so outlives the services and the project.
  FreshNovel() {
    setDocumentsDirectory(root / "Documents");
    project = runUntilDone(services.projects.createProject("Novel"));
    chapter = runUntilDone(services.projects.createChapter(project, "One"));
  }
  TempDir root;
  Services services;
  std::shared_ptr<NovelProject> project;
  std::shared_ptr<Chapter> chapter;
};

}  // namespace

TEST(Windows, WhatThePageShowsWhenTheWindowGoesIsWhatIsSaved) {
  if (!initGtk()) GTEST_SKIP() << "no display";
  FreshNovel novel;
  // The names are bound to the members of `novel` itself, not to copies.
  auto& [root, services, project, chapter] = novel;
  auto window = std::make_unique<Gtk::Window>();  // its widget destroyed by the close
  bool gone = false;
  // Hiding is how the end of the close shows here; the test waits for this flag before it reads
  // the novel back.
  window->signal_hide().connect([&] { gone = true; });
  auto* app = Gtk::manage(new PlotloomApp(services));
  window->add(*app);
  window->show_all();
  app->replace("/editor", project);
  auto* main = dynamic_cast<MainScreen*>(app->currentScreen());
  ASSERT_TRUE(main && main->editor());
  auto* editor = main->editor();
  auto document = editor->document();  // held, to read what it showed last
  std::string shown;
  // The handler holds a plain pointer. A shared one, stored in the document's own signal, would
  // keep the document alive through itself.
  document->signal_changed().connect([&shown, page = document.get()] { shown = page->plainText(); });
  editor->textView().grab_focus();
  // Keys reach the page once its text window is on screen.
  ASSERT_TRUE(waitFor([&] {
    auto& view = editor->textView();
    return view.is_focus() && view.get_mapped() && view.get_window(Gtk::TEXT_WINDOW_TEXT) &&
           view.get_window(Gtk::TEXT_WINDOW_TEXT)->is_viewable();
  }));
  auto typeKey = [&](guint key) {
    auto& view = editor->textView();
    sendKey(view, key, view.get_window(Gtk::TEXT_WINDOW_TEXT)->gobj());
  };
  typeKey(GDK_KEY_a);
  // The document's text ends with a newline even when only one letter was typed, so "a" reads back
  // as "a\n".
  ASSERT_EQ(shown, "a\n");

  // The close asked for; a key comes while the last words are being written.
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(window->get_window()->gobj()));
  // Handles the close at once instead of queueing it, so the key below arrives after the close has
  // begun but before the event loop has run again to finish the saving.
  gtk_main_do_event(event);
  gdk_event_free(event);
  // Whether this key is still accepted is left open. If it is, `shown` changes and the saved text
  // must include it; if not, `shown` stays "a\n". The comparison at the end holds in both cases.
  typeKey(GDK_KEY_b);
  ASSERT_TRUE(waitFor([&] { return gone; }, 30s)) << "the window did not close";
  // Reads the novel again from its folder, because the project in memory could hold words that
  // never reached the disk.
  auto reopened = runUntilDone(services.projects.openProject(project->path));
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->chapters.at(0)->pages.at(0)->content, shown) << "the page showed words that were not saved";
}

TEST(Shortcuts, KeysReachTheWindowsCommandsAndTooltipsShowThem) {
  if (!initGtk()) GTEST_SKIP() << "no display";
  FreshNovel novel;
  auto& [root, services, project, chapter] = novel;
  runUntilDone(services.projects.createPage(project, chapter, "Two"));
  Gtk::Window window;
  window.set_default_size(1280, 720);
  auto* app = Gtk::manage(new PlotloomApp(services));
  window.add(*app);
  window.show_all();
  app->replace("/editor", project);
  auto* main = dynamic_cast<MainScreen*>(app->currentScreen());
  ASSERT_NE(main, nullptr);
  settle(100ms);
  auto* editor = main->editor();
  ASSERT_NE(editor, nullptr);
  auto buffer = editor->buffer();
  buffer->insert_at_cursor("Some words");
  // Selects the first four characters, "Some", so that bold splits the text and the first
  // operation is exactly that word.
  buffer->select_range(buffer->begin(), buffer->get_iter_at_offset(4));
  editor->textView().grab_focus();
  // Keys go to the window rather than to a widget, so each press is also routed by where the focus
  // is, as the checks with the story notes need.
  auto press = [&](guint key, guint state) {
    sendKey(window, key, nullptr, state);
    settle(20ms);
  };

  press(GDK_KEY_b, GDK_CONTROL_MASK);
  EXPECT_EQ(editor->operations()[0], (DocumentOperation{std::string("Some"), {{"bold", true}}})) << "Ctrl+B";
  press(GDK_KEY_z, GDK_CONTROL_MASK);
  // Undo takes back only the bold: the text is one run again, and the words inserted earlier
  // remain.
  EXPECT_EQ(editor->operations()[0], (DocumentOperation{std::string("Some words\n"), {}})) << "Ctrl+Z";
  press(GDK_KEY_Z, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  EXPECT_EQ(editor->operations()[0].attributes.count("bold"), 1u) << "Ctrl+Shift+Z";
  press(GDK_KEY_Page_Down, GDK_CONTROL_MASK);
  EXPECT_EQ(main->selectedPage()->title, "Two") << "Ctrl+Page Down";
  press(GDK_KEY_Page_Up, GDK_CONTROL_MASK);
  EXPECT_EQ(main->selectedPage()->title, "Page 1") << "Ctrl+Page Up";
  EXPECT_EQ(findByAccessibleName<Gtk::ToggleButton>(*editor, "Bold")->get_tooltip_text(), "Bold (Ctrl+B)");

  press(GDK_KEY_I, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  ASSERT_NE(main->storyNotesPanel(), nullptr) << "Ctrl+Shift+I";
  EXPECT_TRUE(main->storyNotesPanel()->get_mapped());
  // A field of the panel keeps the editing keys: the page behind it is not changed.
  auto* field = findAll<Gtk::Entry>(*main->storyNotesPanel()).at(0);
  field->grab_focus();
  // The page is compared as a whole with this snapshot, so any editing key that leaks through from
  // the panel's field shows up.
  const auto before = editor->operations();
  press(GDK_KEY_z, GDK_CONTROL_MASK);
  EXPECT_EQ(editor->operations(), before) << "Ctrl+Z in a field of the story notes";
  press(GDK_KEY_i, GDK_CONTROL_MASK);
  EXPECT_EQ(editor->operations(), before) << "Ctrl+I in a field of the story notes";
  EXPECT_TRUE(field->has_focus());
  editor->textView().grab_focus();
  press(GDK_KEY_I, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  EXPECT_FALSE(main->storyNotesPanel()->get_mapped()) << "Ctrl+Shift+I again";
  EXPECT_TRUE(editor->textView().has_focus()) << "back to the page";

  // The views, with the page's caret kept for coming back.
  buffer->select_range(buffer->get_iter_at_offset(4), buffer->begin());
  press(GDK_KEY_2, GDK_CONTROL_MASK);
  EXPECT_EQ(main->shownView(), "outline") << "Ctrl+2";
  // "Some" is bold at this point, so a Ctrl+B that reached the page would switch it off and the
  // count would drop to 0.
  press(GDK_KEY_b, GDK_CONTROL_MASK);
  EXPECT_EQ(editor->operations()[0].attributes.count("bold"), 1u) << "Ctrl+B reached the page behind the outline";
  press(GDK_KEY_4, GDK_CONTROL_MASK);
  EXPECT_EQ(main->shownView(), "timeline") << "Ctrl+4";
  press(GDK_KEY_3, GDK_CONTROL_MASK);
  EXPECT_EQ(main->shownView(), "corkboard") << "Ctrl+3";
  press(GDK_KEY_1, GDK_CONTROL_MASK);
  EXPECT_EQ(main->shownView(), "write") << "Ctrl+1";
  EXPECT_TRUE(editor->textView().has_focus());
  EXPECT_EQ(buffer->get_insert()->get_iter().get_offset(), 4);
  EXPECT_TRUE(buffer->get_has_selection());

  press(GDK_KEY_question, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  ASSERT_TRUE(waitFor([] { return findWindow("Keyboard Shortcuts") != nullptr; })) << "Ctrl+?";
  // Hidden first so that the next key is meant for the main window again.
  findWindow("Keyboard Shortcuts")->hide();
  press(GDK_KEY_comma, GDK_CONTROL_MASK);
  EXPECT_NE(dynamic_cast<SettingsScreen*>(app->currentScreen()), nullptr) << "Ctrl+,";
}

// One key, one command: a key in two entries of the table would reach only the first.
TEST(Shortcuts, NoTwoCommandsShareAKey) {
  std::map<std::pair<guint, guint>, std::string> taken;
  for (const auto& entry : Shortcuts::all()) {
    for (const char* accelerator : entry.accelerators) {
      guint key = 0;
      GdkModifierType modifiers;
      gtk_accelerator_parse(accelerator, &key, &modifiers);
      // gtk_accelerator_parse() sets the key to 0 when it cannot read the text, so this catches a
      // misspelt accelerator in the table.
      ASSERT_NE(key, 0u) << accelerator;
      // Letters are compared in lower case, so B and b with the same modifiers count as one key,
      // while Ctrl+Z and Ctrl+Shift+Z stay apart by their modifiers. emplace() leaves an existing
      // entry alone, so `at` then points to the command that took the key first and the message
      // can name both.
      auto [at, added] = taken.emplace(std::make_pair(gdk_keyval_to_lower(key), static_cast<guint>(modifiers)), entry.action);
      EXPECT_TRUE(added) << accelerator << " is " << at->second << " and " << entry.action;
    }
  }
}

// A listed novel goes from its row's menu: asked first, its folder moved to the desktop's Trash
// (never deleted for good), its backups kept, and the list without it.
TEST_F(WelcomeScreenTest, ANovelIsMovedToTheTrashFromItsRowAndItsBackupsStay) {
  auto keep = projectAged("Keep Me", kHour, 1);
  auto gone = projectAged("Salt Road", 2 * kHour, 2);
  // The backup is made before the screen opens, so there is exactly one to find after the folder
  // has gone.
  runUntilDone(BackupService().backUp(gone->path));
  auto& screen = open();
  ASSERT_TRUE(waitFor([&] { return screen.recentProjects().size() == 2; }));
  auto* options = findByAccessibleName<LazyMenuButton>(screen, "Options for Salt Road");
  ASSERT_NE(options, nullptr);
  EXPECT_FALSE(options->menuMade());

  // The first round cancels and must leave the folder in place; the second confirms. Going through
  // the menu twice also shows that it still works after a cancel.
  for (auto response : {Gtk::RESPONSE_CANCEL, Gtk::RESPONSE_OK}) {
    // Its menu, made when first opened, has one item: the command, for this novel.
    options->clicked();
    auto& menu = options->menu();
    ASSERT_TRUE(waitFor([&] { return menu.get_mapped(); }));
    auto items = menu.get_children();
    ASSERT_EQ(items.size(), 1u);
    auto* item = dynamic_cast<Gtk::MenuItem*>(items[0]);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->get_label(), "Move to Trash\u2026");
    // The final TRUE closes the menu once the item has been activated, so it does not stay open
    // over the dialog.
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu.gobj()), GTK_WIDGET(item->gobj()), TRUE);
    ASSERT_TRUE(waitFor([&] { return findWindow("Move to Trash?") != nullptr; }));
    auto* dialog = dynamic_cast<Gtk::Dialog*>(findWindow("Move to Trash?"));
    EXPECT_NE(labelWithText(*dialog, "\u201cSalt Road\u201d and everything in its folder go to the Trash. Its backups are "
                                     "kept, so it can also come back from \u201cRestore from Backup\u2026\u201d."),
              nullptr);
    dialog->response(response);
    if (response == Gtk::RESPONSE_CANCEL) {
      ASSERT_TRUE(waitFor([&] { return findWindow("Move to Trash?") == nullptr; }));
      EXPECT_TRUE(fs::exists(gone->path)) << "cancelled, yet gone";
    }
  }
  ASSERT_TRUE(waitFor([&] { return messages().text() == "\u201cSalt Road\u201d is in the Trash"; })) << messages().text();
  EXPECT_FALSE(fs::exists(gone->path));
  EXPECT_TRUE(fs::exists(keep->path));
  // In a Trash the desktop shows, with the note of where it came from.
  const std::string name = fs::path(gone->path).filename();
  // The folder may land in the Trash of the home folder or in a .Trash-<uid> folder at the top of
  // the file system that holds the novel. Where that top lies is not known here, so each parent
  // folder is tried, and the root, where the loop stops, is added last.
  std::vector<fs::path> trashes = {fs::path(g_get_user_data_dir()) / "Trash"};
  for (fs::path at = fs::path(gone->path).parent_path(); !at.empty() && at != at.root_path(); at = at.parent_path())
    trashes.push_back(at / (".Trash-" + std::to_string(getuid())));
  trashes.push_back(fs::path("/") / (".Trash-" + std::to_string(getuid())));
  bool trashed = false;
  for (const auto& trash : trashes) {
    std::error_code error;
    // Most of these folders need not exist. With the error code a missing one just ends its loop
    // instead of throwing. Names are compared by their beginning because a Trash may add to a name
    // that is already taken, and the .plotloom file confirms that the entry is a novel.
    for (fs::directory_iterator it(trash / "files", error), end; !error && it != end; it.increment(error))
      if (it->path().filename().string().starts_with(name) && fs::exists(it->path() / ".plotloom")) trashed = true;
  }
  EXPECT_TRUE(trashed) << "not in any Trash";
  // Backups are looked up by the novel's id, not by its folder, so they can still be listed now
  // that the folder has moved.
  EXPECT_EQ(runUntilDone(BackupService().list(gone->id)).size(), 1u) << "its backups went too";
  ASSERT_TRUE(waitFor([&] { return screen.recentProjects().size() == 1; }));
  EXPECT_EQ(screen.recentProjects()[0]->title, "Keep Me");
}

TEST(Shortcuts, TheApplicationsKeysWorkOnTheWelcomeScreen) {
  if (!initGtk()) GTEST_SKIP() << "no display";
  TempDir root;
  setDocumentsDirectory(root / "Documents");
  Services services;
  auto window = std::make_unique<Gtk::Window>();
  bool closed = false;
  window->signal_hide().connect([&] { closed = true; });
  auto* app = Gtk::manage(new PlotloomApp(services));
  window->add(*app);
  window->show_all();
  auto* welcome = dynamic_cast<WelcomeScreen*>(app->currentScreen());
  ASSERT_NE(welcome, nullptr);
  int chooserAsked = 0;
  WelcomeScreenTesting::useDirectoryChooser(*welcome, [&](Gtk::Window*) -> Task<std::optional<std::string>> {
    ++chooserAsked;
    co_return std::nullopt;
  });
  ASSERT_TRUE(waitFor([&] { return window->get_mapped(); }));

  struct Case {
    const char* keys;
    guint key;
    guint state;
    std::function<bool()> done;
  };
  // The order matters: quitting closes the window, so it has to come last. Each case has its own
  // condition to wait for, since the effects arrive some time after the key.
  const Case cases[] = {
      {"Ctrl+O opens a novel", GDK_KEY_o, GDK_CONTROL_MASK, [&] { return chooserAsked == 1; }},
      {"Ctrl+? lists the shortcuts", GDK_KEY_question, GDK_CONTROL_MASK | GDK_SHIFT_MASK,
       [] { return findWindow("Keyboard Shortcuts") != nullptr; }},
      {"Ctrl+, opens the settings", GDK_KEY_comma, GDK_CONTROL_MASK,
       [&] { return dynamic_cast<SettingsScreen*>(app->currentScreen()) != nullptr; }},
      {"Ctrl+Q quits", GDK_KEY_q, GDK_CONTROL_MASK, [&] { return closed; }},
  };
  for (const auto& c : cases) {
    sendKey(*window, c.key, nullptr, c.state);
    EXPECT_TRUE(waitFor(c.done, 10s)) << c.keys;
    // The shortcuts window is hidden and the settings are popped, so that the next key again
    // starts from the welcome screen.
    if (auto* shortcuts = findWindow("Keyboard Shortcuts")) shortcuts->hide();
    if (app->currentScreen() != welcome && !closed) app->pop();
  }
  // The wait for Ctrl+O ended as soon as the count reached 1. Checking again after the other keys
  // catches a second chooser that opened late.
  EXPECT_EQ(chooserAsked, 1) << "one key, one chooser";
}
