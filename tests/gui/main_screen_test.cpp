// The writing workspace with real widgets: selection rules, title and total, empty states, the
// creation dialogs, and that no word is lost on the way to the disk.
#include "screens/main_screen.hpp"
#include "../unit/http_test_server.hpp"
#include "../unit/odt_reading.hpp"
#include "../unit/test_support.hpp"
#include "core/gio.hpp"
#include "core/text.hpp"
#include "editing/completion_controller.hpp"
#include "editing/name_marker.hpp"
#include "editing/page_document.hpp"
#include "editing/undo_manager.hpp"
#include "gui_support.hpp"
#include "novel/open_novel.hpp"
#include "services/ai_service.hpp"
#include "services/ai_service_private.hpp"
#include "services/backup_service.hpp"
#include "services/export_presets_service.hpp"
#include "services/project_service.hpp"
#include "services/snapshot_store.hpp"
#include "services/story_notes_service.hpp"
#include "services/writing_stats_service.hpp"
#include "widgets/chapter_sidebar.hpp"
#include "widgets/comments_dialog.hpp"
#include "widgets/corkboard_view.hpp"
#include "widgets/editor_widget.hpp"
#include "widgets/novel_search_panel.hpp"
#include "widgets/outline_view.hpp"
#include "widgets/page_sidebar.hpp"
#include "widgets/shortcuts.hpp"
#include "widgets/story_notes_panel.hpp"
#include "widgets/timeline_view.hpp"

#include <zip.h>

#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/textview.h>
#include <gtkmm/togglebutton.h>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

// Fixture that holds one screen in a real GTK window per test. The services, the navigator and the
// message bar live here and reach the screen through ScreenContext, so the window has to be
// destroyed before they are. A test usually calls created() to put a novel on disk and then open()
// to show it. open() fills _project, _window and _screen, and manifestText() and several tests
// depend on _project being set.
class MainScreenTest : public testing::Test {
 protected:
  // Without a display the test body is skipped, but googletest still runs TearDown, where _window
  // is then null and the reset does nothing.
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
    // Redirected before a test body can create a novel, so that the documents folder in force is
    // one inside this test's temporary directory.
    setDocumentsDirectory(_root / "Documents");
    _messages = std::make_unique<MessageBar>();
  }
  // An ASSERT that fails leaves the test body at once and can leave a dialog open, so the dialogs
  // named here are hidden before the window goes. A dialog with another title is left to the test
  // that opened it.
  void TearDown() override {
    for (const char* title : {"New Chapter", "New Page", "Novel Details", "Page Details", "Status Labels",
                              "Move to Chapter"})
      if (auto* dialog = findWindow(title)) dialog->hide();
    // Destroying the window takes the managed overlay and the screen with it, which leaves _screen
    // dangling. The message bar was not made with Gtk::manage, so it still belongs to its
    // unique_ptr and goes later, with the fixture's members.
    _window.reset();
  }

  // Takes the project over, builds window, overlay and screen with the message bar laid on top,
  // and settles for 100 ms so that work the screen starts on opening can run before the test
  // looks. The reference returned holds until _window is reset. A test that must act before the
  // main loop has run cannot use this and builds the window itself.
  MainScreen& open(std::shared_ptr<NovelProject> project) {
    _project = std::move(project);
    _window = std::make_unique<Gtk::Window>();
    _window->set_default_size(1200, 700);
    auto* layers = Gtk::manage(new Gtk::Overlay());
    // Gtk::manage leaves ownership to the container the widget is added to, so neither the overlay
    // nor the screen is deleted by hand.
    _screen = Gtk::manage(new MainScreen(ScreenContext{_navigator, *_messages, _services}, _project));
    layers->add(*_screen);
    layers->add_overlay(*_messages);
    _window->add(*layers);
    _window->show_all();
    settle(100ms);
    return *_screen;
  }

  // Creates the novel and then its chapters one after another through the project service, waiting
  // for each, so they are on record in the order given. The tests rely on every new chapter coming
  // with one empty page titled "Page 1". _project is not set here: open() does that, or the test
  // itself when it needs the path earlier.
  std::shared_ptr<NovelProject> created(const std::vector<std::string>& chapters) {
    auto project = runUntilDone(_services.projects.createProject("Novel"));
    for (const auto& title : chapters) runUntilDone(_services.projects.createChapter(project, title));
    return project;
  }

  // Reads from the path the project has at this moment. After a conflict has moved the novel to a
  // copy, the same call therefore returns the copy's manifest.
  std::string manifestText() { return readFile(_project->path + "/.plotloom"); }

  // Answers the next text dialog with `title` titled `dialogTitle`; nothing to cancel it.
  void answerDialog(const std::string& dialogTitle, std::optional<std::string> text) {
    // The dialog appears some time after the command that asks for it, so it is waited for. The
    // assertions here only leave this function: when one fails, the test is marked failed but its
    // body goes on.
    ASSERT_TRUE(waitFor([&] { return findWindow(dialogTitle) != nullptr; })) << dialogTitle;
    auto* dialog = dynamic_cast<Gtk::Dialog*>(findWindow(dialogTitle));
    auto entries = findAll<Gtk::Entry>(*dialog);
    ASSERT_EQ(entries.size(), 1u);
    auto* create = dialog->get_widget_for_response(Gtk::RESPONSE_OK);
    // No text means Cancel. A string, even one of blanks, is an answer and goes through the OK
    // button.
    if (!text) {
      dynamic_cast<Gtk::Button*>(dialog->get_widget_for_response(Gtk::RESPONSE_CANCEL))->clicked();
      return;
    }
    entries[0]->set_text(*text);
    entries[0]->activate();  // Enter does not confirm these dialogs
    // Gives a dialog that wrongly took Enter as a confirmation the time to close. Without the
    // pause the check below could pass before the close had happened.
    settle(50ms);
    ASSERT_NE(findWindow(dialogTitle), nullptr) << "Enter confirmed";
    dynamic_cast<Gtk::Button*>(create)->clicked();
  }

  // Declared first and so destroyed last: the directory outlasts the services, the window and the
  // project that work in it.
  TempDir _root;
  Services _services;
  RecordingNavigator _navigator;
  // A widget can be constructed only once GTK is initialised, so this is made in SetUp and stays
  // null when there is no display.
  std::unique_ptr<MessageBar> _messages;
  std::unique_ptr<Gtk::Window> _window;
  std::shared_ptr<NovelProject> _project;
  // Not owned: the screen belongs to the widget tree under _window and is gone once that is reset.
  MainScreen* _screen = nullptr;
};

// Runs one of the screen's commands, as its menu, button or shortcut would.
void activate(MainScreen& screen, const char* command) {
  // The command goes through the widget's action group, the same route a menu item or an
  // accelerator takes. It passes no parameter, so it suits plain commands and toggles; "view",
  // which needs a string, is activated directly by the tests that use it.
  GActionGroup* actions = gtk_widget_get_action_group(GTK_WIDGET(screen.gobj()), MainScreen::kActionPrefix);
  ASSERT_NE(actions, nullptr);
  g_action_group_activate_action(actions, command, nullptr);
}

// One entry of a zip archive, or "" when it has none.
std::string unzippedEntry(const std::string& archive, const std::string& name) {
  // Several outcomes end in "": an archive that does not open, an entry that is missing or cannot
  // be opened, a short read, and an entry that is really empty. Callers look for a piece of text
  // in the result, which fails for all of them alike.
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (!zip) return "";
  std::string bytes;
  zip_stat_t info;
  // zip_stat gives the uncompressed size, which is what zip_fread delivers, so the string can be
  // sized once and filled in a single read.
  if (zip_stat(zip, name.c_str(), 0, &info) == 0) {
    if (zip_file_t* file = zip_fopen(zip, name.c_str(), 0)) {
      bytes.resize(static_cast<size_t>(info.size));
      // A read that ends early or fails (-1) clears the buffer, so a caller cannot mistake a
      // partly filled one for the entry.
      if (zip_fread(file, bytes.data(), info.size) != static_cast<zip_int64_t>(info.size)) bytes.clear();
      zip_fclose(file);
    }
  }
  zip_close(zip);
  return bytes;
}

// Builds a chapter in memory, with nothing on disk. Pages keep the sequence of pageOrders in the
// vector while their ids carry the order: ("a", 0, {2, 1}) gives a-p2 first and a-p1 second, which
// lets a test tell position from order. The page's count of 1 is set to agree with its text; the
// chapter's own count is left at its default.
std::shared_ptr<Chapter> chapterWithPages(const std::string& id, int64_t order,
                                          std::vector<int64_t> pageOrders) {
  auto chapter = std::make_shared<Chapter>();
  chapter->id = id;
  chapter->title = "Chapter " + id;
  chapter->fileName = id + ".odt";
  chapter->order = order;
  for (int64_t pageOrder : pageOrders) {
    auto page = std::make_shared<Page>();
    page->id = id + "-p" + std::to_string(pageOrder);
    page->title = "Page " + std::to_string(pageOrder);
    page->order = pageOrder;
    page->content = "word\n";
    page->wordCount = 1;
    chapter->pages.push_back(page);
  }
  return chapter;
}

}  // namespace

TEST_F(MainScreenTest, AProjectWithoutChaptersOpensEmpty) {
  auto& screen = open(created({}));
  EXPECT_EQ(screen.title(), "No Chapter Selected");
  EXPECT_EQ(screen.totalText(), "") << "no total without a chapter";
  // Only a mapped label counts here. The caption may exist in the widget tree as long as it is not
  // on screen.
  EXPECT_TRUE(findAll<Gtk::Label>(screen, [](Gtk::Label& l) { return l.get_text() == "This chapter" && l.get_mapped(); })
                  .empty());
  EXPECT_EQ(screen.editor(), nullptr);
  EXPECT_NE(
      findAll<Gtk::Label>(screen, [](Gtk::Label& l) { return l.get_text() == "No chapters yet"; }).size(),
      0u);
  auto create =
      findAll<Gtk::Button>(screen, [](Gtk::Button& b) { return b.get_label() == "Create Chapter"; });
  EXPECT_EQ(create.size(), 1u);
}

TEST_F(MainScreenTest, OpensOnTheLowestOrderAndReChoosingAChapterSelectsItsFirstPage) {
  // Neither list is in order: chapter "a" has order 0 but stands second, and its page of order 1
  // stands after the one of order 2. A screen that simply took the first element would open "c".
  auto project = std::make_shared<NovelProject>(
      "n", "Novel", _root.path(),
      std::vector{chapterWithPages("c", 2, {0}), chapterWithPages("a", 0, {2, 1}),
                  chapterWithPages("b", 1, {0})});
  auto& screen = open(project);
  EXPECT_EQ(screen.selectedChapter()->id, "a");
  EXPECT_EQ(screen.selectedPage()->id, "a-p1");
  EXPECT_EQ(screen.title(), "Page 1");
  // The chapter has two pages of one word each, so the total is that of the whole chapter and not
  // of the page on screen.
  EXPECT_EQ(screen.totalText(), "2 words");
  // Labelled with what it counts.
  EXPECT_EQ(findAll<Gtk::Label>(screen, [](Gtk::Label& l) { return l.get_text() == "This chapter" && l.get_mapped(); })
                .size(),
            1u);
  ASSERT_NE(screen.editor(), nullptr);

  screen.novel().selectPage(screen.selectedChapter()->pages[0]);  // page with order 2
  EXPECT_EQ(screen.selectedPage()->id, "a-p2");
  // The chapter is already the selected one, so this call would change nothing if an equal
  // selection were ignored. It has to move from a-p2 back to a-p1.
  screen.novel().selectChapter(screen.selectedChapter());
  EXPECT_EQ(screen.selectedPage()->id, "a-p1")
      << "choosing the selected chapter again starts on its first page";
}

TEST_F(MainScreenTest, TypingUpdatesTheTotalAtOnceAndSavesOnPageChange) {
  auto& screen = open(created({"One"}));
  auto first = screen.selectedPage();
  EXPECT_EQ(screen.totalText(), "0 words");
  auto buffer = screen.editor()->buffer();
  buffer->insert_at_cursor("three words here");
  EXPECT_EQ(screen.totalText(), "3 words") << "before any save";
  // The count on the page record follows the typing at once, while its content is brought up to
  // date later, when the page is saved.
  EXPECT_EQ(first->wordCount, 3);

  // Creating a page moves the selection: the first page's words reach the disk first.
  activate(screen, "new-page");
  answerDialog("New Page", "Second");
  ASSERT_TRUE(waitFor([&] { return screen.selectedPage() && screen.selectedPage()->title == "Second"; }));
  // The stored text ends with a line end although none was typed: "three words here" becomes
  // "three words here\n". Tests that compare content have to include it, and those that compare
  // the buffer must not.
  EXPECT_EQ(first->content, "three words here\n");
  // The record in memory changes before the file does, so the manifest is polled rather than read
  // once.
  ASSERT_TRUE(waitFor([&] { return manifestText().find("three words here") != std::string::npos; }));
  EXPECT_EQ(screen.title(), "Second");
}

TEST_F(MainScreenTest, CreationDialogsAndDeletion) {
  auto& screen = open(created({}));
  activate(screen, "new-chapter");
  answerDialog("New Chapter", std::nullopt);
  // A chapter that is not created gives nothing to wait for, so the loop simply runs for a while
  // in which a wrong one would show up.
  settle(100ms);
  EXPECT_TRUE(_project->chapters.empty()) << "Cancel creates nothing";

  activate(screen, "new-chapter");
  answerDialog("New Chapter", "   ");
  ASSERT_TRUE(waitFor([&] { return _project->chapters.size() == 1; }));
  EXPECT_EQ(_project->chapters[0]->title, "   ") << "blanks are a title";
  ASSERT_TRUE(waitFor([&] { return screen.editor() != nullptr; })) << "a new chapter opens its first page";
  EXPECT_EQ(screen.title(), "Page 1");

  activate(screen, "new-chapter");
  answerDialog("New Chapter", "Second");
  ASSERT_TRUE(
      waitFor([&] { return _project->chapters.size() == 2 && screen.selectedChapter()->title == "Second"; }));

  // Deleting a chapter that is not selected leaves the selection alone.
  auto selected = screen.selectedChapter();
  // chapters[0] is the one titled with blanks, while "Second" is selected. The pointer kept above
  // shows that the selection is still the same object and not merely one with an equal title.
  runUntilDone(screen.novel().deleteChapter(_project->chapters[0]));
  EXPECT_EQ(screen.selectedChapter(), selected);
  // Deleting the only page leads to "No pages yet"; the only chapter to "No chapters yet".
  runUntilDone(screen.novel().deletePage(screen.selectedPage()));
  EXPECT_EQ(screen.selectedPage(), nullptr);
  EXPECT_EQ(screen.editor(), nullptr);
  // With a chapter but no page selected, the title falls back from the page's name to the
  // chapter's.
  EXPECT_EQ(screen.title(), "Second");
  EXPECT_EQ(findAll<Gtk::Button>(
                screen, [](Gtk::Button& b) { return b.get_label() == "Create Page" && b.is_visible(); })
                .size(),
            1u);
  runUntilDone(screen.novel().deleteChapter(screen.selectedChapter()));
  EXPECT_EQ(screen.selectedChapter(), nullptr);
  EXPECT_EQ(screen.title(), "No Chapter Selected");
}

TEST_F(MainScreenTest, ASuggestionGoesWhenTheSelectionMoves) {
  HttpTestServer server;
  // The reply has the shape of a chat completion, and its one choice holds the word to suggest.
  // The server has to outlive the request, so it is declared before the screen is opened.
  server.answerWith({200, "application/json", R"({"choices":[{"message":{"content":"dragon"}}]})"});
  auto& screen = open(created({"One"}));
  // Made through the service and not with the screen's command; the test moves to this page itself
  // later on.
  runUntilDone(_services.projects.createPage(_project, screen.selectedChapter(), "Two"));
  // Points the completion service at the local server, before any text is typed that could ask for
  // a suggestion.
  AICompletionServiceTesting::useSettings(_services.completion, AISettings(server.baseUrl(), "m", "", 0.7, true, 50, 500));
  auto* editor = screen.editor();
  ASSERT_NE(editor, nullptr);
  editor->buffer()->insert_at_cursor("The old ");
  // The suggestion comes after a round trip over HTTP, hence the long limit. The wait ends as soon
  // as it is shown.
  ASSERT_TRUE(waitFor([&] { return editor->completion().isShown(); }, 60s));
  settle(50ms);
  EXPECT_TRUE(editor->ghostRectangle().has_value());

  screen.novel().selectPage(screen.selectedChapter()->pages[1]);
  // The same editor widget serves both pages, so a suggestion does not vanish along with its
  // widget. It has to be dropped on the change of page, both from the controller's state and from
  // what is drawn.
  EXPECT_EQ(screen.editor(), editor) << "one editor across pages";
  EXPECT_FALSE(editor->completion().remainder());
  EXPECT_FALSE(editor->ghostRectangle().has_value());
}

TEST_F(MainScreenTest, LookingAtPagesWritesNothing) {
  auto project = created({"One"});
  runUntilDone(_services.projects.createPage(project, project->chapters[0], "Two"));
  // A stored text without its final line end: shown with one, but that is no change.
  runUntilDone(_services.projects.savePage(project, project->chapters[0], project->chapters[0]->pages[0], "abc"));
  // Taken before the screen opens, so that a write caused by opening alone would show as a
  // difference too. The manifest and the time stamp are compared separately, since a stamp could
  // change in memory without reaching the disk.
  const std::string before = readFile(project->path + "/.plotloom");
  const DateTime stamped = project->lastModified;

  auto& screen = open(project);
  // Caret moves, selections and changes of page or chapter all pass through the buffer or the
  // session, but none of them edits text, so none may mark the page as changed.
  auto buffer = screen.editor()->buffer();
  buffer->place_cursor(buffer->get_iter_at_offset(2));
  buffer->select_range(buffer->get_iter_at_offset(0), buffer->get_iter_at_offset(3));
  screen.novel().selectPage(screen.selectedChapter()->pages[1]);
  screen.editor()->buffer()->place_cursor(screen.editor()->buffer()->end());
  screen.novel().selectPage(screen.selectedChapter()->pages[0]);
  screen.novel().selectChapter(screen.selectedChapter());
  // An empty result means nothing was left unsaved. Waiting here also gives a write that was
  // wrongly queued the time to reach the file before the comparison.
  EXPECT_FALSE(runUntilDone(screen.flushAndWait(5s)).has_value());
  EXPECT_EQ(manifestText(), before) << "no manifest was written";
  EXPECT_EQ(_project->lastModified, stamped);
  // The record keeps "abc" without a line end although the page is shown with one. Writing the
  // normalised text back would turn looking at a page into a change.
  EXPECT_EQ(screen.selectedPage()->content, "abc");

  // Typing and taking it back within the two seconds is no change either.
  buffer = screen.editor()->buffer();
  buffer->insert(buffer->end(), "d");
  // "abc" takes offsets 0 to 2, so erasing from 3 to the end removes just the inserted "d". The
  // text is then equal to the stored one again although the buffer was edited twice.
  buffer->erase(buffer->get_iter_at_offset(3), buffer->end());
  EXPECT_FALSE(runUntilDone(screen.flushAndWait(5s)).has_value());
  EXPECT_EQ(manifestText(), before);
}

TEST_F(MainScreenTest, ChapterCountsFollowTheTypingLikeThePageCounts) {
  auto& screen = open(created({"One", "Two"}));
  // Chosen explicitly so that the counts below belong to a known chapter.
  screen.novel().selectChapter(_project->chapters[0]);
  screen.editor()->buffer()->insert_at_cursor("four words typed here");
  EXPECT_EQ(_project->chapters[0]->wordCount, 4) << "before any save";
  EXPECT_EQ(screen.totalText(), "4 words");
  // The chapter panel's row and total say the same.
  auto labels = findAll<Gtk::Label>(screen, [](Gtk::Label& l) { return l.get_text() == "4 words"; });
  // Labels are gathered from the whole screen without asking whether they are mapped, and others
  // may say the same, so this is a lower bound and not an exact number.
  EXPECT_GE(labels.size(), 3u) << "app bar, chapter total and chapter row";
}

TEST_F(MainScreenTest, ANewPageStaysInItsChapterWhenTheWriterMovesOn) {
  auto& screen = open(created({"One", "Two"}));
  // Held as pointers, so the checks below keep naming these two chapters whatever the selection
  // does.
  auto one = _project->chapters[0];
  auto two = _project->chapters[1];
  screen.novel().selectChapter(one);
  activate(screen, "new-page");
  answerDialog("New Page", "Late page");
  // The store has the page and is writing; the writer picks the other chapter meanwhile.
  ASSERT_TRUE(waitFor([&] { return one->pages.size() == 2; }));
  screen.novel().selectChapter(two);
  // Every store operation of the novel done.
  ASSERT_FALSE(runUntilDone(screen.flushAndWait(5s)).has_value());
  // The creation finished while another chapter was selected. Its last step, selecting the new
  // page, must take account of the chapter the writer is in now and not the one in which the
  // dialog was opened.
  EXPECT_EQ(screen.selectedChapter()->id, two->id);
  EXPECT_EQ(screen.selectedPage()->id, two->pages[0]->id) << "the new page is not selected in another chapter";
  EXPECT_EQ(one->pages[1]->title, "Late page");
  EXPECT_EQ(two->pages.size(), 1u);

  // A save of a page goes to the chapter that holds it.
  screen.novel().selectChapter(one);
  screen.novel().selectPage(one->pages[1]);
  screen.editor()->buffer()->insert_at_cursor("in chapter one");
  EXPECT_FALSE(runUntilDone(screen.flushAndWait(5s)).has_value());
  EXPECT_EQ(one->pages[1]->content, "in chapter one\n");
  // "in chapter one" is three words. The zero for the other chapter shows that the save did not
  // credit whichever chapter was selected during the creation.
  EXPECT_EQ(one->wordCount, 3);
  EXPECT_EQ(two->wordCount, 0);
}

TEST_F(MainScreenTest, AFailedSaveTellsTheWriterAndIsRetriedUntilItSucceeds) {
  auto& screen = open(created({"One"}));
  // Shortened before the first failure, so that the retry falls within the time the test waits.
  screen.session()._retrySavingEvery = 200ms;
  const std::string folder = _project->path;
  // With the folder gone the save has nowhere to write. The manifest goes with it, so the words
  // found in the file at the end can only come from a later, complete save.
  fs::remove_all(folder);
  // Capturing starts before the failing save because the failure is logged to stderr as well as
  // shown. It must be ended by GetCapturedStderr, which happens once the message is up; output of
  // later retries is no longer captured.
  testing::internal::CaptureStderr();
  screen.editor()->buffer()->insert_at_cursor("lost words");
  screen.session().flush();
  ASSERT_TRUE(waitFor([&] { return !_messages->text().empty(); }));
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(_messages->text().starts_with("Could not save the page \"Page 1\": ")) << _messages->text();
  EXPECT_NE(errors.find("Could not save the page"), std::string::npos) << errors;
  // Closing now would lose the words: the close is told why.
  auto unsaved = runUntilDone(screen.flushAndWait(5s));
  // A value here is the reason why something is still unsaved, which the code that closes the
  // screen can show. The empty result at the end of the test is the opposite case.
  EXPECT_TRUE(unsaved.has_value());

  // The folder comes back (a disk remounted, space freed): the retry stores everything.
  fs::create_directories(folder);
  // No save is asked for again: the retry timer alone has to notice that the folder is back.
  ASSERT_TRUE(waitFor([&] { return _messages->text() == "All changes saved"; }, 60s)) << _messages->text();
  EXPECT_NE(manifestText().find("lost words"), std::string::npos);
  EXPECT_FALSE(runUntilDone(screen.flushAndWait(5s)).has_value());
}

TEST_F(MainScreenTest, AManifestThatCannotBeMergedWithMovesThisWindowsWorkToACopy) {
  auto& screen = open(created({"One"}));
  // Copied before the conflict, because _project->path itself changes to the copy's folder.
  const std::string original = _project->path;
  const auto page = _project->chapters[0]->pages[0];
  // What the novel keeps beside its manifest: a snapshot, the writing history.
  ASSERT_TRUE(waitFor([&] { return screen.novel().stats() != nullptr; }));
  // The snapshot is taken while the novel is still in its first folder, so finding it later under
  // the new path shows that it was brought along.
  runUntilDone(screen.novel().takeSnapshot(page, "Kept"));
  // Another program leaves a manifest that cannot be read: nothing can be merged with it.
  const std::string theirs = "{\"title\": \"theirs, half written";
  // The text breaks off inside a string, so it is not valid JSON. It replaces the manifest behind
  // the open screen's back, and the next save runs into it.
  writeFile(original + "/.plotloom", theirs);

  testing::internal::CaptureStderr();
  screen.editor()->buffer()->insert_at_cursor("mine");
  screen.session().flush();
  ASSERT_TRUE(waitFor([&] { return _messages->text().starts_with("Another window"); }));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(_messages->text(), "Another window or program saved \"Novel\" meanwhile. Your version is kept beside "
                               "it as \"Novel (conflict copy)\", and your writing is saved there from now on.");
  EXPECT_FALSE(runUntilDone(screen.flushAndWait(5s)).has_value());
  // The open project now points at the copy. From here manifestText() and the snapshot list read
  // from there, while the other program's file must be found unchanged, byte for byte.
  EXPECT_EQ(_project->path, original + " (conflict copy)");
  EXPECT_NE(manifestText().find("mine"), std::string::npos);
  EXPECT_EQ(readFile(original + "/.plotloom"), theirs);

  // The whole novel moved: its snapshots are in the copy, its history and its backups follow it.
  auto kept = runUntilDone(SnapshotStore::list(_project->path, page->id));
  ASSERT_EQ(kept.size(), 1u) << "the snapshots stayed behind";
  EXPECT_EQ(kept[0]->name, "Kept");
  EXPECT_EQ(screen.novel().stats()->path(), _project->path + "/.plotloom-stats");
  // Asked until the backups' preferences are read; the message names the archive of the folder.
  ASSERT_TRUE(waitFor([&] {
    runUntilDone(screen.novel().backUpNow());
    return _messages->text().starts_with("Backed up to") || _messages->text().starts_with("Nothing has changed");
  })) << _messages->text();
  // In words, with the way to it: the archive's name in the backups folder, and "Show in Files".
  const std::string message = _messages->text();
  // Each curly quote takes three bytes in UTF-8, so the name starts three bytes after the opening
  // one. If that stands at byte 33 and the closing one at 41, the name starts at 36 and is 41 - 33
  // - 3 = 5 bytes long, as in "a.zip".
  const std::string name = message.substr(message.find("\u201c") + 3, message.rfind("\u201d") - message.find("\u201c") - 3);
  EXPECT_EQ(name.find('/'), std::string::npos) << message;
  ASSERT_NE(_messages->actionButton(), nullptr);
  EXPECT_EQ(_messages->actionButton()->get_label(), "Show in Files");
  auto made = runUntilDone(BackupService().list(_project->id));
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(made[0].path.substr(made[0].path.rfind('/') + 1), name);
  // Looks inside the archive and not just at its name: the manifest packed there has to be this
  // window's version, with the word typed here, and not the broken file in the first folder.
  EXPECT_NE(unzippedEntry(made[0].path, ".plotloom").find("mine"), std::string::npos) << "the backup is of the other version";
}

TEST_F(MainScreenTest, TypingAndSavingTouchOnlyTheRowsWhoseNumbersChange) {
  auto& screen = open(created({"One", "Two", "Three"}));
  auto project = _project;
  runUntilDone(_services.projects.createPage(project, project->chapters[0], "Second"));
  screen.novel().selectChapter(project->chapters[0]);
  // Once the writing history is read (its targets redraw both panels), and the page's first count is shown.
  ASSERT_TRUE(waitFor([&] { return screen.novel().stats() != nullptr; }));
  // Redraws still queued at this point would be counted as if the typing had caused them, so they
  // have to be over before the counters are read.
  settle();
  auto& chapters = findAll<ChapterSidebar>(screen).at(0)->list();
  auto& pages = findAll<PageSidebar>(screen).at(0)->list();
  // filled() is a running total of rows filled since the list was made. Only the difference from
  // these starting values says what the typing and the save did.
  const size_t chapterFills = chapters.filled(), pageFills = pages.filled();

  // A word typed, then its save: the open page's row and its chapter's, once for each.
  screen.editor()->buffer()->insert_at_cursor("Lantern ");
  // Checked right after the insertion without a wait: the row of the open page and that of its
  // chapter are refilled as part of the typing itself.
  EXPECT_EQ(chapters.filled() - chapterFills, 1u);
  EXPECT_EQ(pages.filled() - pageFills, 1u);
  screen.session().flush();
  ASSERT_FALSE(runUntilDone(screen.flushAndWait(5s)).has_value());
  // Two in all, one for the typing and one for the save. Had the save refilled the three chapter
  // rows, the difference would be 1 + 3 = 4.
  EXPECT_EQ(chapters.filled() - chapterFills, 2u) << "the other chapters' rows were filled again";
  EXPECT_EQ(pages.filled() - pageFills, 2u) << "the other page's row was filled again";
  // Taken from the function that formats counts, so the check holds whatever the wording for a
  // single word is.
  const std::string oneWord = wordCountText(1);
  EXPECT_EQ(screen.totalText(), oneWord);
  auto shownCounts = findAll<Gtk::Label>(screen, [&](Gtk::Label& label) { return label.get_text() == oneWord; });
  EXPECT_GE(shownCounts.size(), 3u) << "the chapter's row, the page's row, the totals";
}

TEST_F(MainScreenTest, ClosingWaitsForTheLastWordsToReachTheDisk) {
  auto& screen = open(created({"One"}));
  screen.editor()->buffer()->insert_at_cursor("typed just before closing");
  runUntilDone(screen.flushAndWait(5s));
  // Read once and without polling: when flushAndWait has finished, the words must already be in
  // the file. A waitFor here would hide a close that returns too early.
  EXPECT_NE(manifestText().find("typed just before closing"), std::string::npos);
}

TEST_F(MainScreenTest, FormattingStaysWithThePageAndTheChapterFileFollowsTheWriter) {
  auto& screen = open(created({"One", "Two"}));
  auto one = _project->chapters[0];
  runUntilDone(_services.projects.createPage(_project, one, "Second"));
  screen.novel().selectChapter(one);
  auto buffer = screen.editor()->buffer();
  buffer->insert_at_cursor("plain ");
  // Nothing is selected, so the toggle applies to what is typed next: "plain " stays as it was and
  // "strong" becomes bold.
  screen.editor()->document()->toggleCharacterFormat("bold");
  buffer->insert_at_cursor("strong");
  // Runs of equal formatting, in text order. The final line end is a run of its own without
  // attributes, because the bold belongs to the typed word alone.
  const std::vector<DocumentOperation> shown = {DocumentOperation{std::string("plain "), {}},
                                                DocumentOperation{std::string("strong"), {{"bold", true}}},
                                                DocumentOperation{std::string("\n"), {}}};
  ASSERT_EQ(screen.editor()->operations(), shown);

  screen.novel().selectPage(one->pages[1]);
  screen.novel().selectPage(one->pages[0]);
  // Going to the other page and back saves the record and shows the page again, so formatting lost
  // on either way would show here.
  EXPECT_EQ(screen.editor()->operations(), shown) << "the page comes back with its formatting";
  EXPECT_TRUE(screen.editor()->undoManager().canUndo()) << "and its history, kept while the novel is open";
  // The record holds the formatting too: the page made afresh from it shows the same.
  EXPECT_EQ(PageDocument::create(one->pages[0])->operations(), shown);

  // Leaving the chapter writes its file at once.
  screen.novel().selectChapter(_project->chapters[1]);
  const std::string file = _project->path + "/" + one->fileName;
  // The file is written after selectChapter has returned, so it is polled. The whole paragraph is
  // searched for, which shows that the span covers "strong" and leaves "plain " outside it.
  ASSERT_TRUE(waitFor([&] {
    auto content = odtContentOf(file);
    return content && content->find(R"(<text:p>plain <text:span text:style-name="T1">strong</text:span></text:p>)") !=
                          std::string::npos;
  }));
  EXPECT_FALSE(runUntilDone(screen.flushAndWait(5s)).has_value());
}

TEST_F(MainScreenTest, ExportWritesWhatWasJustTypedAndTellsTheOutcome) {
  auto& screen = open(created({"One"}));
  screen.editor()->buffer()->insert_at_cursor("words not yet saved");
  const std::string path = std::string(_root / "book.txt");
  // No flush comes before the export. The words exist only in the open page at this point, so the
  // export has to bring in what is unsaved by itself.
  runUntilDone(screen.novel().exportTo(path, ExportOptions{ExportFormat::kText, false}));
  EXPECT_NE(readFile(path).find("words not yet saved"), std::string::npos);
  EXPECT_EQ(_messages->text(), "Exported to \"book.txt\"");

  // A destination that cannot be written: the writer is told, and nothing is left.
  const std::string nowhere = std::string(_root / "missing") + "/book.odt";
  runUntilDone(screen.novel().exportTo(nowhere, ExportOptions{ExportFormat::kOdt, false}));
  EXPECT_TRUE(_messages->text().starts_with("Could not export: Could not write \"" + nowhere + "\"")) << _messages->text();
  // The folder "missing" did not exist before. A failed export must not create it on the way to
  // failing.
  EXPECT_FALSE(fs::exists(std::string(_root / "missing")));

  // The app bar's menu reaches it as the window's command.
  GActionGroup* window = gtk_widget_get_action_group(GTK_WIDGET(screen.gobj()), "novel");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(g_action_group_has_action(window, "export"));
  auto* menu = findByAccessibleName<Gtk::MenuButton>(screen, "Main menu");
  ASSERT_NE(menu, nullptr);
  gchar* label = nullptr;
  // The first item of the menu is a link to a section. GIO returns it with a reference of its own,
  // released below, and the label read from it is a newly allocated string that g_free takes back.
  GMenuModel* files = g_menu_model_get_item_link(menu->get_menu_model()->gobj(), 0, G_MENU_LINK_SECTION);
  ASSERT_NE(files, nullptr);
  ASSERT_TRUE(g_menu_model_get_item_attribute(files, 1, "label", "s", &label));
  EXPECT_STREQ(label, "Export\u2026");
  g_free(label);
  g_object_unref(files);
}

// The window's Export… with the novel's presets: one from the file chosen exports as it says, and
// one saved in the chooser goes into the file beside the manifest, which the manifest never hears
// of.
TEST_F(MainScreenTest, ExportUsesAndKeepsTheNovelsPresets) {
  // Set by hand because the presets have to be written into the novel's folder before the screen
  // opens and reads them.
  _project = created({"One", "Two"});
  ExportOptions second(ExportFormat::kMarkdown);
  // The preset covers one chapter only, so the exported file can show whether the choice of
  // chapters was applied.
  second.chapterIds = {_project->chapters[1]->id};
  ExportPresets presets;
  presets.put(ExportPreset("Second only", second));
  runUntilDone(ExportPresetsService::write(_project->path, presets));
  auto& screen = open(_project);
  // Kept for the last check: neither saving a preset nor exporting may alter the manifest.
  const std::string manifest = manifestText();

  activate(screen, "export");
  ASSERT_TRUE(waitFor([&] { return findWindow("Export Manuscript") != nullptr; }));
  auto* chooser = dynamic_cast<Gtk::FileChooserDialog*>(findWindow("Export Manuscript"));
  ASSERT_NE(chooser, nullptr);
  waitFor([&] { return chooser->get_mapped(); });
  auto* preset = findByAccessibleName<Gtk::ComboBoxText>(*chooser, "Preset");
  ASSERT_NE(preset, nullptr);
  // Choosing a preset fills in the other boxes of the chooser; the format box changing to "md"
  // shows it has been applied.
  preset->set_active_id("Second only");
  EXPECT_EQ(std::string(findByAccessibleName<Gtk::ComboBoxText>(*chooser, "Format")->get_active_id()), "md");
  // One setting is changed after the preset was chosen. The preset saved next must therefore hold
  // "Second only" with the separator added, which is the value built as `scenes` below.
  findByAccessibleName<Gtk::ComboBoxText>(*chooser, "Pages")->set_active_id("separator");
  auto saves = findAll<Gtk::Button>(
      *chooser, [](Gtk::Button& button) { return button.get_label() == "Save as Preset…"; });
  ASSERT_EQ(saves.size(), 1u);
  saves[0]->clicked();
  answerDialog("Save as Preset", "Scenes apart");
  ExportOptions scenes = second;
  scenes.pages = PageSeparation::kSeparator;
  // The file is written after the dialog has closed, so it is read again and again until the new
  // preset is in it with exactly these options.
  ASSERT_TRUE(waitFor([&] {
    auto kept = runUntilDone(ExportPresetsService::read(_project->path));
    return kept.named("Scenes apart") && kept.named("Scenes apart")->options == scenes;
  })) << readFile(ExportPresetsService::pathIn(_project->path));
  EXPECT_EQ(screen.novel().exportPresets().presets.size(), 2u);

  // Folder, name and response are set on the chooser directly, as if the writer had picked them
  // and pressed its accept button.
  chooser->set_current_folder(_root.path());
  chooser->set_current_name("book.md");
  chooser->response(Gtk::RESPONSE_OK);
  const std::string path = std::string(_root / "book.md");
  ASSERT_TRUE(waitFor([&] { return _messages->text() == "Exported to \"book.md\""; })) << _messages->text();
  const std::string markdown = readFile(path);
  // The second chapter appears under its heading and the title of the first appears nowhere, so
  // the preset's list of chapters was respected.
  EXPECT_NE(markdown.find("\n## Two\n"), std::string::npos) << markdown;
  EXPECT_EQ(markdown.find("One"), std::string::npos) << markdown;
  EXPECT_EQ(manifestText(), manifest);
}

namespace {

// Mapped, not merely visible: a widget keeps its own visible flag when a parent is hidden, but it
// is mapped only while its parents show it too.
bool shown(Gtk::Widget& widget) {
  return widget.get_mapped();
}

}  // namespace

TEST_F(MainScreenTest, ARestoreAskedForByAScreenThatGoesMeanwhileTouchesNothingOfIt) {
  // Asked at once, while the preferences are still being read for the first time.
  _project = created({"One"});
  // Built by hand instead of with open(), which would let the main loop run and finish the reading
  // of the preferences before the restore is asked for.
  _window = std::make_unique<Gtk::Window>();
  auto* screen = Gtk::manage(new MainScreen(ScreenContext{_navigator, *_messages, _services}, _project));
  _window->add(*screen);
  _window->show_all();  // the main loop has not run yet
  // The call returns while its work is still pending. What remains of it runs after the screen has
  // been destroyed, so it must check that the screen still exists before it touches a member or
  // opens a dialog.
  auto restoring = screen->restoreFromBackup();
  _window.reset();  // the screen goes during that read
  // Drives the pending work to its end. A continuation that used the destroyed screen would do so
  // here.
  runUntilDone(std::move(restoring));
  EXPECT_EQ(findWindow("Restore from Backup"), nullptr);
}

TEST_F(MainScreenTest, FocusModeLeavesOnlyThePageAndItsCountAndEscapeBringsEverythingBack) {
  auto& screen = open(created({"One"}));
  auto* chapters = findAll<ChapterSidebar>(screen).at(0);
  auto* toolbar = findByAccessibleName<Gtk::Widget>(screen, "Formatting");
  auto* editor = screen.editor();
  ASSERT_TRUE(editor && toolbar);
  editor->buffer()->insert_at_cursor("four words on it");
  GActionGroup* actions = gtk_widget_get_action_group(GTK_WIDGET(screen.gobj()), "novel");
  ASSERT_TRUE(shown(*chapters) && shown(*toolbar));

  // Activating a toggle with no parameter flips its boolean state, so the same command enters and
  // leaves focus mode.
  g_action_group_activate_action(actions, "focus-mode", nullptr);
  ASSERT_TRUE(waitFor([&] { return !shown(*chapters) && !shown(*toolbar); }));
  EXPECT_TRUE(waitFor([&] { return editor->focusCountLabel().get_mapped(); }));
  EXPECT_EQ(editor->focusCountLabel().get_text(), "4 words");
  EXPECT_FALSE(findAll<AppBar>(screen).at(0)->get_mapped());
  editor->buffer()->insert_at_cursor(" and more");
  // Four words and two more make six. The count in focus mode follows the typing just as the one
  // in the app bar does.
  EXPECT_EQ(editor->focusCountLabel().get_text(), "6 words");
  EXPECT_EQ(_window->get_focus(), &editor->textView()) << "the page keeps the keyboard";

  // Escape, typed on the page, leaves focus mode.
  sendKey(*_window, GDK_KEY_Escape);
  ASSERT_TRUE(waitFor([&] { return shown(*chapters) && shown(*toolbar); }));
  EXPECT_FALSE(editor->focusCountLabel().get_mapped());
  // The state comes back with a reference that has to be released. It is checked because Escape
  // must leave the command's state in step with the widgets, or the next use would flip the wrong
  // way.
  GVariant* state = g_action_group_get_action_state(actions, "focus-mode");
  EXPECT_FALSE(g_variant_get_boolean(state));
  g_variant_unref(state);
}

TEST_F(MainScreenTest, ANarrowWindowFoldsThePanelsAwayAndAWideOneBringsThemBack) {
  auto& screen = open(created({"One"}));
  auto* chapters = findAll<ChapterSidebar>(screen).at(0);
  auto* editor = screen.editor();
  GActionGroup* actions = gtk_widget_get_action_group(GTK_WIDGET(screen.gobj()), "novel");
  int minimum = 0, natural = 0;
  // GTK does not make a window smaller than its minimum, so the resize to 700 below can fold the
  // panels only if the contents allow that width.
  _window->get_preferred_width(minimum, natural);
  EXPECT_LE(minimum, 640) << "the window cannot be made narrow";

  _window->resize(700, 600);
  ASSERT_TRUE(waitFor([&] { return !shown(*chapters) && shown(*editor); }));
  EXPECT_LE(_window->get_allocated_width(), 700);
  // Shown while narrow: the panels alone, then the page again once one is picked.
  g_action_group_activate_action(actions, "toggle-panels", nullptr);
  // When the window is narrow, the panels and the page exclude each other: the first toggle shows
  // the panels in place of the page and the second brings the page back.
  ASSERT_TRUE(waitFor([&] { return shown(*chapters) && !shown(*editor); }));
  g_action_group_activate_action(actions, "toggle-panels", nullptr);
  ASSERT_TRUE(waitFor([&] { return !shown(*chapters) && shown(*editor); }));

  // Folded by the width alone, they come back with it.
  _window->resize(1200, 700);
  // The width of the editor shows that the resize has arrived. Checking the panels earlier would
  // pass for the wrong reason, since they were hidden before as well.
  ASSERT_TRUE(waitFor([&] { return editor->get_allocated_width() > 800; }));
  settle();
  EXPECT_FALSE(shown(*chapters)) << "the writer hid them; they stay hidden";
  g_action_group_activate_action(actions, "toggle-panels", nullptr);
  ASSERT_TRUE(waitFor([&] { return shown(*chapters) && shown(*editor); }));
  // This time the writer had the panels open and the width alone folds them, so widening must
  // bring them back without a command. In the round before, they stayed hidden because the
  // writer's last toggle had hidden them.
  _window->resize(700, 600);
  ASSERT_TRUE(waitFor([&] { return !shown(*chapters) && shown(*editor); }));
  _window->resize(1200, 700);
  EXPECT_TRUE(waitFor([&] { return shown(*chapters) && shown(*editor); }));
}

// The story notes: a toggle in the app bar, the panel beside the page in place of another tool
// panel, gone in focus mode; a line of "Mentioned in" opens its page with the open entry's first
// mention selected, found in the text as it is now.
TEST_F(MainScreenTest, StoryNotesStandBesideThePageAndAMentionOpensItsPage) {
  auto project = created({"Arrival", "Departure"});
  // A reference to the pointer inside the project's vector, valid as long as no chapter is added
  // or removed.
  auto& second = project->chapters[1];
  runUntilDone(_services.projects.savePage(project, second, second->pages[0], "At dawn Old Tom saw Maren’s boat.\n"));
  auto& screen = open(project);
  auto* toggle = findByAccessibleName<Gtk::ToggleButton>(screen, "Story Notes");
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->get_tooltip_text(), "Story Notes (" + Shortcuts::labelFor("novel.story-notes") + ")");
  EXPECT_EQ(screen.storyNotesPanel(), nullptr) << "made when first shown";

  toggle->clicked();
  // Available as soon as the click returns: the panel is made by the first request and not when
  // the novel opens.
  auto* panel = screen.storyNotesPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(waitFor([&] { return shown(*panel) && shown(*screen.editor()); }));
  EXPECT_TRUE(toggle->get_active());
  EXPECT_EQ(panel->shownListState(), "empty");
  EXPECT_TRUE(panel->newEntryButton().has_focus()) << "nothing to search yet: the keyboard on New Entry";
  // Another tool panel takes its place, and the toggle follows; focus mode closes it.
  screen.showSearch();
  ASSERT_TRUE(waitFor([&] { return !shown(*panel); }));
  EXPECT_FALSE(toggle->get_active());
  activate(screen, "story-notes");
  ASSERT_TRUE(waitFor([&] { return shown(*panel); }));
  EXPECT_TRUE(toggle->get_active());
  activate(screen, "focus-mode");
  ASSERT_TRUE(waitFor([&] { return !shown(*panel); }));
  EXPECT_FALSE(toggle->get_active());
  activate(screen, "focus-mode");
  toggle->clicked();
  ASSERT_TRUE(waitFor([&] { return shown(*panel); }));

  auto maren = std::make_shared<StoryNote>();
  maren->id = "maren";
  maren->name = "Maren";
  // The entry is given to the panel directly, without a notes file. What follows concerns opening
  // a mention, not storing an entry.
  panel->setNotes({maren});
  ASSERT_TRUE(panel->openEntry("maren"));
  StoryNoteMention mention;
  mention.chapterId = second->id;
  mention.chapterTitle = second->title;
  mention.pageId = second->pages[0]->id;
  mention.pageTitle = second->pages[0]->title;
  mention.count = 1;
  // Offset 0 and length 5 cover "At da", which is not the name. A screen that trusted the stored
  // position would select those letters instead of finding the name again.
  mention.firstStart = 0;  // since found, the page changed: found again in it
  mention.firstLength = 5;
  panel->showMentions("maren", {mention});
  panel->mentionList().get_row_at_index(0)->activate();
  ASSERT_TRUE(waitFor([&] { return screen.selectedPage() && screen.selectedPage()->id == mention.pageId; }));
  auto document = screen.session().document();
  Gtk::TextIter start, end;
  ASSERT_TRUE(document->get_selection_bounds(start, end));
  // The selection takes in the possessive ending as well, so it is longer than the five characters
  // the mention gave.
  EXPECT_EQ(document->get_text(start, end), "Maren’s");
  EXPECT_TRUE(screen.editor()->textView().has_focus());
  EXPECT_TRUE(shown(*panel)) << "wide, the panel stays beside the page";

  // Closed from its own button.
  findByAccessibleName<Gtk::Button>(*panel, "Close Story Notes")->clicked();
  ASSERT_TRUE(waitFor([&] { return !shown(*panel); }));
  EXPECT_FALSE(toggle->get_active());
}

// The page's ways into the story notes: Ctrl+click on a marked name shows its entry beside the
// page and the writer types on; "Add to Story Notes…" on the selected "Maren’s" makes an entry
// named Maren, saves it beside the manifest and puts the keyboard in its name, selected.
TEST_F(MainScreenTest, ANameInThePageOpensItsEntryAndSelectedWordsStartOne) {
  if (!havePointerTool()) GTEST_SKIP() << "no xdotool";
  auto project = created({"Harbour"});
  auto& chapter = project->chapters[0];
  const std::string text = "At dawn Old Tom saw Maren’s boat.\n";
  runUntilDone(_services.projects.savePage(project, chapter, chapter->pages[0], text));
  auto tom = std::make_shared<StoryNote>();
  tom->id = "2b7c4f0e-8d1a-4c3b-9e5f-6a7b8c9d0e1f";
  tom->name = "Old Tom";
  tom->alsoCalled = {"Tom"};
  // Written before the screen opens, so the entry is there when the names in the page are first
  // marked.
  runUntilDone(StoryNotesService::write(project->path, {tom}));
  auto& screen = open(project);
  auto* editor = screen.editor();
  ASSERT_NE(editor, nullptr);
  // Marking goes on in steps after the page is shown. A click before the last line is done could
  // land on a name that is not marked yet.
  ASSERT_TRUE(waitFor([&] { return editor->nameMarker() && editor->nameMarker()->pendingLines() == 0; }))
      << "the entry's names marked in the page";
  auto document = screen.session().document();
  // Turns a word into a position in the text. Glib::ustring counts characters, as the buffer's
  // offsets do, while a std::string would count the three bytes of the curly apostrophe. "Tom" is
  // found at 12, so an `into` of 1 gives offset 13, inside the word.
  auto iterAt = [&](const std::string& words, int into) {
    return document->get_iter_at_offset(static_cast<int>(Glib::ustring(text).find(words)) + into);
  };

  // Ctrl+click on "Tom", with the real pointer.
  auto& view = editor->textView();
  view.grab_focus();
  Gdk::Rectangle box;
  // The rectangle is in buffer coordinates, which do not move with scrolling, and the pointer
  // needs widget coordinates. The conversion aims at the middle of the character so that rounding
  // cannot miss it.
  view.get_iter_location(iterAt("Tom", 1), box);
  int x = 0, y = 0;
  view.buffer_to_window_coords(Gtk::TEXT_WINDOW_WIDGET, box.get_x() + box.get_width() / 2,
                               box.get_y() + box.get_height() / 2, x, y);
  pointTo(view, x, y);
  xdotool("keydown ctrl click 1 keyup ctrl");
  ASSERT_TRUE(waitFor([&] { return screen.storyNotesPanel() && screen.storyNotesPanel()->openNote(); }))
      << "no entry opened";
  auto* panel = screen.storyNotesPanel();
  EXPECT_EQ(panel->openNote()->id, tom->id);
  EXPECT_EQ(panel->shownView(), "entry");
  EXPECT_TRUE(shown(*panel));
  EXPECT_TRUE(view.has_focus()) << "the keyboard left the page";

  // "Add to Story Notes…", as the page's menu sends it for the selected words.
  document->select_range(iterAt("Maren’s", 0), iterAt("Maren’s", 7));
  // "Maren’s" has seven characters, counting the apostrophe as one. The signal is emitted directly
  // in place of the menu entry, and the possessive ending has to be removed on the way to the new
  // entry's name.
  editor->signalAddToStoryNotes().emit(document->get_text(iterAt("Maren’s", 0), iterAt("Maren’s", 7)));
  ASSERT_TRUE(waitFor([&] { return panel->openNote() && panel->openNote()->id != tom->id; }))
      << "no entry made";
  const auto maren = panel->openNote();
  EXPECT_EQ(maren->name, "Maren");
  EXPECT_EQ(panel->nameEntry().get_text(), "Maren");
  EXPECT_TRUE(panel->nameEntry().has_focus()) << "the keyboard in the new entry's name";
  int start = 0, end = 0;
  EXPECT_TRUE(panel->nameEntry().get_selection_bounds(start, end));
  // Characters 0 to 5 are the whole name, so typing replaces it.
  EXPECT_EQ(std::make_pair(start, end), std::make_pair(0, 5));
  ASSERT_EQ(screen.novel().storyNotes().size(), 2u);
  EXPECT_EQ(screen.novel().storyNotes().back()->id, maren->id);
  const std::string notesPath = StoryNotesService::pathIn(project->path);
  ASSERT_TRUE(waitFor([&] {
    const auto saved = StoryNotesService::fromJsonString(readFile(notesPath));
    return saved.size() == 2 && saved[1]->id == maren->id && saved[1]->name == "Maren";
  })) << readFile(notesPath);
  // The search includes the closing quote of a JSON string. The page's own text is in the manifest
  // too, but there the name is followed by an apostrophe, so only a stored entry name would match.
  EXPECT_EQ(manifestText().find("Maren\""), std::string::npos) << "the entry in the manifest";

  // Its "Mentioned in" follows the page each time the page is saved.
  ASSERT_TRUE(waitFor([&] { return !panel->findingMentions() && panel->mentions().size() == 1; }));
  EXPECT_EQ(panel->mentions()[0].count, 1);
  // Adds a second mention, so the count must go from 1 to 2. The list follows saves and not single
  // keys, hence the flush.
  document->insert(document->end(), "Maren rowed.");
  screen.session().flush();
  EXPECT_TRUE(waitFor([&] {
    return !panel->findingMentions() && panel->mentions().size() == 1 && panel->mentions()[0].count == 2;
  })) << "the list still says what the page said before";
}

// Narrow, a tool panel stands in for the page as the side panels do: one of them at a time; one
// open when the window narrows folds away, and comes back when it widens.
TEST_F(MainScreenTest, ANarrowWindowShowsTheStoryNotesInPlaceOfThePage) {
  auto& screen = open(created({"One"}));
  auto* chapters = findAll<ChapterSidebar>(screen).at(0);
  auto* editor = screen.editor();
  auto* toggle = findByAccessibleName<Gtk::ToggleButton>(screen, "Story Notes");
  ASSERT_TRUE(toggle && editor);
  _window->resize(700, 600);
  ASSERT_TRUE(waitFor([&] { return !shown(*chapters) && shown(*editor); }));

  activate(screen, "story-notes");
  auto* panel = screen.storyNotesPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(waitFor([&] { return shown(*panel) && !shown(*editor); }));
  // Being mapped comes before the final size is handed out, so the width is waited for separately.
  EXPECT_TRUE(waitFor([&] { return panel->get_allocated_width() == _window->get_allocated_width(); }))
      << "alone, it takes the width: " << panel->get_allocated_width();
  int minimum = 0, natural = 0;
  _window->get_preferred_width(minimum, natural);
  EXPECT_LE(minimum, 640) << "the window cannot be made narrow";
  // The side panels instead, then the page.
  activate(screen, "toggle-panels");
  // In a narrow window three things compete for one place: the side panels, the tool panel and the
  // page. Each step here checks that showing one hides the other two.
  ASSERT_TRUE(waitFor([&] { return shown(*chapters) && !shown(*panel) && !shown(*editor); }));
  EXPECT_FALSE(toggle->get_active());
  activate(screen, "story-notes");
  ASSERT_TRUE(waitFor([&] { return shown(*panel) && !shown(*chapters) && !shown(*editor); }));
  toggle->clicked();
  ASSERT_TRUE(waitFor([&] { return !shown(*panel) && shown(*editor); }));

  // Open on a wide window: folded away when it narrows, back when it widens.
  _window->resize(1280, 700);
  ASSERT_TRUE(waitFor([&] { return editor->get_allocated_width() > 600; }));
  // The side panels were left hidden by the steps before, so they are asked for again before the
  // round that folds and restores everything.
  activate(screen, "toggle-panels");
  activate(screen, "story-notes");
  ASSERT_TRUE(waitFor([&] { return shown(*panel) && shown(*editor) && shown(*chapters); }));
  _window->resize(700, 600);
  ASSERT_TRUE(waitFor([&] { return !shown(*panel) && shown(*editor) && !shown(*chapters); }));
  // Folding by width also releases the toggle button; otherwise the button would claim a panel
  // that is not on screen. It goes down again when the panel comes back.
  EXPECT_FALSE(toggle->get_active());
  _window->resize(1280, 700);
  EXPECT_TRUE(waitFor([&] { return shown(*panel) && shown(*editor) && shown(*chapters); }));
  EXPECT_TRUE(toggle->get_active());
}

// Find and replace across the novel: results from every chapter, grouped by page; a match opens
// with its text selected; Replace changes the selected match of a page not on screen through the
// store; Replace All asks with the counts, then changes the page on screen as one undo step and
// the others on disk.
TEST_F(MainScreenTest, TheNovelIsSearchedAndReplacedAcrossChaptersAndPages) {
  auto project = created({"Arrival", "Departure"});
  auto& first = project->chapters[0];
  auto& second = project->chapters[1];
  // The formatting is given run by run beside the plain text, and the runs joined must equal it.
  // Only the first "Anna" is bold, which lets the replacement below be checked for keeping it.
  runUntilDone(_services.projects.savePage(project, first, first->pages[0], "Anna walked. anna sat.\n",
                                           {DocumentOperation{std::string("Anna"), {{"bold", true}}},
                                            DocumentOperation{std::string(" walked. anna sat.\n"), {}}}));
  runUntilDone(_services.projects.createPage(project, second, "Road"));
  runUntilDone(_services.projects.savePage(project, second, second->pages[0], "Nothing here.\n"));
  runUntilDone(_services.projects.savePage(project, second, second->pages[1], "Then Anna left.\n"));
  auto& screen = open(project);
  screen.showSearch();
  auto* panel = screen.searchPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->queryEntry().has_focus());
  // Listens before the text is set, so a search that finishes quickly is not missed, and compares
  // the query so that the end of an earlier search does not count. The connection is cut at the
  // end because its lambda refers to a local variable.
  auto searchFor = [&](const std::string& text) {
    bool searched = false;
    sigc::connection connection = panel->signalSearched().connect([&] { searched = true; });
    panel->queryEntry().set_text(text);
    EXPECT_TRUE(waitFor([&] { return searched && panel->query() == text; }));
    connection.disconnect();
  };
  searchFor("anna");
  // Without regard to case: "Anna" and "anna" on the first page and "Anna" on "Road" make three
  // matches in two pages. The page that says "Nothing here." adds none.
  ASSERT_EQ(panel->matches().size(), 3u);
  EXPECT_EQ(panel->statusText(), "3 matches in 2 pages");
  EXPECT_EQ(panel->matches()[0].chapterTitle, "Arrival");
  EXPECT_EQ(panel->matches()[2].chapterTitle, "Departure");
  EXPECT_EQ(panel->matches()[2].pageTitle, "Road");
  auto chapters = panel->resultView().get_model()->children();
  ASSERT_EQ(chapters.size(), 2u) << "one heading for each chapter";
  EXPECT_EQ(chapters.begin()->children().size(), 1u) << "Arrival: one page";

  panel->matchCaseButton().set_active(true);
  // With case respected, the query "anna" fits only the second sentence of the first page.
  // Searching for "Anna" next gives two matches, one in each chapter.
  ASSERT_TRUE(waitFor([&] { return panel->matches().size() == 1; }));
  searchFor("Anna");
  ASSERT_EQ(panel->matches().size(), 2u);

  // The match in the second chapter opens with its word selected.
  panel->resultView().row_activated(panel->pathOf(1), *panel->resultView().get_column(0));
  ASSERT_TRUE(waitFor([&] { return screen.selectedPage() && screen.selectedPage()->title == "Road"; }));
  auto document = screen.session().document();
  Gtk::TextIter start, end;
  ASSERT_TRUE(document->get_selection_bounds(start, end));
  EXPECT_EQ(document->get_text(start, end), "Anna");

  // Replace: the first chapter's page, not on screen, changes in the store; its bold stays.
  panel->replacementEntry().set_text("Marta");
  // Index 0 is on the first chapter's page while "Road" is on screen, so the replacement has to go
  // through the store and not through an open document.
  panel->selectIndex(0);
  panel->replaceButton().clicked();
  ASSERT_TRUE(waitFor([&] { return first->pages[0]->content == "Marta walked. anna sat.\n"; }));
  EXPECT_EQ(first->pages[0]->formatting[0], (DocumentOperation{std::string("Marta"), {{"bold", true}}}));
  ASSERT_TRUE(waitFor([&] { return panel->matches().size() == 1 && panel->selectedIndex() == 0u; }))
      << "the next match takes the replaced one's place";

  // Replace All, without case: asked first, with the counts.
  panel->matchCaseButton().set_active(false);
  // The query is still "Anna". The first page now has only the small "anna" and "Road" has its
  // "Anna", so two matches remain once case no longer counts.
  ASSERT_TRUE(waitFor([&] { return panel->matches().size() == 2; }));
  panel->replacementEntry().set_text("Eve");
  panel->replaceAllButton().clicked();
  // The click may only start the search for the counts. A question already open here would mean
  // the window had been blocked until every page was read.
  EXPECT_EQ(findWindow("Replace All?"), nullptr) << "every page was searched on the main thread before the click returned";
  ASSERT_TRUE(waitFor([&] { return findWindow("Replace All?") != nullptr; }));
  auto* question = dynamic_cast<Gtk::Dialog*>(findWindow("Replace All?"));
  auto texts = findAll<Gtk::Label>(*question, [](Gtk::Label& label) {
    return label.get_text().find("2 matches in 2 pages") != Glib::ustring::npos;
  });
  EXPECT_EQ(texts.size(), 1u);
  dynamic_cast<Gtk::Button*>(question->get_widget_for_response(Gtk::RESPONSE_OK))->clicked();
  ASSERT_TRUE(waitFor([&] { return document->plainText() == "Then Eve left.\n"; }));
  ASSERT_TRUE(waitFor([&] { return first->pages[0]->content == "Marta walked. Eve sat.\n"; }));
  ASSERT_FALSE(runUntilDone(screen.flushAndWait(5s)).has_value());
  auto manifest = manifestText();
  EXPECT_NE(manifest.find("Marta walked. Eve sat."), std::string::npos);
  EXPECT_NE(manifest.find("Then Eve left."), std::string::npos);
  // Each changed page was kept first, with the text it had; the page without a match was not.
  auto kept = runUntilDone(SnapshotStore::list(project->path, first->pages[0]->id));
  // Only Replace All keeps a snapshot; the single replacement before it left none. That is why
  // there is one, and why its text already says "Marta".
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]->content, "Marta walked. anna sat.\n");
  EXPECT_EQ(kept[0]->reason, Snapshot::Reason::kBeforeReplaceAll);
  EXPECT_EQ(runUntilDone(SnapshotStore::list(project->path, second->pages[1]->id)).size(), 1u);
  EXPECT_TRUE(runUntilDone(SnapshotStore::list(project->path, second->pages[0]->id)).empty());
  // The page on screen takes it back in one step.
  document->undo();
  // One undo is enough, so the replacement reached the open document as a single step and not as
  // separate deletions and insertions.
  EXPECT_EQ(document->plainText(), "Then Anna left.\n");
}

// A new writer creates with the mouse and types at once: the keyboard is on the new page, the
// caret at its end, and a space never presses the button again (before, it stayed on the button:
// the space opened another "New Page" dialog and the sentence went into its title). After any
// other dialog the keyboard is back on the page, the caret where it was.
TEST_F(MainScreenTest, TheFirstSentenceAfterCreatingLandsOnTheNewPage) {
  if (!havePointerTool()) GTEST_SKIP() << "no xdotool";
  auto& screen = open(created({}));
  _window->present();
  // One way to create something: the button, the dialog it opens and the title to type. The order
  // of the list matters, since "Create Chapter" is on screen only while the novel is empty, and a
  // new page needs a chapter.
  struct Way {
    const char* button;  // clicked with the pointer
    const char* dialog;
    const char* title;
  };
  for (const auto& way : {Way{"Create Chapter", "New Chapter", "Arrival"}, Way{"New Chapter", "New Chapter", "Storm"},
                          Way{"New Page", "New Page", "Dusk"}}) {
    SCOPED_TRACE(way.button);
    // Some buttons have a label and others only an accessible name, so either may match. Mapped
    // ones alone count, because the button of the empty state can still exist after it has left
    // the screen.
    auto buttons = findAll<Gtk::Button>(screen, [&](Gtk::Button& b) {
      return b.get_mapped() && (b.get_label() == way.button || b.get_accessible()->get_name() == way.button);
    });
    ASSERT_EQ(buttons.size(), 1u);
    pointTo(*buttons[0], buttons[0]->get_allocated_width() / 2, buttons[0]->get_allocated_height() / 2);
    xdotool("click 1");
    answerDialog(way.dialog, way.title);
    ASSERT_TRUE(waitFor([&] {
      // The title given is that of a chapter or of a page, depending on the button, so either may
      // carry it. Focus is part of the same condition because the keys are sent right after.
      return screen.editor() && _window->get_focus() == &screen.editor()->textView() &&
             (screen.selectedPage()->title == way.title || screen.selectedChapter()->title == way.title);
    })) << "the keyboard is on " << (_window->get_focus() ? G_OBJECT_TYPE_NAME(_window->get_focus()->gobj()) : "nothing");
    auto buffer = screen.editor()->buffer();
    // Keys are delivered at once: the space went to the page, so no button can have taken it.
    for (guint key : {GDK_KEY_space, GDK_KEY_H, GDK_KEY_i}) sendKey(*_window, key);
    // The comparison is exact: the page was empty and must hold just the three characters typed,
    // the leading space among them.
    EXPECT_EQ(buffer->get_text(), " Hi");
    EXPECT_EQ(findWindow(way.dialog), nullptr) << "the space pressed the button again";
  }

  // Another dialog, cancelled: the keyboard comes back to the page, the caret where it was.
  auto buffer = screen.editor()->buffer();
  buffer->place_cursor(buffer->get_iter_at_offset(1));
  ASSERT_TRUE(waitFor([&] { return screen.novel().stats() != nullptr; }));
  // Moves the keyboard off the page first. Otherwise finding it there after the dialog would only
  // show that it had not moved.
  _window->set_focus(*findAll<ChapterSidebar>(screen).at(0)->list().get_children().at(0));
  activate(screen, "word-targets");
  ASSERT_TRUE(waitFor([&] { return findWindow("Word Targets") != nullptr; }));
  dynamic_cast<Gtk::Dialog*>(findWindow("Word Targets"))->response(Gtk::RESPONSE_CANCEL);
  ASSERT_TRUE(waitFor([&] { return _window->get_focus() == &screen.editor()->textView(); }));
  EXPECT_EQ(buffer->get_insert()->get_iter().get_offset(), 1);
}

namespace {

// The desktop's file manager on the test's own session bus: the items it was asked to show.
class FakeFileManager {
 public:
  // Puts an object on the session bus that answers ShowItems and then claims the file manager's
  // name. Without a bus it stops at once, and `owned` stays false for the test to notice.
  FakeFileManager() {
    static const char* const kInterface =
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' name='uris' direction='in'/><arg type='s' name='startupId' direction='in'/>"
        "</method></interface></node>";
    _bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!_bus) return;
    _info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer self) {
          GVariantIter* uris = nullptr;
          const gchar* startup = nullptr;
          // The array comes as a newly allocated iterator that has to be freed, while the strings
          // are borrowed from the parameters. Storing them as std::string copies them before the
          // parameters go.
          g_variant_get(parameters, "(as&s)", &uris, &startup);
          for (const gchar* uri = nullptr; g_variant_iter_next(uris, "&s", &uri);)
            static_cast<FakeFileManager*>(self)->shown.push_back(uri);
          g_variant_iter_free(uris);
          // The method has no results, but it must still be answered, or the caller would wait
          // until its call times out. Answering also uses up the invocation, so it may not be
          // touched afterwards.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
    // Registered before the name is claimed, so a caller that finds the name finds the object as
    // well. `this` is passed as a raw pointer, so the object must stay where it is until the
    // destructor unregisters it.
    _object = g_dbus_connection_register_object(_bus, "/org/freedesktop/FileManager1", _info->interfaces[0], &vtable,
                                                this, nullptr, nullptr);
    _name = g_bus_own_name_on_connection(
        _bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeFileManager*>(self)->owned = true; },
        nullptr, this, nullptr);
  }
  // Undoes the constructor backwards: name, object, interface description, connection. Ids of 0
  // and null pointers mark steps that were never reached, so a constructor that stopped early is
  // handled too.
  ~FakeFileManager() {
    if (_name) g_bus_unown_name(_name);
    if (_object) g_dbus_connection_unregister_object(_bus, _object);
    if (_info) g_dbus_node_info_unref(_info);
    if (_bus) g_object_unref(_bus);
  }
  // Set from a callback that the main loop delivers. The test has to let the loop run until it is
  // true before it relies on the name.
  bool owned = false;
  std::vector<std::string> shown;

 private:
  GDBusConnection* _bus = nullptr;
  GDBusNodeInfo* _info = nullptr;
  guint _object = 0;
  guint _name = 0;
};

}  // namespace

TEST_F(MainScreenTest, BackUpNowNamesThePlaceInWordsAndShowsTheArchiveInTheFileManager) {
  FakeFileManager files;
  ASSERT_TRUE(waitFor([&] { return files.owned; })) << "no session bus";
  auto& screen = open(created({"One"}));
  screen.editor()->buffer()->insert_at_cursor("Kept safe.");
  // Asked until the backups' preferences are read, and once made, not again.
  bool made = false;
  ASSERT_TRUE(waitFor([&] {
    if (!made) runUntilDone(screen.novel().backUpNow());
    return made = _messages->actionButton() != nullptr;
  })) << _messages->text();
  auto archives = runUntilDone(BackupService().list(_project->id));
  // Exactly one archive: the repeated requests above may not have made more than the one the
  // message names.
  ASSERT_EQ(archives.size(), 1u);
  const std::string name = archives[0].path.substr(archives[0].path.rfind('/') + 1);
  EXPECT_EQ(_messages->text(), "Backed up to the backups folder as \u201c" + name + "\u201d");
  _messages->actionButton()->clicked();
  ASSERT_TRUE(waitFor([&] { return !files.shown.empty(); }));
  // The file manager is handed URIs, so the path is converted the same way for the comparison. The
  // string returned is newly allocated and is freed below.
  gchar* uri = g_filename_to_uri(archives[0].path.c_str(), nullptr, nullptr);
  EXPECT_EQ(files.shown, std::vector<std::string>{uri});
  g_free(uri);
  EXPECT_EQ(_messages->text(), "") << "the message goes once its button was used";
}

namespace {

// The items of a menu (its sections' too), as "label → action".
std::vector<std::string> menuItems(GMenuModel* menu) {
  // Walks the model and puts the items of nested sections in their place, so an entry is found
  // however the menu is divided. An item reads like "Novel Details… → novel.novel-details"; a
  // missing label or action becomes an empty text.
  std::vector<std::string> items;
  for (int i = 0; i < g_menu_model_get_n_items(menu); ++i) {
    // The link comes with a reference of its own, released once the section has been read. A
    // section is only a container, so it adds its items and no line for itself.
    if (GMenuModel* section = g_menu_model_get_item_link(menu, i, G_MENU_LINK_SECTION)) {
      auto inner = menuItems(section);
      items.insert(items.end(), inner.begin(), inner.end());
      g_object_unref(section);
      continue;
    }
    gchar* label = nullptr;
    gchar* action = nullptr;
    g_menu_model_get_item_attribute(menu, i, "label", "s", &label);
    g_menu_model_get_item_attribute(menu, i, "action", "s", &action);
    items.push_back(std::string(label ? label : "") + " \u2192 " + (action ? action : ""));
    g_free(label);
    g_free(action);
  }
  return items;
}

}  // namespace

// The title, the author and the contact lines in one dialog from the chapter panel's novel
// menu: cancelled, nothing is written; saved, the manifest has the title (the folder keeps its
// name), the details file the rest, and the panel shows the new title.
TEST_F(MainScreenTest, NovelDetailsAreAskedFromTheNovelMenuAndTheTitleFollows) {
  auto& screen = open(created({"One"}));
  auto* options = findByAccessibleName<Gtk::MenuButton>(screen, "Novel Options");
  ASSERT_NE(options, nullptr);
  const auto items = menuItems(options->get_menu_model()->gobj());
  EXPECT_NE(std::find(items.begin(), items.end(), "Novel Details\u2026 \u2192 novel.novel-details"), items.end())
      << testing::PrintToString(items);
  // Expects exactly one label with this style class. None or several give a text that equals no
  // title, so the check fails with something readable.
  auto titleShown = [&] {
    auto labels = findAll<Gtk::Label>(screen, [](Gtk::Label& label) {
      return label.get_style_context()->has_class("project-title");
    });
    return labels.size() == 1 ? std::string(labels[0]->get_text()) : std::string("(no title)");
  };
  EXPECT_EQ(titleShown(), "Novel");
  // The list of files and the manifest together show whether a cancelled dialog has written
  // anything, be it a new file or a change to the existing one.
  const auto files = novelFiles(_project->path);
  const std::string manifest = manifestText();

  struct Fields {
    Gtk::Dialog* dialog;
    Gtk::Entry* title;
    Gtk::Entry* author;
    Gtk::TextView* contact;
  };
  // Returns null pointers when the dialog does not appear, because an ASSERT cannot be used in a
  // lambda that returns a value. Each caller therefore asserts on the fields before using them.
  auto ask = [&]() -> Fields {
    activate(screen, "novel-details");
    if (!waitFor([&] { return findWindow("Novel Details") != nullptr; })) return {};
    auto* dialog = dynamic_cast<Gtk::Dialog*>(findWindow("Novel Details"));
    return {dialog, findByAccessibleName<Gtk::Entry>(*dialog, "Title"),
            findByAccessibleName<Gtk::Entry>(*dialog, "Author"), findByAccessibleName<Gtk::TextView>(*dialog, "Contact")};
  };
  // Waits until the dialog is gone. The pointers in `fields` must not be used after that, which is
  // why each round starts with a new ask().
  auto answer = [&](Fields& fields, Gtk::ResponseType response) {
    dynamic_cast<Gtk::Button*>(fields.dialog->get_widget_for_response(response))->clicked();
    ASSERT_TRUE(waitFor([&] { return findWindow("Novel Details") == nullptr; }));
  };

  // A blank title cannot be saved, Enter does not save, and a cancel writes nothing.
  auto fields = ask();
  ASSERT_TRUE(fields.dialog && fields.title && fields.author && fields.contact);
  EXPECT_EQ(fields.title->get_text(), "Novel");
  EXPECT_EQ(fields.author->get_text(), "");
  EXPECT_EQ(fields.contact->get_buffer()->get_text(), "");
  auto* save = fields.dialog->get_widget_for_response(Gtk::RESPONSE_OK);
  fields.title->set_text("  ");
  // The title has two blanks in it, so being non-empty is not enough: the button is off until
  // something other than spaces is typed.
  EXPECT_FALSE(save->get_sensitive());
  fields.title->set_text("The Tide");
  EXPECT_TRUE(save->get_sensitive());
  fields.author->set_text("Jane Doe");
  fields.author->activate();
  settle(50ms);
  ASSERT_NE(findWindow("Novel Details"), nullptr) << "Enter saved";
  answer(fields, Gtk::RESPONSE_CANCEL);
  ASSERT_FALSE(runUntilDone(screen.flushAndWait(5s)).has_value());
  // Compared after the flush, so a write queued by the cancelled dialog would have reached the
  // folder by now.
  EXPECT_EQ(novelFiles(_project->path), files);
  EXPECT_EQ(manifestText(), manifest);
  EXPECT_EQ(titleShown(), "Novel");

  // Saved, without the spaces at the ends of each field.
  fields = ask();
  ASSERT_TRUE(fields.dialog && fields.title && fields.author && fields.contact);
  EXPECT_EQ(fields.title->get_text(), "Novel") << "the cancelled answer came back";
  fields.title->set_text(" The Tide ");
  fields.author->set_text(" Jane Doe ");
  fields.contact->get_buffer()->set_text("Jane Doe\n1 Harbour Road\n");
  answer(fields, Gtk::RESPONSE_OK);
  ASSERT_TRUE(waitFor([&] { return titleShown() == "The Tide"; })) << titleShown();
  ASSERT_FALSE(runUntilDone(screen.flushAndWait(5s)).has_value());
  // Read from disk as a new project, which shows that the title was stored and not just changed in
  // the open novel.
  EXPECT_EQ(runUntilDone(_services.projects.openProject(_project->path))->title, "The Tide");
  EXPECT_EQ(fs::path(_project->path).filename(), "Novel");
  // The exact text of the file also shows the trimming: the spaces around the author and the last
  // line end of the contact are gone, while the line break inside the contact stays.
  EXPECT_EQ(readFile(_project->path + "/.plotloom-details"),
            R"({"version":1,"author":"Jane Doe","contact":"Jane Doe\n1 Harbour Road"})");
  auto expected = files;
  expected.push_back(".plotloom-details");
  // The added name has to take its sorted place, because the two lists are compared element by
  // element.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(novelFiles(_project->path), expected);

  // Asked again, the dialog shows them.
  fields = ask();
  ASSERT_TRUE(fields.dialog && fields.title && fields.author && fields.contact);
  EXPECT_EQ(fields.title->get_text(), "The Tide");
  EXPECT_EQ(fields.author->get_text(), "Jane Doe");
  EXPECT_EQ(fields.contact->get_buffer()->get_text(), "Jane Doe\n1 Harbour Road");
  answer(fields, Gtk::RESPONSE_CANCEL);
}

TEST_F(MainScreenTest, APagePlannedAndMovedFromItsMenuIsSavedAndItsRowFollows) {
  auto& screen = open(created({"One", "Two"}));
  auto one = _project->chapters[0], two = _project->chapters[1];
  auto page = one->pages.at(0);
  auto& sidebar = *findAll<PageSidebar>(screen).at(0);
  // The page's menu, from the keyboard, and one of its entries.
  auto fromMenu = [&](const std::string& entry) {
    // Opens the row's menu by the signal GTK sends for the menu key, waits until it is on screen
    // and activates the entry, closing the menu with it. Its assertions only leave the lambda, so
    // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    auto* row = sidebar.list().get_row_at_index(0);
    ASSERT_NE(row, nullptr);
    gboolean handled = FALSE;
    g_signal_emit_by_name(row->gobj(), "popup-menu", &handled);
    ASSERT_TRUE(waitFor([&] { return sidebar.contextMenu().get_mapped(); }));
    auto* item = findByAccessibleName<Gtk::MenuItem>(sidebar.contextMenu(), entry);
    ASSERT_NE(item, nullptr) << entry;
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(sidebar.contextMenu().gobj()), GTK_WIDGET(item->gobj()), TRUE);
  };
  auto dialogNamed = [](const std::string& title) -> Gtk::Dialog* {
    if (!waitFor([&] { return findWindow(title) != nullptr; })) return nullptr;
    return dynamic_cast<Gtk::Dialog*>(findWindow(title));
  };
  // Reads the first row's accessible description, which a screen reader would speak. The row is
  // looked up anew each time, since the list may replace its rows.
  auto rowSays = [&] {
    auto* row = sidebar.list().get_row_at_index(0);
    return row ? std::string(row->get_accessible()->get_description()) : std::string("(no row)");
  };

  ASSERT_NO_FATAL_FAILURE(fromMenu("Details\u2026"));
  auto* dialog = dialogNamed("Page Details");
  ASSERT_NE(dialog, nullptr);
  findByAccessibleName<Gtk::TextView>(*dialog, "Synopsis")->get_buffer()->set_text("Gulls over the harbour.");
  findByAccessibleName<Gtk::ComboBoxText>(*dialog, "Status")->set_active(2);  // "First Draft"
  findByAccessibleName<Gtk::Entry>(*dialog, "Story Time")->set_text("Day 3, 05:30");
  ASSERT_NO_FATAL_FAILURE(press(*dialog, Gtk::RESPONSE_OK));
  ASSERT_TRUE(waitFor([&] { return rowSays() == "Status: First Draft"; })) << rowSays();
  ASSERT_FALSE(runUntilDone(screen.flushAndWait(5s)).has_value());
  // Opened again from disk, so the checks below see what was saved and not the objects the dialog
  // changed.
  auto reread = runUntilDone(_services.projects.openProject(_project->path));
  const auto& saved = reread->chapters.at(0)->pages.at(0)->details;
  EXPECT_EQ(saved.synopsis, "Gulls over the harbour.");
  EXPECT_EQ(saved.statusId, "first-draft");
  EXPECT_EQ(saved.storyTime, StoryTime::parse("Day 3, 05:30"));

  // The labels renamed from the novel's menu: the row names the new one.
  activate(screen, "status-labels");
  dialog = dialogNamed("Status Labels");
  ASSERT_NE(dialog, nullptr);
  // The second label is the one the page carries: index 1 here, but 2 in the status box above,
  // which has one more choice in front. The row changes to "Draft" while the page keeps the id
  // "first-draft", as the last checks show.
  findAll<Gtk::Entry>(*dialog).at(1)->set_text("Draft");
  ASSERT_NO_FATAL_FAILURE(press(*dialog, Gtk::RESPONSE_OK));
  ASSERT_TRUE(waitFor([&] { return rowSays() == "Status: Draft"; })) << rowSays();

  // Moved to the other chapter, with its id and details.
  ASSERT_NO_FATAL_FAILURE(fromMenu("Move to Chapter\u2026"));
  dialog = dialogNamed("Move to Chapter");
  ASSERT_NE(dialog, nullptr);
  // Confirmed without choosing: with two chapters, the only other one is already the destination.
  ASSERT_NO_FATAL_FAILURE(press(*dialog, Gtk::RESPONSE_OK));
  ASSERT_TRUE(waitFor([&] { return two->pages.size() == 2; }));
  // The same object and not a copy, so pointers to the page that others hold stay valid after the
  // move.
  EXPECT_EQ(two->pages.back(), page) << "at the end";
  ASSERT_FALSE(runUntilDone(screen.flushAndWait(5s)).has_value());
  reread = runUntilDone(_services.projects.openProject(_project->path));
  // Sorted by order before taking the last, because the page's place in its chapter is given by
  // that number and not by the position in the file.
  auto moved = sortedByOrder(reread->chapters.at(1)->pages).back();
  EXPECT_EQ(moved->id, page->id);
  EXPECT_EQ(moved->details.statusId, "first-draft");
  EXPECT_TRUE(reread->chapters.at(0)->pages.empty());
}

// The views: the page is saved before another view shows, and "Write" comes back to it as it
// was, caret and keyboard; the outline opens a page in "Write" and renames through the novel.
TEST_F(MainScreenTest, SwitchingViewsKeepsThePageAndItsCaret) {
  auto project = created({"One"});
  runUntilDone(_services.projects.createPage(project, project->chapters[0], "Second"));
  auto& screen = open(project);
  auto* editor = screen.editor();
  ASSERT_NE(editor, nullptr);
  auto buffer = editor->buffer();
  typeAtCaret(buffer, "Rain on the quay");
  // Offset 4 is right after "Rain", a place that neither a fresh page (0) nor the end of the text
  // would give by accident.
  buffer->place_cursor(buffer->get_iter_at_offset(4));
  const auto page = screen.selectedPage();
  GActionGroup* actions = gtk_widget_get_action_group(GTK_WIDGET(screen.gobj()), "novel");

  for (const char* name : {"Write", "Outline", "Corkboard", "Timeline"})
    ASSERT_NE(findByAccessibleName<Gtk::ToggleButton>(screen, name), nullptr) << name;
  auto* outlineButton = findByAccessibleName<Gtk::ToggleButton>(screen, "Outline");
  EXPECT_EQ(outlineButton->get_tooltip_text(), "Outline (" + Shortcuts::labelFor("novel.view::outline") + ")");
  outlineButton->clicked();
  ASSERT_EQ(screen.shownView(), "outline");
  ASSERT_NE(screen.outline(), nullptr);
  EXPECT_TRUE(screen.outline()->get_mapped());
  EXPECT_TRUE(outlineButton->get_active());
  EXPECT_FALSE(findByAccessibleName<Gtk::ToggleButton>(screen, "Write")->get_active());
  // The editor is reported as absent while another view shows, although the widget lives on: the
  // pointer kept above is compared with it again once "Write" is back.
  EXPECT_EQ(screen.editor(), nullptr) << "the page's commands reach no hidden page";
  EXPECT_FALSE(g_action_group_get_action_enabled(actions, "toggle-panels")) << "the side panels are the page's";
  // Saved as it was left, before the outline read it.
  EXPECT_EQ(page->content, "Rain on the quay\n");
  ASSERT_TRUE(waitFor([&] { return manifestText().find("Rain on the quay") != std::string::npos; }));

  // Back on the page from any view, the caret where it was.
  auto showView = [&](const char* view) { g_action_group_activate_action(actions, "view", g_variant_new_string(view)); };
  for (const char* view : {"corkboard", "timeline"}) {
    // The action takes the name of the view as a string parameter. The new variant is a floating
    // reference that the activation takes over, so nothing is freed here.
    showView(view);
    EXPECT_EQ(screen.shownView(), view);
  }
  showView("write");
  ASSERT_EQ(screen.shownView(), "write");
  ASSERT_EQ(screen.editor(), editor);
  EXPECT_EQ(screen.selectedPage(), page);
  // The same buffer as before, so the caret and the undo history did not have to be rebuilt.
  EXPECT_EQ(editor->buffer(), buffer);
  EXPECT_EQ(buffer->get_insert()->get_iter().get_offset(), 4);
  EXPECT_TRUE(editor->textView().has_focus());
  EXPECT_TRUE(g_action_group_get_action_enabled(actions, "toggle-panels"));

  // A title typed in the outline, and a page opened from it.
  showView("outline");
  ASSERT_EQ(screen.shownView(), "outline");
  auto* outline = screen.outline();
  ASSERT_TRUE(waitFor([&] { return outline->filled(); }));
  // One line per row in the order shown, with pages indented by two spaces under their chapter.
  EXPECT_EQ(outline->shownTitles(), (std::vector<std::string>{"One", "  Page 1", "  Second"}));
  const auto second = project->chapters[0]->pages[1];
  // Emits the signal that GTK sends when an edit in a cell is finished, with the row's path as
  // text. The handler therefore runs without a cell editor being opened.
  g_signal_emit_by_name(outline->column(OutlineView::Column::kTitle).get_first_cell()->gobj(), "edited",
                        outline->pathOf(second->id)->to_string().c_str(), "The Quay");
  ASSERT_TRUE(waitFor([&] { return manifestText().find("The Quay") != std::string::npos; }));
  EXPECT_EQ(outline->shownTitles().back(), "  The Quay");
  outline->tree().set_cursor(*outline->pathOf(second->id));
  sendKey(outline->tree(), GDK_KEY_Return);
  ASSERT_EQ(screen.shownView(), "write");
  EXPECT_EQ(screen.selectedPage(), second);
  ASSERT_NE(screen.editor(), nullptr);
  EXPECT_TRUE(screen.editor()->textView().has_focus());
  EXPECT_EQ(screen.title(), "The Quay");

  // A tool panel stands beside the page: asked for from another view, "Write" comes with it.
  showView("outline");
  // The command is activated while the outline shows, so it must change the view before it can
  // place the panel.
  activate(screen, "search-novel");
  EXPECT_EQ(screen.shownView(), "write");
}

// What the outline tells goes to the novel, and the outline shows what the novel did.
TEST_F(MainScreenTest, TheOutlineSetsDetailsAndMovesPagesThroughTheNovel) {
  auto project = created({"One", "Two"});
  auto& screen = open(project);
  g_action_group_activate_action(gtk_widget_get_action_group(GTK_WIDGET(screen.gobj()), "novel"), "view",
                                 g_variant_new_string("outline"));
  ASSERT_EQ(screen.shownView(), "outline");
  auto* outline = screen.outline();
  ASSERT_TRUE(waitFor([&] { return outline->filled(); }));
  const auto page = project->chapters[0]->pages[0];
  // Stands in for a finished cell edit. The path is looked up from the id on each call, because
  // rows can move between two edits.
  auto edit = [&](OutlineView::Column column, const std::string& id, const char* text) {
    g_signal_emit_by_name(outline->column(column).get_first_cell()->gobj(), "edited",
                          outline->pathOf(id)->to_string().c_str(), text);
  };
  edit(OutlineView::Column::kStatus, page->id, "Revised");
  edit(OutlineView::Column::kStoryTime, page->id, "Day 4");
  // The text "Revised" was turned into the status id it stands for. The record changes at once,
  // and the file is waited for on the next line.
  EXPECT_EQ(page->details.statusId, "revised");
  ASSERT_TRUE(waitFor([&] { return manifestText().find("Day 4") != std::string::npos; })) << manifestText();
  // Sorting by a column and then by none brings back the novel's own order, so the drop below acts
  // on the rows in that order.
  outline->sortBy(OutlineView::Column::kStatus);
  outline->sortBy(std::nullopt);

  // Dropped on the other chapter's page: moved there, on disk too.
  const auto two = project->chapters[1];
  outline->dropRow(*outline->pathOf(page->id), *outline->pathOf(two->pages[0]->id), Gtk::TREE_VIEW_DROP_AFTER);
  ASSERT_TRUE(waitFor([&] { return two->pages.size() == 2; }));
  // The first chapter keeps its row but has no pages under it. Both pages are called "Page 1", so
  // the titles alone do not say which is which; the reread below confirms that the first chapter
  // is empty on disk.
  EXPECT_EQ(outline->shownTitles(), (std::vector<std::string>{"One", "Two", "  Page 1", "  Page 1"}));
  ASSERT_TRUE(waitFor([&] {
    auto reopened = runUntilDone(_services.projects.openProject(project->path));
    return reopened->chapters.size() == 2 && reopened->chapters[0]->pages.empty();
  }));
}

// The corkboard and the timeline are the novel's: a card moved is a page moved on disk, a change
// made elsewhere shows on both, and a page opens from either in "Write".
TEST_F(MainScreenTest, TheCorkboardAndTheTimelineChangeAndFollowTheNovel) {
  auto project = created({"One", "Two"});
  runUntilDone(_services.projects.createPage(project, project->chapters[0], "Second"));
  auto& screen = open(project);
  auto& novel = screen.novel();
  auto one = project->chapters[0], two = project->chapters[1];
  auto first = sortedByOrder(one->pages).at(0), second = sortedByOrder(one->pages).at(1);
  auto third = two->pages.at(0);
  GActionGroup* actions = gtk_widget_get_action_group(GTK_WIDGET(screen.gobj()), "novel");
  // The screen switches views by a string-valued action. The variant is floating and is taken over
  // by the call.
  auto showView = [&](const char* view) { g_action_group_activate_action(actions, "view", g_variant_new_string(view)); };
  // Reopens the novel from disk and returns the page ids chapter by chapter, sorted by order, so
  // the comparison covers both the grouping and the sequence that were saved.
  auto onDisk = [&] {
    auto reread = runUntilDone(_services.projects.openProject(project->path));
    std::vector<std::vector<std::string>> ids;
    for (const auto& chapter : sortedByOrder(reread->chapters)) {
      ids.emplace_back();
      for (const auto& page : sortedByOrder(chapter->pages)) ids.back().push_back(page->id);
    }
    return ids;
  };

  showView("corkboard");
  ASSERT_EQ(screen.shownView(), "corkboard");
  auto* board = screen.corkboard();
  ASSERT_NE(board, nullptr);
  ASSERT_TRUE(waitFor([&] { return !board->building(); }));
  ASSERT_TRUE(waitFor([&] { return board->cardOf(first->id) && board->cardOf(first->id)->has_focus(); }))
      << "the keyboard on the card of the page being written";

  // Alt+Right: the card one place on, on disk; once more, into the next chapter.
  sendKey(*board->get_toplevel(), GDK_KEY_Right, nullptr, GDK_MOD1_MASK);
  using Ids = std::vector<std::vector<std::string>>;
  // The card of the first page has the keyboard, so it moves: [first, second] becomes [second,
  // first]. It has to keep the keyboard as well, or the next key would move another card.
  ASSERT_TRUE(waitFor([&] { return onDisk() == Ids{{second->id, first->id}, {third->id}}; }));
  sendKey(*board->get_toplevel(), GDK_KEY_Right, nullptr, GDK_MOD1_MASK);
  // The card was last in its chapter, so one more step takes it over the border to the front of
  // the next one, before the page already there.
  ASSERT_TRUE(waitFor([&] { return onDisk() == Ids{{second->id}, {first->id, third->id}}; }));
  // The board takes the moved novel in a slice at a time.
  const decltype(board->shownIds()) moved{{one->id, {second->id}}, {two->id, {first->id, third->id}}};
  EXPECT_TRUE(waitFor([&] { return board->shownIds() == moved; }));

  // Details set elsewhere show on its card; the timeline places the page by them.
  PageDetails details;
  details.synopsis = "The ferry leaves without her.";
  // parse returns an optional; it is dereferenced directly because the text is a fixed, valid one.
  details.storyTime = *StoryTime::parse("Day 2, 07:00");
  runUntilDone(novel.setPageDetails(second, details));
  // Read right after the change is done, while the board is still on screen. It got the news from
  // the novel, since the change was not made on the board.
  EXPECT_EQ(board->faceOf(second->id).synopsis, "The ferry leaves without her.");
  showView("timeline");
  ASSERT_EQ(screen.shownView(), "timeline");
  auto* timeline = screen.timeline();
  ASSERT_NE(timeline, nullptr);
  ASSERT_TRUE(waitFor([&] { return timeline->itemButton(second->id) != nullptr; }));
  // The second page was placed first, on Day 2. The later insertion on Day 1 must therefore come
  // out ahead of it, which shows the timeline sorts by story time and not by the order of the
  // changes.
  details.storyTime = *StoryTime::parse("Day 1");
  runUntilDone(novel.setPageDetails(first, details));
  ASSERT_TRUE(waitFor([&] { return timeline->itemButton(first->id) != nullptr; }));
  ASSERT_NE(timeline->section(StoryTime::Calendar::kDay), nullptr);
  std::vector<std::string> storyOrder;
  for (const auto& item : timeline->section(StoryTime::Calendar::kDay)->items) storyOrder.push_back(item.page->id);
  EXPECT_EQ(storyOrder, (std::vector<std::string>{first->id, second->id})) << "Day 1 before Day 2";

  // A click opens the page in "Write".
  timeline->itemButton(second->id)->clicked();
  ASSERT_EQ(screen.shownView(), "write");
  EXPECT_EQ(screen.selectedPage(), second);
}

// A sprint from the novel's menu: its countdown and words in the app bar as the writer types, and
// at its end a line that says how it went, kept with the writing history.
TEST_F(MainScreenTest, ASprintCountsTheWordsWrittenAndTheHistoryKeepsIt) {
  auto& screen = open(created({"One"}));
  activate(screen, "start-sprint");
  ASSERT_TRUE(waitFor([] { return findWindow("Start a Sprint") != nullptr; }));
  auto* dialog = dynamic_cast<Gtk::Dialog*>(findWindow("Start a Sprint"));
  ASSERT_NE(dialog, nullptr);
  findByAccessibleName<Gtk::SpinButton>(*dialog, "Minutes")->set_value(10);
  // A goal of three words is below the four typed next, so the sprint ends with the goal reached.
  findByAccessibleName<Gtk::SpinButton>(*dialog, "Word goal")->set_value(3);
  ASSERT_NO_FATAL_FAILURE(press(*dialog, Gtk::RESPONSE_OK));
  ASSERT_TRUE(waitFor([&] { return screen.novel().sprint().has_value(); }));
  auto sprintButton = [&]() -> Gtk::MenuButton* {
    for (auto* button : findAll<Gtk::MenuButton>(screen))
      if (button->get_style_context()->has_class("sprint")) return button;
    return nullptr;
  };
  ASSERT_NE(sprintButton(), nullptr);
  EXPECT_TRUE(sprintButton()->get_visible());
  auto sprintText = [&] { return std::string(sprintButton()->get_accessible()->get_name()); };
  // The clock may already have ticked by the time the text is read, so "Sprint 9:50" to "Sprint
  // 9:59" are accepted beside the full ten minutes.
  EXPECT_TRUE(sprintText().starts_with("Sprint 10:00") || sprintText().starts_with("Sprint 9:5")) << sprintText();
  EXPECT_NE(sprintText().find("0 / 3 words"), std::string::npos) << sprintText();

  typeAtCaret(screen.editor()->buffer(), "Gulls over the harbour ");
  // The text typed has four words and a space at its end, which adds none. The count goes past the
  // goal instead of stopping at it.
  ASSERT_TRUE(waitFor([&] { return sprintText().find("4 / 3 words") != std::string::npos; })) << sprintText();
  activate(screen, "focus-mode");
  EXPECT_NE(std::string(screen.editor()->focusCountLabel().get_text()).find("4 / 3 words"), std::string::npos);
  activate(screen, "focus-mode");

  activate(screen, "stop-sprint");
  EXPECT_FALSE(screen.novel().sprint().has_value());
  EXPECT_FALSE(sprintButton()->get_visible());
  // The sprint lasted far less than a minute, yet the message says "1 minute": elapsed time is
  // told in whole minutes and does not come out as 0 here.
  EXPECT_EQ(_messages->text(), "Sprint over: 4 words in 1 minute, goal reached.");
  ASSERT_NE(screen.novel().stats(), nullptr);
  const auto& sprints = screen.novel().stats()->stats().sprints;
  ASSERT_EQ(sprints.size(), 1u);
  // The history keeps the length that was planned, 10 minutes, and not the short time that really
  // passed.
  EXPECT_EQ(sprints[0].minutes, 10);
  EXPECT_EQ(sprints[0].goal, 3);
  EXPECT_EQ(sprints[0].words, 4);
}

TEST_F(MainScreenTest, TheCommentsListWalksTheNovelInReadingOrderAndOpensAPageOnTheWords) {
  auto project = created({"One", "Two"});
  // The id serves as the text too, so the rows of the dialog can be compared with the names given
  // here. The range counts from `start` up to but not including `end`.
  auto comment = [](std::string id, size_t start, size_t end) {
    PageComment made;
    made.id = id;
    made.text = id;
    made.start = start;
    made.end = end;
    made.createdAt = DateTime::now();
    return made;
  };
  std::shared_ptr<Chapter> one, two;
  // Chapters are found by title, so the test does not depend on where they stand in the vector.
  for (const auto& chapter : project->chapters) (chapter->title == "One" ? one : two) = chapter;
  ASSERT_TRUE(one && two);
  // Written in another order than they are read.
  runUntilDone(_services.projects.savePage(project, two, two->pages.at(0), "Gulls rose.\n", {},
                                           std::vector<PageComment>{comment("third", 0, 5)}));
  // Two things are out of sequence: the second chapter's comment was saved first, and in this page
  // the comment at 9 to 13 ("came") is given before the one at 0 to 3 ("The"). The list has to
  // sort by chapter and then by position.
  runUntilDone(_services.projects.savePage(project, one, one->pages.at(0), "The tide came in.\n", {},
                                           std::vector<PageComment>{comment("second", 9, 13), comment("first", 0, 3)}));
  auto& screen = open(project);
  activate(screen, "comments");
  ASSERT_TRUE(waitFor([] { return dynamic_cast<CommentsDialog*>(findWindow("Comments")) != nullptr; }));
  auto* dialog = dynamic_cast<CommentsDialog*>(findWindow("Comments"));
  std::vector<std::string> rows;
  for (auto* row : dialog->list().get_children()) rows.push_back(row->get_accessible()->get_name());
  EXPECT_EQ(rows, (std::vector<std::string>{"first", "second", "third"}));

  // Row 2 is the comment in the other chapter, so activating it has to change both chapter and
  // page before the words can be selected.
  dialog->list().get_row_at_index(2)->activate();
  ASSERT_TRUE(waitFor([] { return findWindow("Comments") == nullptr; }));
  ASSERT_TRUE(waitFor([&] { return screen.selectedPage() == two->pages.at(0); }));
  auto document = screen.session().document();
  Gtk::TextIter start, end;
  ASSERT_TRUE(document->get_selection_bounds(start, end));
  EXPECT_EQ(document->get_text(start, end, false), "Gulls");
}

TEST_F(MainScreenTest, AnotherComputersVersionLeftBySyncIsOfferedAndMergeKeepsBothTexts) {
  auto project = created({"One"});
  runUntilDone(_services.projects.savePage(project, project->chapters[0], project->chapters[0]->pages[0],
                                           "Written here.\n"));
  // A second, independent copy of the novel read from disk. Changing it does not touch the project
  // shown later, and its JSON plays the part of the other computer's version.
  auto other = runUntilDone(_services.projects.openProject(project->path));
  other->chapters[0]->pages[0]->content = std::string("Written on the laptop.\n");
  const std::string name = ".sync-conflict-20261215-140211-ABCDEFG.plotloom";
  // Put beside the manifest before the screen opens, so it is found while the novel is being
  // opened.
  writeFile(project->path + "/" + name, other->toJsonString());
  auto& screen = open(project);
  const std::string offer = "Another computer's version of this novel was found (\u201c" + name + "\u201d).";
  // Empty when the message bar shows no question, which is how the test tells a question from a
  // plain message.
  auto labels = [&] {
    std::vector<std::string> shown;
    for (auto* button : _messages->choiceButtons()) shown.push_back(button->get_label());
    return shown;
  };
  ASSERT_TRUE(waitFor([&] { return !labels().empty(); })) << _messages->text();
  EXPECT_EQ(_messages->text(), offer);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Merge", "Later"}));
  // A message meanwhile goes in front of the question for its time, and then the question is back.
  _messages->show("Something else.", 20ms);
  // The short message hides the buttons but must not drop the question: after its 20 ms, both the
  // text and the two choices are back.
  EXPECT_TRUE(labels().empty());
  ASSERT_TRUE(waitFor([&] { return _messages->text() == offer && labels().size() == 2; }));

  // Written here meanwhile too: both sides changed the page since the version both had.
  screen.editor()->buffer()->insert(screen.editor()->buffer()->begin(), "Also: ");
  _messages->choiceButtons()[0]->clicked();
  const std::string moved = BackupService().folderOf(project->id) + "/" + name;
  // The merge has ended when the other version has left the novel's folder for the backups folder
  // and no question is open. The file is moved and not deleted, so that version can still be
  // reached.
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(moved) && labels().empty(); })) << _messages->text();
  EXPECT_FALSE(std::filesystem::exists(project->path + "/" + name));
  // Both sides changed the same page, so this window's text stays on it, with the words typed just
  // before the merge. The other text is kept as a snapshot of the page, and neither is lost.
  EXPECT_EQ(std::string(screen.editor()->buffer()->get_text()), "Also: Written here.");
  auto kept = runUntilDone(SnapshotStore::list(project->path, project->chapters[0]->pages[0]->id));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]->name, "From another computer");
  EXPECT_EQ(kept[0]->content, "Written on the laptop.\n");
  EXPECT_TRUE(_messages->text().starts_with("Merged another computer's version of the novel. \u201cPage 1\u201d keeps"))
      << _messages->text();
}

TEST_F(MainScreenTest, TheSearchFindsWordsInCommentsOnlyWhenAskedAndNeverReplacesThem) {
  auto project = created({"One", "Two"});
  std::shared_ptr<Chapter> one, two;
  for (const auto& chapter : project->chapters) (chapter->title == "One" ? one : two) = chapter;
  ASSERT_TRUE(one && two);
  // The word "tables" occurs only in the comment, while "tide" occurs in both the comment and the
  // page. The two searches below depend on that difference.
  PageComment note;
  note.id = "k1";
  note.text = "check the tide tables";
  note.start = 0;
  note.end = 5;
  note.createdAt = DateTime::now();
  runUntilDone(_services.projects.savePage(project, one, one->pages.at(0), "Gulls rose over the tide.\n", {},
                                           std::vector<PageComment>{note}));
  auto& screen = open(project);
  screen.showSearch();
  auto* panel = screen.searchPanel();
  ASSERT_NE(panel, nullptr);
  bool searched = false;
  panel->signalSearched().connect([&] { searched = true; });
  panel->queryEntry().set_text("tables");
  // A search without results leaves the list as empty as it was before, so its end has to be
  // learned from the signal. Otherwise the check could pass before the search had run.
  ASSERT_TRUE(waitFor([&] { return searched; }));
  EXPECT_TRUE(panel->matches().empty()) << "a comment's words are no words of the novel";

  panel->includeCommentsButton().set_active(true);
  ASSERT_TRUE(waitFor([&] { return panel->matches().size() == 1; }));
  // The id marks this match as one in a comment, which is what separates it from a match in the
  // text when it comes to replacing.
  EXPECT_EQ(panel->matches()[0].commentId, "k1");
  EXPECT_EQ(panel->statusText(), "1 match in 1 page");
  panel->selectIndex(0);
  EXPECT_FALSE(panel->replaceButton().get_sensitive()) << "a comment's words are not replaced";

  // Opened: its page, the words it is on selected.
  panel->resultView().row_activated(panel->pathOf(0), *panel->resultView().get_column(0));
  ASSERT_TRUE(waitFor([&] { return screen.selectedPage() == one->pages.at(0); }));
  auto document = screen.session().document();
  Gtk::TextIter start, end;
  // The range of the comment, 0 to 5, is what gets selected on the page. The word searched for
  // stands in the comment and does not occur in the text.
  ASSERT_TRUE(waitFor([&] { return document->get_selection_bounds(start, end); }));
  EXPECT_EQ(document->get_text(start, end, false), "Gulls");

  // Replace All changes the text alone, and asks only about its matches.
  panel->queryEntry().set_text("tide");
  // Comments are still included, so "tide" is found twice: once in the page and once in the note.
  // The question that follows must count only the first.
  ASSERT_TRUE(waitFor([&] { return panel->matches().size() == 2; }));
  panel->replacementEntry().set_text("sea");
  panel->replaceAllButton().clicked();
  ASSERT_TRUE(waitFor([&] { return findWindow("Replace All?") != nullptr; }));
  auto* question = dynamic_cast<Gtk::Dialog*>(findWindow("Replace All?"));
  EXPECT_EQ(findAll<Gtk::Label>(*question,
                                [](Gtk::Label& label) {
                                  return label.get_text().find("1 match in 1 page") != Glib::ustring::npos;
                                })
                .size(),
            1u);
  dynamic_cast<Gtk::Button*>(question->get_widget_for_response(Gtk::RESPONSE_OK))->clicked();
  ASSERT_TRUE(waitFor([&] { return document->plainText() == "Gulls rose over the sea.\n"; }));
  ASSERT_EQ(document->comments().size(), 1u);
  // The comment is still attached after the text it belongs to was changed, and its own "tide" was
  // left alone.
  EXPECT_EQ(document->comments()[0].text, "check the tide tables");
}
