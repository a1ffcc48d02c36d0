// Bringing a book in with real widgets: the preview's split choices and warnings, Cancel and a
// refusal leaving nothing, "Import Chapters…" adding to the open novel and "Import…" making one.
#include "widgets/import_preview_dialog.hpp"
#include "../unit/odt_reading.hpp"
#include "../unit/test_support.hpp"
#include "core/gio.hpp"
#include "gui_support.hpp"
#include "novel/open_novel.hpp"
#include "screens/main_screen.hpp"
#include "screens/main_screen_private.hpp"
#include "screens/welcome_screen.hpp"
#include "screens/welcome_screen_private.hpp"
#include "services/services.hpp"
#include "services/story_notes_service.hpp"
#include "widgets/import_chooser.hpp"

#include <gtkmm/comboboxtext.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/treeview.h>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

// The level is what separates a part from a chapter in the drafts below: 1 for "Part One", 2 for
// "Harbour". The text is one run with no attributes.
ImportedParagraph heading(int level, const std::string& text) {
  ImportedParagraph paragraph;
  paragraph.kind = ImportedParagraph::Kind::kHeading;
  paragraph.level = level;
  paragraph.runs = {DocumentOperation{text, {}}};
  return paragraph;
}

// The kind is left at its default, so a prose paragraph is whatever a new ImportedParagraph is.
// The attributes apply to the whole text, which stays a single run.
ImportedParagraph prose(const std::string& text, DocumentAttributes attributes = {}) {
  ImportedParagraph paragraph;
  paragraph.runs = {DocumentOperation{text, std::move(attributes)}};
  return paragraph;
}

// Two parts of two chapters each, a scene separator in the first chapter, and what a word
// processor's file brings that cannot come along.
ImportSource draft() {
  // The list is flat: nothing nests, and what belongs to a heading follows from the order alone.
  // Moving a paragraph moves it into another chapter or page, and so changes the books the split
  // choices make of it.
  ImportedDocument document;
  document.paragraphs = {heading(1, "Part One"),      heading(2, "Harbour"), prose("The boats came in."),
                         prose("***"),                prose("Night fell."),  heading(2, "Lamp"),
                         prose("The lamp turned."),   heading(1, "Part Two"), heading(2, "Storm"),
                         prose("Rain.", {{"bold", true}}), heading(2, "Calm"), prose("Sun.")};
  // These three counts come back in the dialog's warning in the same order, "3 images, 2
  // footnotes, 1 table". The single table is there for the singular form.
  document.leftOut.counts = {{"images", 3}, {"footnotes", 2}, {"tables", 1}};
  ImportSource source;
  source.format = ImportFormat::kDocx;
  source.path = "/books/draft.docx";
  source.title = "draft";
  source.content = std::move(document);
  return source;
}

// Stands in for reading a file: the path, the cancellable and the progress are ignored, so the
// path need not exist. The source is copied out, which leaves the reader usable again. The capture
// lives in the closure and not in the coroutine's frame, so the Reading has to outlive a read that
// is under way.
ImportPreviewDialog::Reading readAs(ImportSource source) {
  return [source](std::string, GCancellable*, ImportPreviewDialog::Progress) -> Task<ImportSource> {
    co_return source;
  };
}

// A reader that goes on until cancelled, as a long file's does.
Task<ImportSource> readUntilCancelled(std::string, GCancellable* cancellable, ImportPreviewDialog::Progress progress) {
  // Reported before the first wait, so the bar has a value to show while the reading hangs. A
  // quarter is exact in binary, which lets the test compare the bar's fraction with ==.
  progress(0.25);
  while (!g_cancellable_is_cancelled(cancellable)) co_await DelayAwaiter(5ms);
  // Ends as a cancelled GIO operation does, with G_IO_ERROR_CANCELLED. The run is to treat this as
  // the writer's own choice and say nothing, unlike the refusal below.
  throw GlibError(G_IO_ERROR, G_IO_ERROR_CANCELLED, "The import was cancelled");
}

Task<ImportSource> readRefused(std::string, GCancellable*, ImportPreviewDialog::Progress) {
  throw ImportRefusedError("\u201cdraft.docx\u201d is not a Word document.");
  // Not reached, but its co_return is what makes this function a coroutine. Without it the
  // exception would leave the call itself instead of being held in the task until the dialog
  // awaits it.
  co_return ImportSource();
}

// Waits twice: for the window, then for a book with chapters and no split under way. An idle
// dialog alone would not do, since it may be idle before the source is read. Null means that no
// import preview with this title appeared.
ImportPreviewDialog* previewShown(const std::string& title = "Import \u201cdraft.docx\u201d") {
  auto* dialog = dynamic_cast<ImportPreviewDialog*>(waitForDialog(title));
  if (dialog) waitFor([&] { return !dialog->splitting() && !dialog->book().chapters.empty(); });
  return dialog;
}

// The tree's top rows (chapters) and, for each, its page titles.
std::vector<std::pair<std::string, std::vector<std::string>>> treeRows(ImportPreviewDialog& dialog) {
  // Reads the model and not the drawn rows, so it makes no difference whether a chapter is
  // expanded. Column 0 holds the title on both levels. If the tree is not found the result is
  // empty, and the caller's comparison fails with a readable message.
  auto* tree = findByAccessibleName<Gtk::TreeView>(dialog, "Chapters and pages");
  std::vector<std::pair<std::string, std::vector<std::string>>> rows;
  if (!tree) return rows;
  for (const auto& chapter : tree->get_model()->children()) {
    Glib::ustring title;
    chapter.get_value(0, title);
    std::vector<std::string> pages;
    for (const auto& page : chapter.children()) {
      Glib::ustring pageTitle;
      page.get_value(0, pageTitle);
      pages.push_back(pageTitle);
    }
    rows.emplace_back(title, pages);
  }
  return rows;
}

// Warnings are recognised by their style class, not by their words, so an unexpected one shows up
// in the comparison too. They come in the order findAll meets them, and the tests compare that
// order.
std::vector<std::string> warningTexts(ImportPreviewDialog& dialog) {
  std::vector<std::string> texts;
  for (auto* label : findAll<Gtk::Label>(dialog, [](Gtk::Label& label) {
         return label.get_style_context()->has_class("import-warning");
       }))
    texts.push_back(label->get_text());
  return texts;
}

// Gives each test a temporary documents folder, real services and a navigator that records where a
// screen wanted to go. Tests that need a screen put it on with show(); those of the dialog alone
// run it without a parent window.
class ImportTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
    // New novels are made below this folder, so it has to be set before a test creates one.
    // Otherwise the test would write wherever the setting last pointed.
    setDocumentsDirectory(_root / "Documents");
    // A widget can be made only once GTK is initialised, which is why the bar is held by pointer
    // and filled in here, after the check for a display.
    _messages = std::make_unique<MessageBar>();
  }
  void TearDown() override {
    // A preview is a top-level window of its own and does not go with _window. One may still be
    // open when a failed ASSERT has left the test early, and the next test would find it by its
    // title.
    for (auto* window : Gtk::Window::list_toplevels())
      if (dynamic_cast<ImportPreviewDialog*>(window)) window->hide();
    // The window goes while the message bar, the navigator and the services are still there, since
    // the screen in it was built on them. Left to the destructor, this order would hang on the
    // order of the members.
    _window.reset();
  }

  // Shows `screen` in a window with the message bar over it.
  template <typename Screen>
  Screen& show(Screen* screen) {
    // The overlay is managed, so the window owns it, and callers pass the screen managed as well.
    // The message bar is not: it belongs to the fixture and must outlive the window. The screen
    // comes back with its own type so that a test can go on using it.
    _window = std::make_unique<Gtk::Window>();
    _window->set_default_size(1100, 700);
    auto* layers = Gtk::manage(new Gtk::Overlay());
    layers->add(*screen);
    layers->add_overlay(*_messages);
    _window->add(*layers);
    _window->show_all();
    settle(100ms);
    return *screen;
  }

  // Dereferences the message bar, so it can be called only after SetUp has made it.
  ScreenContext context() { return ScreenContext{_navigator, *_messages, _services}; }

  // Declared first and therefore destroyed last: the folder is still there while the services and
  // the widgets are taken down.
  TempDir _root;
  Services _services;
  RecordingNavigator _navigator;
  std::unique_ptr<MessageBar> _messages;
  std::unique_ptr<Gtk::Window> _window;
};

}  // namespace

TEST_F(ImportTest, EachSplitChoiceRemakesTheListAndImportHandsOnTheBookShown) {
  const ImportSource source = draft();
  // Empty until the making is called, which tells "Import handed nothing on" apart from "Import
  // handed on an empty book".
  std::optional<ImportedBook> made;
  ImportPreviewDialog::Making make = [&made](ImportedBook book, GCancellable*,
                                             ImportPreviewDialog::Progress) -> Task<bool> {
    made = std::move(book);
    co_return true;
  };
  // No parent window and no one to tell of a refusal. The path supplies the file name in the
  // dialog's title; the content comes from readAs.
  auto running = ImportPreviewDialog::run(nullptr, source.path, make, nullptr, readAs(source));
  auto* dialog = previewShown();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->split(), ImportSplit());
  EXPECT_EQ(warningTexts(*dialog),
            std::vector<std::string>{"3 images, 2 footnotes, 1 table will not be imported"});
  auto* chapters = findByAccessibleName<Gtk::ComboBoxText>(*dialog, "Chapters at");
  auto* pages = findByAccessibleName<Gtk::ComboBoxText>(*dialog, "Pages at");
  ASSERT_TRUE(chapters && pages);
  EXPECT_TRUE(chapters->is_sensitive() && pages->is_sensitive());

  // (chapters at, pages at): the chapters and their pages as the tree lists them.
  using Rows = std::vector<std::pair<std::string, std::vector<std::string>>>;
  // The third row differs from the first in its pages alone, so both combo boxes are shown to
  // matter. The order counts too: the last row is what Import hands on, and its book is compared
  // with the default split's at the end.
  const std::vector<std::tuple<ImportSplit::Chapters, ImportSplit::Pages>> choices = {
      {ImportSplit::Chapters::kHeading1, ImportSplit::Pages::kNextHeading},
      {ImportSplit::Chapters::kHeading2, ImportSplit::Pages::kNone},
      {ImportSplit::Chapters::kHeading1, ImportSplit::Pages::kSceneSeparators},
  };
  std::vector<Rows> listed;
  for (const auto& [chaptersAt, pagesAt] : choices) {
    ImportSplit split;
    split.chapters = chaptersAt;
    split.pages = pagesAt;
    SCOPED_TRACE(testing::Message() << "chapters " << static_cast<int>(chaptersAt) << ", pages "
                                    << static_cast<int>(pagesAt));
    // The enum's value is used as the row of the combo box. The two must keep the same order, or
    // this picks a different choice from the one expected.
    chapters->set_active(static_cast<int>(chaptersAt));
    pages->set_active(static_cast<int>(pagesAt));
    EXPECT_EQ(dialog->split(), split);
    // The expectation comes from the service itself. What is tested here is that the dialog passes
    // the choice on and shows the outcome, not whether the service splits well.
    const ImportedBook expected = ImportService::split(source, split);
    // Splitting runs beside the interface, and two boxes have just changed, one after the other.
    // The dialog may for a moment hold the book of an earlier choice, so the wait is for the
    // expected book as well as for the end of the work.
    ASSERT_TRUE(waitFor([&] { return !dialog->splitting() && dialog->book() == expected; }));
    Rows shown;
    for (const auto& chapter : expected.chapters) {
      std::vector<std::string> titles;
      for (const auto& page : chapter.pages) titles.push_back(page.title);
      shown.emplace_back(chapter.title, titles);
    }
    EXPECT_EQ(treeRows(*dialog), shown);
    listed.push_back(shown);
  }
  // Each choice made a list of its own.
  EXPECT_NE(listed[0], listed[1]);
  EXPECT_NE(listed[1], listed[2]);

  press(*dialog, ImportPreviewDialog::kImportResponse);
  ASSERT_TRUE(waitFor([&] { return running.done(); }));
  EXPECT_TRUE(running.takeResult());
  ASSERT_TRUE(made.has_value());
  // The loop left the boxes at heading 1 and scene separators, and the book handed on has to equal
  // the one the default split makes. A row added to the end of the table would need another
  // expectation here.
  EXPECT_EQ(*made, ImportService::split(source, ImportSplit()));
}

TEST_F(ImportTest, AProjectWithItsOwnStructureGreysTheChoicesAndNamesItsMissingTexts) {
  ImportedBook book;
  book.title = "Novel";
  ImportedBook::Page page;
  page.title = "Arrival";
  page.runs = {DocumentOperation{"She came by train.\n", {}}};
  page.words = 4;
  book.chapters = {{"One", {page}}};
  book.notes = {{"Maren", "The keeper's daughter."}};
  // "texts" is counted like the images but gets a warning of its own, because the missing ones can
  // be named. The count of 2 matches the two titles in the list below.
  book.leftOut.counts = {{"texts", 2}, {"images", 1}};
  book.leftOut.missing = {"Storm", "Calm"};
  ImportSource source;
  source.format = ImportFormat::kScrivener;
  source.path = "/books/Novel.scriv";
  // The content is a finished book here, not a document of paragraphs. There is nothing left to
  // split, which is why both choices are expected to be greyed.
  source.content = book;
  // No making is passed, because this run ends in Cancel and has no book to hand on.
  auto running = ImportPreviewDialog::run(nullptr, source.path, nullptr, nullptr, readAs(source));
  auto* dialog = previewShown("Import \u201cNovel.scriv\u201d");
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(findByAccessibleName<Gtk::ComboBoxText>(*dialog, "Chapters at")->is_sensitive());
  EXPECT_FALSE(findByAccessibleName<Gtk::ComboBoxText>(*dialog, "Pages at")->is_sensitive());
  EXPECT_EQ(treeRows(*dialog), (std::vector<std::pair<std::string, std::vector<std::string>>>{{"One", {"Arrival"}}}));
  // The note is not a loss, yet its line carries the same style class and so is listed with the
  // warnings, after them. One image and one note check the singular, two texts the plural.
  EXPECT_EQ(warningTexts(*dialog), (std::vector<std::string>{
                                       "1 image will not be imported",
                                       "2 texts are missing and will not be imported: \u201cStorm\u201d, \u201cCalm\u201d",
                                       "1 note will be added to the story notes"}));
  press(*dialog, Gtk::RESPONSE_CANCEL);
  ASSERT_TRUE(waitFor([&] { return running.done(); }));
  EXPECT_FALSE(running.takeResult());
}

TEST_F(ImportTest, CancelWhileReadingAndARefusalLeaveNothingAndARefusalSaysWhy) {
  // (reader, what the writer is told)
  const std::vector<std::pair<ImportPreviewDialog::Reading, std::string>> cases = {
      {readUntilCancelled, ""},
      {readRefused, "\u201cdraft.docx\u201d is not a Word document."},
  };
  for (const auto& [reader, told] : cases) {
    SCOPED_TRACE(told);
    std::vector<std::string> lines;
    bool madeAny = false;
    ImportPreviewDialog::Making make = [&madeAny](ImportedBook, GCancellable*, ImportPreviewDialog::Progress) -> Task<bool> {
      madeAny = true;
      co_return true;
    };
    auto running = ImportPreviewDialog::run(nullptr, "/books/draft.docx", make,
                                            [&lines](const std::string& line) { lines.push_back(line); }, reader);
    // An empty text marks the cancelled case. That reader goes on until someone presses Cancel,
    // while the refused one ends the run by itself and needs no press.
    if (told.empty()) {
      auto* dialog = dynamic_cast<ImportPreviewDialog*>(waitForDialog("Import \u201cdraft.docx\u201d"));
      ASSERT_NE(dialog, nullptr);
      auto* bar = findByAccessibleName<Gtk::ProgressBar>(*dialog, "Import progress");
      ASSERT_NE(bar, nullptr);
      ASSERT_TRUE(waitFor([&] { return bar->get_fraction() == 0.25; }));
      // Nothing has been read yet, so there is no book that Import could hand on.
      EXPECT_FALSE(dialog->get_widget_for_response(ImportPreviewDialog::kImportResponse)->is_sensitive());
      press(*dialog, Gtk::RESPONSE_CANCEL);
    }
    ASSERT_TRUE(waitFor([&] { return running.done(); }));
    EXPECT_FALSE(running.takeResult());
    EXPECT_FALSE(madeAny);
    EXPECT_EQ(findWindow("Import \u201cdraft.docx\u201d"), nullptr);
    // A refusal is told exactly once and a cancelled import not at all.
    EXPECT_EQ(lines, told.empty() ? std::vector<std::string>{} : std::vector<std::string>{told});
  }
}

TEST_F(ImportTest, ImportChaptersAddsTheBookAfterTheLastChapterOnDisk) {
  auto project = runUntilDone(_services.projects.createProject("Lighthouse"));
  runUntilDone(_services.projects.createChapter(project, "Keeper"));
  auto& screen = show(Gtk::manage(new MainScreen(context(), project)));
  ImportedBook book;
  ImportedBook::Page storm;
  storm.title = "Storm";
  // The text is cut where the formatting changes: "Rain" is bold, the rest plain. Joined, the runs
  // are the page's content, "Rain all night.\n", three words as given below.
  storm.runs = {DocumentOperation{"Rain", {{"bold", true}}}, DocumentOperation{" all night.\n", {}}};
  storm.synopsis = "The storm comes.";
  storm.words = 3;
  ImportedBook::Page calm;
  calm.title = "Calm";
  calm.runs = {DocumentOperation{"Sun.\n", {}}};
  calm.words = 1;
  // A title that is the existing chapter's, whose file name is taken.
  book.chapters = {{"Keeper", {storm}}, {"Dawn", {calm}}};
  book.notes = {{"Maren", "The keeper's daughter."}};
  ImportSource source;
  source.format = ImportFormat::kScrivener;
  source.path = "/books/Lighthouse.scriv";
  source.content = book;
  std::string chosenTitle;
  // Takes the place of the file chooser, which a test cannot answer, and keeps the title the
  // screen asked for so that it can be checked once the preview is up.
  MainScreenTesting::useImportChooser(screen, [&chosenTitle](Gtk::Window*, std::string title)
                                                  -> Task<std::optional<std::string>> {
    chosenTitle = title;
    co_return std::string("/books/Lighthouse.scriv");
  });
  MainScreenTesting::useImportReader(screen, readAs(source));
  // The action is activated through the screen's action group, as a menu item would do it, not by
  // calling a method. The import then goes on in the main loop, so what follows has to wait for
  // it.
  GActionGroup* actions = gtk_widget_get_action_group(GTK_WIDGET(screen.gobj()), MainScreen::kActionPrefix);
  g_action_group_activate_action(actions, "import-chapters", nullptr);
  auto* dialog = previewShown("Import \u201cLighthouse.scriv\u201d");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(chosenTitle, "Import Chapters");
  press(*dialog, ImportPreviewDialog::kImportResponse);

  ASSERT_TRUE(waitFor([&] { return project->chapters.size() == 3; }));
  // Opens the project afresh from its folder, giving an object separate from the one on screen.
  // What is checked on it has therefore really been saved.
  auto onDisk = [&] { return runUntilDone(_services.projects.openProject(project->path)); };
  ASSERT_TRUE(waitFor([&] { return onDisk()->chapters.size() == 3; }));
  auto reread = onDisk();
  std::vector<std::string> titles;
  for (const auto& chapter : reread->chapters) titles.push_back(chapter->title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Keeper", "Keeper", "Dawn"}));
  const auto& added = reread->chapters[1];
  // "Keeper" was there first with order 0, so the first imported chapter takes 1. Its title is the
  // same, and its file name must still be another, or one chapter would overwrite the other.
  EXPECT_EQ(added->order, 1);
  EXPECT_NE(added->fileName, reread->chapters[0]->fileName);
  ASSERT_EQ(added->pages.size(), 1u);
  EXPECT_EQ(added->pages[0]->title, "Storm");
  EXPECT_EQ(std::string(added->pages[0]->content), "Rain all night.\n");
  // The cast reaches the plain list of runs so that it can be compared with what was imported. The
  // bold word has to survive the way to disk and back as a run of its own.
  EXPECT_EQ(static_cast<const std::vector<DocumentOperation>&>(added->pages[0]->formatting), storm.runs);
  EXPECT_EQ(added->pages[0]->details.synopsis, "The storm comes.");
  EXPECT_EQ(added->pages[0]->wordCount, 3);
  EXPECT_EQ(added->wordCount, 3);
  // Each new chapter's file holds its text.
  for (size_t i = 1; i < 3; ++i) {
    auto content = odtContentOf(project->path + "/" + reread->chapters[i]->fileName);
    ASSERT_TRUE(content.has_value()) << reread->chapters[i]->fileName;
    EXPECT_NE(content->find(i == 1 ? "all night." : "Sun."), std::string::npos);
  }
  // The first of them is the one on screen, and the notes are in the story notes.
  EXPECT_EQ(screen.selectedChapter()->id, project->chapters[1]->id);
  // The notes may arrive after the chapters, so they get a wait of their own. They are then read
  // from disk as well, apart from what the screen holds.
  ASSERT_TRUE(waitFor([&] { return screen.novel().storyNotes().size() == 1; }));
  auto notes = runUntilDone(StoryNotesService::read(project->path));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]->name, "Maren");
  EXPECT_EQ(notes[0]->notes, "The keeper's daughter.");
}

TEST_F(ImportTest, ImportChaptersReadsTheChosenFileAndAddsItsChapters) {
  auto project = runUntilDone(_services.projects.createProject("Lighthouse"));
  runUntilDone(_services.projects.createChapter(project, "Keeper"));
  auto& screen = show(Gtk::manage(new MainScreen(context(), project)));
  const std::string path = _root / "more.md";
  // No reader is put in here, so the file is really read as Markdown. Each "#" heading becomes a
  // chapter, and the asterisks round "all" must be gone from the page's content.
  writeFile(path, "# Storm\n\nRain *all* night.\n\n# Dawn\n\nSun.\n");
  MainScreenTesting::useImportChooser(screen, [path](Gtk::Window*, std::string) -> Task<std::optional<std::string>> {
    co_return path;
  });
  GActionGroup* actions = gtk_widget_get_action_group(GTK_WIDGET(screen.gobj()), MainScreen::kActionPrefix);
  g_action_group_activate_action(actions, "import-chapters", nullptr);
  auto* dialog = previewShown("Import \u201cmore.md\u201d");
  ASSERT_NE(dialog, nullptr);
  press(*dialog, ImportPreviewDialog::kImportResponse);
  ASSERT_TRUE(waitFor([&] { return project->chapters.size() == 3; }));
  auto reread = runUntilDone(_services.projects.openProject(project->path));
  std::vector<std::string> titles;
  for (const auto& chapter : reread->chapters) titles.push_back(chapter->title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Keeper", "Storm", "Dawn"}));
  EXPECT_EQ(std::string(reread->chapters[1]->pages.at(0)->content), "Rain all night.\n");
}

TEST_F(ImportTest, ImportOnTheWelcomeScreenMakesTheNovelAndOpensIt) {
  // The file lies outside the documents folder, so that the last check can tell a novel made in
  // its proper place from one made beside the imported file.
  const std::string folder = _root / "books";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/harbour.md";
  writeFile(path, "# Arrival\n\nThe boats came in **at dusk**.\n\n***\n\nNight fell.\n\n# Storm\n\nRain.\n");
  auto& screen = show(Gtk::manage(new WelcomeScreen(context())));
  WelcomeScreenTesting::useImportChooser(screen, [path](Gtk::Window*, std::string) -> Task<std::optional<std::string>> {
    co_return path;
  });
  auto* card = findByAccessibleName<Gtk::Button>(screen, "Import\u2026");
  ASSERT_NE(card, nullptr);
  card->clicked();
  auto* dialog = previewShown("Import \u201charbour.md\u201d");
  ASSERT_NE(dialog, nullptr);
  std::vector<std::string> listed;
  for (const auto& [title, pages] : treeRows(*dialog)) listed.push_back(title);
  EXPECT_EQ(listed, (std::vector<std::string>{"Arrival", "Storm"}));
  press(*dialog, ImportPreviewDialog::kImportResponse);
  // Opening the novel is the last step, and the recording navigator only notes it. Once a call is
  // there, its argument is the finished project.
  ASSERT_TRUE(waitFor([&] { return !_navigator.calls.empty(); }));
  const auto& call = _navigator.calls[0];
  EXPECT_EQ(call.route, "/editor");
  ASSERT_NE(call.argument, nullptr);
  ASSERT_EQ(call.argument->chapters.size(), 2u);
  EXPECT_EQ(call.argument->chapters[0]->title, "Arrival");
  // The bold words are bold in the new novel's page.
  const auto& formatting = static_cast<const std::vector<DocumentOperation>&>(call.argument->chapters[0]->pages[0]->formatting);
  // Looks for a run that is exactly "at dusk": bold spread over the neighbouring words, or lost,
  // would fail.
  EXPECT_TRUE(std::any_of(formatting.begin(), formatting.end(), [](const DocumentOperation& run) {
    return run.text() && *run.text() == "at dusk" && run.attributes.count("bold");
  }));
  EXPECT_EQ(std::filesystem::path(call.argument->path).parent_path(), std::filesystem::path(_root / "Documents") / "Plotloom");
}

TEST_F(ImportTest, CancelWhileReadingOnTheWelcomeScreenMakesNoNovel) {
  auto& screen = show(Gtk::manage(new WelcomeScreen(context())));
  WelcomeScreenTesting::useImportChooser(screen, [](Gtk::Window*, std::string) -> Task<std::optional<std::string>> {
    co_return std::string("/books/draft.docx");
  });
  WelcomeScreenTesting::useImportReader(screen, readUntilCancelled);
  findByAccessibleName<Gtk::Button>(screen, "Import\u2026")->clicked();
  auto* dialog = dynamic_cast<ImportPreviewDialog*>(waitForDialog("Import \u201cdraft.docx\u201d"));
  ASSERT_NE(dialog, nullptr);
  press(*dialog, Gtk::RESPONSE_CANCEL);
  // There is no event to wait for when nothing is to happen. The pause gives a mistaken import the
  // time to show itself before the checks.
  settle(100ms);
  EXPECT_TRUE(_navigator.calls.empty());
  const auto projects = std::filesystem::path(_root / "Documents") / "Plotloom";
  // Either is right: the folder for novels was not made, or it was made and holds nothing.
  EXPECT_TRUE(!std::filesystem::exists(projects) || std::filesystem::is_empty(projects));
}

TEST(ImportChooser, AScrivenerProjectsFileStandsForItsFolder) {
  // (chosen, imported)
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/books/Novel.scriv/Novel.scrivx", "/books/Novel.scriv"},
      {"/books/Novel.SCRIV/project.scrivx", "/books/Novel.SCRIV"},
      {"/books/loose.scrivx", "/books/loose.scrivx"},
      {"/books/draft.docx", "/books/draft.docx"},
      {"/books/Novel.scriv", "/books/Novel.scriv"},
  };
  // The paths are compared as text and need not exist. A .scrivx file stands for its folder when
  // that folder ends in .scriv, in capitals or not and whatever the file itself is called. A loose
  // one, and other files, stay as chosen.
  for (const auto& [chosen, imported] : cases) EXPECT_EQ(ImportChooser::importPathOf(chosen), imported) << chosen;
}
