// A second page beside the one being written, with real widgets: each side its own editor, the
// same page one document on both, saved and counted as any page, remembered per novel, and one
// above the other when the window is narrow.
#include "screens/main_screen.hpp"
#include "../unit/test_support.hpp"
#include "core/gio.hpp"
#include "editing/editor_tags.hpp"
#include "editing/name_marker.hpp"
#include "editing/page_document.hpp"
#include "editing/undo_manager.hpp"
#include "gui_support.hpp"
#include "novel/beside_page.hpp"
#include "novel/open_novel.hpp"
#include "services/project_service.hpp"
#include "widgets/editor_widget.hpp"
#include "widgets/page_sidebar.hpp"
#include "widgets/split_pages.hpp"

#include <gtkmm/menuitem.h>
#include <gtkmm/overlay.h>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

class SplitViewTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
    setDocumentsDirectory(_root / "Documents");
    _messages = std::make_unique<MessageBar>();
    _services = std::make_unique<Services>();
    _project = runUntilDone(_services->projects.createProject("Harbour"));
    auto chapter = runUntilDone(_services->projects.createChapter(_project, "One"));
    runUntilDone(_services->projects.createPage(_project, chapter, "Notes"));
    _first = sortedByOrder(chapter->pages).at(0);
    _second = sortedByOrder(chapter->pages).at(1);
  }
  void TearDown() override {
    _window.reset();
    // The preferences outlive the test: the next one starts with the settings as they were.
    if (_settingsBefore) runUntilDone(_services->page.save(*_settingsBefore));
  }

  // A window with the novel open, as the application makes one.
  MainScreen& open(int width = 1400) {
    _window.reset();
    _window = std::make_unique<Gtk::Window>();
    _window->set_default_size(width, 700);
    auto* layers = Gtk::manage(new Gtk::Overlay());
    _screen = Gtk::manage(new MainScreen(ScreenContext{_navigator, *_messages, *_services}, _project));
    layers->add(*_screen);
    layers->add_overlay(*_messages);
    _window->add(*layers);
    _window->show_all();
    settle(100ms);
    return *_screen;
  }

  // An entry of the page's menu in the page panel, as the writer picks it.
  void fromMenu(int row, const std::string& entry) {
    auto& sidebar = *findAll<PageSidebar>(*_screen).at(0);
    auto* tile = sidebar.list().get_row_at_index(row);
    ASSERT_NE(tile, nullptr);
    gboolean handled = FALSE;
    g_signal_emit_by_name(tile->gobj(), "popup-menu", &handled);
    ASSERT_TRUE(waitFor([&] { return sidebar.contextMenu().get_mapped(); }));
    auto* item = findByAccessibleName<Gtk::MenuItem>(sidebar.contextMenu(), entry);
    ASSERT_NE(item, nullptr) << entry;
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(sidebar.contextMenu().gobj()), GTK_WIDGET(item->gobj()), TRUE);
    settle();
  }

  void command(const char* name) {
    GActionGroup* actions = gtk_widget_get_action_group(GTK_WIDGET(_screen->gobj()), MainScreen::kActionPrefix);
    ASSERT_NE(actions, nullptr);
    g_action_group_activate_action(actions, name, nullptr);
    settle();
  }

  // Puts the keyboard in the editor's page, then types there as the keyboard does.
  static void typeIn(EditorWidget& editor, const std::string& text) {
    editor.textView().grab_focus();
    typeAtCaret(editor.buffer(), text);
  }

  static int caretOf(EditorWidget& editor) { return editor.buffer()->get_insert()->get_iter().get_offset(); }

  // As after a restart, once the preferences file holds what the last window left there: the
  // novel and the preferences read afresh from the disk.
  MainScreen& restart() {
    const std::string key = BesidePage::preferenceKey(_project->id);
    runUntilDone(_screen->flushAndWait(5s));
    _window.reset();
    [&] { ASSERT_TRUE(waitFor([&] { return readFile(PreferencesStore::path()).find(key) != std::string::npos; })); }();
    settle();
    _services = std::make_unique<Services>();
    _project = runUntilDone(_services->projects.openProject(_project->path));
    return open();
  }
  // The preferences file's line for this novel's page beside.
  std::string rememberedLine() {
    const auto text = readFile(PreferencesStore::path());
    const auto at = text.find(BesidePage::preferenceKey(_project->id) + "=");
    return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
  }

  std::string manifestText() { return readFile(_project->path + "/.plotloom"); }
  // The page as the disk has it now.
  std::string storedText(const std::shared_ptr<Page>& page) {
    auto reread = runUntilDone(_services->projects.openProject(_project->path));
    for (const auto& chapter : reread->chapters)
      for (const auto& each : chapter->pages)
        if (each->id == page->id) return each->content;
    return "(gone)";
  }

  TempDir _root;
  std::unique_ptr<Services> _services;
  RecordingNavigator _navigator;
  std::unique_ptr<MessageBar> _messages;
  std::unique_ptr<Gtk::Window> _window;
  std::shared_ptr<NovelProject> _project;
  std::shared_ptr<Page> _first, _second;
  MainScreen* _screen = nullptr;
  std::optional<PageSettings> _settingsBefore;
};

}  // namespace

TEST_F(SplitViewTest, TwoPagesTypedInTurnAreBothSavedAndCounted) {
  auto& screen = open();
  EXPECT_EQ(screen.besideEditor(), nullptr);
  ASSERT_NO_FATAL_FAILURE(fromMenu(1, "Open Beside"));
  ASSERT_TRUE(waitFor([&] { return screen.besideEditor() != nullptr; }));
  auto& main = *screen.editor();
  auto& beside = *screen.besideEditor();
  ASSERT_EQ(main.document()->page(), _first);
  ASSERT_EQ(beside.document()->page(), _second);
  EXPECT_NE(main.document(), beside.document());
  EXPECT_TRUE(findByAccessibleName<Gtk::Widget>(screen, "Page Beside")->get_mapped());

  typeIn(main, "The tide turned.");
  typeIn(beside, "Check the tide tables.");
  typeIn(main, " Gulls rose.");
  // Counted as any page is, while typing: each page, and the chapter they share.
  EXPECT_EQ(_first->wordCount, 5);
  EXPECT_EQ(_second->wordCount, 4);
  EXPECT_EQ(screen.totalText(), "9 words");
  auto& sidebar = *findAll<PageSidebar>(screen).at(0);
  EXPECT_EQ(std::string(sidebar.list().get_row_at_index(1)->get_accessible()->get_description()), "4 words");

  // Each saved by its own autosave, without leaving either page.
  EXPECT_TRUE(_screen->session().hasPendingSave());
  ASSERT_TRUE(waitFor([&] {
    const auto text = manifestText();
    return text.find("The tide turned. Gulls rose.") != std::string::npos &&
           text.find("Check the tide tables.") != std::string::npos;
  }));
  EXPECT_EQ(storedText(_first), "The tide turned. Gulls rose.\n");
  EXPECT_EQ(storedText(_second), "Check the tide tables.\n");

  // The same entry closes it again.
  ASSERT_NO_FATAL_FAILURE(fromMenu(1, "Close Beside"));
  EXPECT_EQ(screen.besideEditor(), nullptr);
  EXPECT_EQ(screen.besidePage().page(), nullptr);
}

TEST_F(SplitViewTest, TheSamePageOnBothSidesIsOneDocumentWithACaretForEachSide) {
  auto& screen = open();
  // Without a page named, the command opens the page being written beside itself.
  command("open-beside");
  ASSERT_NE(screen.besideEditor(), nullptr);
  auto& main = *screen.editor();
  auto& beside = *screen.besideEditor();
  ASSERT_EQ(beside.document(), main.document()) << "one document, two views";

  typeIn(main, "Boats came in.");
  main.buffer()->place_cursor(main.buffer()->get_iter_at_offset(5));
  typeIn(beside, "");  // the keyboard beside, whose caret it now is
  beside.buffer()->place_cursor(beside.buffer()->end());
  typeIn(beside, " Night fell.");
  EXPECT_EQ(main.plainText(), "Boats came in. Night fell.\n") << "shows on both at once";
  EXPECT_EQ(_first->wordCount, 5);
  // Back on the first side, its caret is where it was left there.
  main.textView().grab_focus();
  EXPECT_EQ(caretOf(main), 5);
  beside.textView().grab_focus();
  EXPECT_EQ(caretOf(beside), 26);

  // One history: Undo on either side takes back what either typed, and both show it.
  main.textView().grab_focus();
  main.undo();
  EXPECT_EQ(beside.plainText(), "Boats came in. Night \n") << "the last word typed beside";
  beside.redo();
  EXPECT_EQ(main.plainText(), "Boats came in. Night fell.\n");
  ASSERT_TRUE(waitFor([&] { return manifestText().find("Boats came in. Night fell.") != std::string::npos; }));
}

TEST_F(SplitViewTest, ClosingTheSecondSideLeavesTheFirstAsItWas) {
  struct Case {
    const char* what;
    int besideRow;  // the page opened beside
  };
  for (const Case& each : {Case{"another page", 1}, Case{"the same page", 0}}) {
    SCOPED_TRACE(each.what);
    auto& screen = open();
    // A name of the story notes, marked in the page.
    if (runUntilDone(screen.novel().loadedStoryNotes()).empty())
      runUntilDone(screen.novel().createStoryNote(StoryNote::Kind::kPlace, "Harbour"));
    auto& main = *screen.editor();
    const auto document = main.document();
    typeIn(main, "A Harbour at dawn.");
    // What Undo does to it now.
    main.undo();
    const auto undone = main.plainText();
    main.redo();
    main.buffer()->place_cursor(main.buffer()->get_iter_at_offset(2));
    const auto text = main.plainText();
    const auto undoable = document->undoManager().canUndo();

    ASSERT_NO_FATAL_FAILURE(fromMenu(each.besideRow, "Open Beside"));
    ASSERT_NE(screen.besideEditor(), nullptr);
    typeIn(*screen.besideEditor(), "Note.");
    screen.besideEditor()->undo();  // beside's own change taken back, so the first side's text is as it was
    for (auto* editor : {&main, screen.besideEditor()}) editor->nameMarker()->markAll();
    auto* close = findByAccessibleName<Gtk::Button>(screen, "Close the Page Beside");
    ASSERT_NE(close, nullptr);
    close->clicked();
    settle();
    EXPECT_EQ(screen.besideEditor(), nullptr);
    ASSERT_EQ(screen.editor(), &main);
    EXPECT_EQ(main.document(), document) << "the same document, history and all";
    main.textView().grab_focus();
    EXPECT_EQ(caretOf(main), 2);
    EXPECT_EQ(main.plainText(), text);
    EXPECT_EQ(document->undoManager().canUndo(), undoable);
    ASSERT_NE(main.nameMarker(), nullptr);
    EXPECT_TRUE(document->get_iter_at_offset(2).has_tag(
        document->get_tag_table()->lookup(EditorTags::kStoryNoteName)))
        << "the name still marked";
    main.undo();
    EXPECT_EQ(main.plainText(), undone) << "its history as it was";
  }
}

TEST_F(SplitViewTest, TheChoiceSurvivesARestartAndTheManifestNeverHearsOfIt) {
  open();
  ASSERT_FALSE(runUntilDone(_screen->flushAndWait(5s)).has_value());
  const std::string manifest = manifestText();
  ASSERT_NO_FATAL_FAILURE(fromMenu(1, "Open Beside"));
  ASSERT_FALSE(runUntilDone(_screen->flushAndWait(5s)).has_value());
  EXPECT_EQ(manifestText(), manifest);
  ASSERT_TRUE(waitFor([&] { return rememberedLine().find(_second->id) != std::string::npos; })) << rememberedLine();

  auto& again = restart();
  ASSERT_TRUE(waitFor([&] { return again.besideEditor() != nullptr; }));
  EXPECT_EQ(again.besideEditor()->document()->page()->id, _second->id);
  EXPECT_EQ(again.editor()->document()->page()->id, _first->id) << "the page being written as ever";

  // Closed, it stays closed next time.
  command("open-beside");
  ASSERT_EQ(again.besideEditor(), nullptr);
  ASSERT_TRUE(waitFor([&] { return rememberedLine() == BesidePage::preferenceKey(_project->id) + "="; }))
      << rememberedLine();
  auto& third = restart();
  runUntilDone(third.besidePage().restore());
  settle();
  EXPECT_EQ(third.besideEditor(), nullptr);
  EXPECT_EQ(manifestText(), manifest);
}

TEST_F(SplitViewTest, ADeletedPageTakesItsSideAlong) {
  auto& screen = open();
  ASSERT_NO_FATAL_FAILURE(fromMenu(1, "Open Beside"));
  ASSERT_NE(screen.besideEditor(), nullptr);
  ASSERT_TRUE(runUntilDone(screen.novel().deletePage(_second)));
  EXPECT_EQ(screen.besideEditor(), nullptr);
  EXPECT_EQ(screen.besidePage().page(), nullptr);
}

// Another computer's version of the page beside, brought as a sync tool brings it (a temporary
// file renamed over the manifest): that side shows it, the page being written is left alone.
TEST_F(SplitViewTest, ThePageBesideTakesInWhatAnotherComputerWrote) {
  auto& screen = open();
  ASSERT_NO_FATAL_FAILURE(fromMenu(1, "Open Beside"));
  ASSERT_TRUE(waitFor([&] { return screen.besideEditor() != nullptr; }));
  auto& main = *screen.editor();
  auto& beside = *screen.besideEditor();
  typeIn(main, "The tide turned.");
  ASSERT_TRUE(waitFor([&] { return storedText(_first) == "The tide turned.\n"; }));

  auto other = runUntilDone(_services->projects.openProject(_project->path));
  for (const auto& page : other->chapters.at(0)->pages)
    if (page->id == _second->id) page->content = std::string("Written on the laptop.\n");
  const std::string temporary = _project->path + "/.syncthing..plotloom.tmp";
  writeFile(temporary, other->toJsonString());
  std::filesystem::rename(temporary, _project->path + "/.plotloom");

  ASSERT_TRUE(waitFor([&] { return beside.document()->plainText().starts_with("Written on the laptop."); }, 30s))
      << beside.document()->plainText();
  EXPECT_EQ(_second->wordCount, 4);
  EXPECT_TRUE(main.document()->plainText().starts_with("The tide turned."));
  EXPECT_FALSE(beside.document()->isDirty());
}

TEST_F(SplitViewTest, ANarrowWindowPutsOneAboveTheOther) {
  auto& screen = open(1400);
  ASSERT_NO_FATAL_FAILURE(fromMenu(1, "Open Beside"));
  auto& main = *screen.editor();
  auto* besideBox = findByAccessibleName<Gtk::Widget>(screen, "Page Beside");
  ASSERT_NE(besideBox, nullptr);
  auto placeOf = [&](Gtk::Widget& widget) {
    int x = 0, y = 0;
    widget.translate_coordinates(*screen.splitPages(), 0, 0, x, y);
    return std::pair{x, y};
  };
  ASSERT_TRUE(waitFor([&] { return besideBox->get_mapped() && screen.splitPages()->sideBySide(); }));
  EXPECT_GT(placeOf(*besideBox).first, placeOf(main).first + main.get_allocated_width() - 2);
  EXPECT_EQ(placeOf(*besideBox).second, placeOf(main).second);

  _window->resize(640, 700);
  ASSERT_TRUE(waitFor([&] { return _window->get_allocated_width() == 640 && !screen.splitPages()->sideBySide(); }));
  settle();
  EXPECT_TRUE(main.get_mapped());
  EXPECT_TRUE(besideBox->get_mapped());
  EXPECT_EQ(placeOf(*besideBox).first, placeOf(main).first);
  EXPECT_GE(placeOf(*besideBox).second, placeOf(main).second + main.get_allocated_height());
  EXPECT_EQ(besideBox->get_allocated_width(), main.get_allocated_width());

  _window->resize(1400, 700);
  EXPECT_TRUE(waitFor([&] { return screen.splitPages()->sideBySide(); }));
}

// What the novel changes in a page's text goes into the page's open document when it is open
// beside, as for the page being written: one edit, which Undo takes back, and never written over
// by that document's next save.
TEST_F(SplitViewTest, ARestoreAndAReplacementReachThePageBesideThroughItsDocument) {
  auto& screen = open();
  ASSERT_NO_FATAL_FAILURE(fromMenu(1, "Open Beside"));
  auto& beside = *screen.besideEditor();
  typeIn(beside, "The ferry was late.");
  ASSERT_TRUE(runUntilDone(screen.novel().takeSnapshot(_second, "")));
  typeIn(beside, " Nobody came.");
  auto snapshots = runUntilDone(screen.novel().snapshotsOf(_second->id));
  ASSERT_TRUE(snapshots && !snapshots->empty());
  ASSERT_TRUE(runUntilDone(screen.novel().restoreSnapshot(snapshots->front())));
  EXPECT_EQ(beside.plainText(), "The ferry was late.\n");
  EXPECT_EQ(_second->wordCount, 4);

  OpenNovel::Search search("ferry", SearchOptions{});
  auto found = runUntilDone(screen.novel().findAll(search));
  ASSERT_TRUE(found && found->matches == 1);
  ASSERT_TRUE(runUntilDone(screen.novel().replaceAll(std::move(*found), "boat")));
  EXPECT_EQ(beside.plainText(), "The boat was late.\n");
  beside.undo();
  EXPECT_EQ(beside.plainText(), "The ferry was late.\n");
  ASSERT_FALSE(runUntilDone(screen.flushAndWait(5s)).has_value());
  EXPECT_EQ(storedText(_second), "The ferry was late.\n");
}

TEST_F(SplitViewTest, AfterADialogTheKeyboardIsBackOnTheSideItWasOn) {
  auto& screen = open();
  ASSERT_NO_FATAL_FAILURE(fromMenu(1, "Open Beside"));
  for (auto* side : {screen.besideEditor(), screen.editor()}) {
    typeIn(*side, "Words.");
    ASSERT_NO_FATAL_FAILURE(fromMenu(1, "Details\u2026"));
    auto* dialog = waitForDialog("Page Details");
    ASSERT_NE(dialog, nullptr);
    ASSERT_NO_FATAL_FAILURE(press(*dialog, Gtk::RESPONSE_CANCEL));
    EXPECT_TRUE(waitFor([&] { return side->textView().is_focus(); }))
        << (side == screen.editor() ? "the first side" : "the side beside");
  }
}

TEST_F(SplitViewTest, KeepingTheLineInTheMiddleMovesOnlyTheSideBeingTypedOn) {
  runUntilDone(_services->page.load());
  _settingsBefore = _services->page.settings();
  PageSettings settings = *_settingsBefore;
  settings.keepLineInMiddle = true;
  runUntilDone(_services->page.save(settings));
  std::string lines;
  for (int i = 0; i < 80; ++i) lines += "A line of the harbour.\n";
  _first->content = lines;
  auto& screen = open();
  command("open-beside");
  auto& main = *screen.editor();
  auto& beside = *screen.besideEditor();
  ASSERT_EQ(beside.document(), main.document());
  ASSERT_TRUE(waitFor([&] { return beside.scroller().get_vadjustment()->get_upper() > 1000; }));
  beside.scroller().get_vadjustment()->set_value(0);
  main.textView().grab_focus();
  main.buffer()->place_cursor(main.buffer()->end());
  for (int i = 0; i < 5; ++i) {
    typeIn(main, "\nMore.");
    settle();
  }
  ASSERT_TRUE(waitFor([&] { return main.scroller().get_vadjustment()->get_value() > 500; }));
  settle();
  EXPECT_EQ(beside.scroller().get_vadjustment()->get_value(), 0) << "the view beside stays where it was";
}
