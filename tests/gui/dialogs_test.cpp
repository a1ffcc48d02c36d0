// The modal dialogs with real widgets: no key pressed without looking confirms anything.
#include "widgets/dialogs.hpp"
#include "../unit/test_support.hpp"
#include "core/gio.hpp"
#include "gui_support.hpp"

#include <gdkmm/monitor.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

// Gives a test its own parent window, shown before the test body runs and destroyed after it. The
// tests open a dialog on that window, find it by its title, drive its widgets directly and then
// run the main loop until the dialog's answer is in.
class DialogsTest : public testing::Test {
 protected:
  // GTEST_SKIP returns from here, so without a display the window is never made and the test body
  // does not run. TearDown still runs, and resetting the empty pointer does nothing.
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
    _window = std::make_unique<Gtk::Window>();
    _window->show_all();
  }
  void TearDown() override { _window.reset(); }

  // Dialogs are built inside the calls under test, so a title is the one handle a test has on
  // them. Returns null when no window with that title turns up in time, so callers assert on the
  // result before using it. The pointer does not own the dialog and is of no use once the dialog
  // has closed.
  Gtk::Dialog* waitForDialog(const std::string& title) {
    if (!waitFor([&] { return findWindow(title) != nullptr; })) return nullptr;
    auto* dialog = dynamic_cast<Gtk::Dialog*>(findWindow(title));
    // Keys reach a dialog once it is on screen with its focus set.
    waitFor([&] { return dialog->get_mapped(); });
    settle(30ms);
    return dialog;
  }

  std::unique_ptr<Gtk::Window> _window;
};

}  // namespace

// Opens a fresh dialog for each key, since any of these keys is expected to close it. With the
// focus on Cancel, Enter and space press that button, and Escape closes the dialog. All four must
// end in a false answer, not merely leave the dialog standing.
TEST_F(DialogsTest, AConfirmationOpensOnCancelAndNoKeyConfirmsIt) {
  for (guint key : {GDK_KEY_Return, GDK_KEY_KP_Enter, GDK_KEY_space, GDK_KEY_Escape}) {
    auto answer = Dialogs::confirm(_window.get(), ConfirmDialogOptions("Delete Chapter", "Sure?", "Delete"));
    auto* dialog = waitForDialog("Delete Chapter");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->get_focus(), dialog->get_widget_for_response(Gtk::RESPONSE_CANCEL)) << "the focus is on Cancel";
    sendKey(*dialog, key);
    ASSERT_TRUE(waitFor([&] { return answer.done(); })) << gdk_keyval_name(key) << " left the dialog open";
    EXPECT_FALSE(answer.takeResult()) << gdk_keyval_name(key) << " confirmed";
  }
  // The confirming button still confirms.
  auto answer = Dialogs::confirm(_window.get(), ConfirmDialogOptions("Close Without Saving?", "Lost.", "Close Anyway"));
  auto* dialog = waitForDialog("Close Without Saving?");
  ASSERT_NE(dialog, nullptr);
  // Emits the button's own click, with no key or focus involved. Without this part, a dialog that
  // could never confirm at all would pass the loop above.
  dynamic_cast<Gtk::Button*>(dialog->get_widget_for_response(Gtk::RESPONSE_OK))->clicked();
  EXPECT_TRUE(runUntilDone(std::move(answer)));
}

// Here the focus starts in the text field, not on Cancel, so Enter goes to the field. It must
// neither confirm nor close: the same dialog has to be still open for the Escape that follows.
TEST_F(DialogsTest, EnterInATextFieldDoesNotConfirmAndEscapeCancels) {
  auto answer = Dialogs::askText(_window.get(), TextDialogOptions("Create New Novel", "Novel Title", "", "Create"));
  auto* dialog = waitForDialog("Create New Novel");
  ASSERT_NE(dialog, nullptr);
  auto entries = findAll<Gtk::Entry>(*dialog);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0]->has_focus());
  entries[0]->set_text("Title");
  sendKey(*dialog, GDK_KEY_Return);
  // A fixed wait, because the point is that nothing happens and there is no condition to wait for.
  // The main loop gets 300 ms in which a wrong confirmation would show up.
  settle(300ms);
  EXPECT_FALSE(answer.done()) << "Enter confirmed the text dialog";
  sendKey(*dialog, GDK_KEY_Escape);
  ASSERT_TRUE(waitFor([&] { return answer.done(); }));
  // No value at all, although "Title" had been typed: a cancelled dialog is told apart from one
  // confirmed with some text.
  EXPECT_FALSE(answer.takeResult().has_value());
}

TEST_F(DialogsTest, AChoiceOpensOnCancelNoKeyChoosesAndEachButtonAnswersForItself) {
  const ChoiceDialogOptions options("Save Changes?", "They are not saved yet.", "Save", "Discard");
  // Counts the closings reported for this test's window. The comparison gives a bool, so a closing
  // reported for another parent adds 0.
  int closed = 0;
  sigc::connection counting =
      Dialogs::signalClosed().connect([&](Gtk::Window* parent) { closed += parent == _window.get(); });
  for (guint key : {GDK_KEY_Return, GDK_KEY_KP_Enter, GDK_KEY_space, GDK_KEY_Escape}) {
    auto answer = Dialogs::choose(_window.get(), options);
    auto* dialog = waitForDialog("Save Changes?");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->get_focus(), dialog->get_widget_for_response(Gtk::RESPONSE_CANCEL))
        << "the focus is on Cancel";
    sendKey(*dialog, key);
    ASSERT_TRUE(waitFor([&] { return answer.done(); })) << gdk_keyval_name(key) << " left the dialog open";
    EXPECT_EQ(answer.takeResult(), Dialogs::Choice::kCancel) << gdk_keyval_name(key) << " chose";
  }
  struct Case {
    const char* label;
    Dialogs::Choice choice;
  };
  // The first label passed in the options answers kKeep and the second kDrop, whatever words they
  // carry. Finding the buttons by label, not by response, checks that the words the writer reads
  // belong to the answer given.
  for (auto c : {Case{"Save", Dialogs::Choice::kKeep}, Case{"Discard", Dialogs::Choice::kDrop},
                 Case{"Cancel", Dialogs::Choice::kCancel}}) {
    auto answer = Dialogs::choose(_window.get(), options);
    auto* dialog = waitForDialog("Save Changes?");
    ASSERT_NE(dialog, nullptr);
    auto buttons =
        findAll<Gtk::Button>(*dialog, [&](Gtk::Button& button) { return button.get_label() == c.label; });
    ASSERT_EQ(buttons.size(), 1u) << c.label;
    buttons[0]->clicked();
    EXPECT_EQ(runUntilDone(std::move(answer)), c.choice) << c.label;
  }
  // Four dialogs closed by a key and three by a button make 7, so a cancelled dialog is reported
  // just like an answered one.
  EXPECT_EQ(closed, 7) << "each closing told, for the window to take the keyboard back";
  // The signal is reached through a static function and does not belong to this test, while the
  // handler refers to the local counter. It has to be disconnected before the counter goes out of
  // scope.
  counting.disconnect();
}

TEST_F(DialogsTest, TheExportChooserOpensWithTheLastFormatAndStandardOption) {
  TempDir root;
  // One store serves all the steps, which is how a choice confirmed in one step reaches the next.
  // The first step expects ODT and no tick, so no earlier choice may be stored when the test
  // begins.
  PreferencesStore preferences;
  struct Step {
    const char* opensWith;  // the format shown as it opens
    bool ticked;            // "Standard manuscript format" as it opens
    bool tickable;
    const char* name;  // the file name offered
    const char* pick;  // what the writer then chooses; nullptr: Cancel
    bool tick;
  };
  // The rows form a chain, and their order matters. Row one picks DOCX with the tick, so row two
  // opens on "docx", ticked. Row two picks Markdown, so row three opens on "md" with the tick kept
  // but greyed out. Row three cancels, so row four opens just as row three did. Row four picks
  // PDF, which the fresh store further down must find.
  const Step steps[] = {
      {"odt", false, true, "Novel.odt", "docx", true},
      {"docx", true, true, "Novel.docx", "md", true},
      // Markdown has no such option: it stays ticked for the next format that has it.
      {"md", true, false, "Novel.md", nullptr, false},
      {"md", true, false, "Novel.md", "pdf", true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string("opening on ") + step.opensWith);
    auto choosing = Dialogs::chooseExport(_window.get(), "Novel", preferences);
    auto* dialog = dynamic_cast<Gtk::FileChooserDialog*>(waitForDialog("Export Manuscript"));
    ASSERT_NE(dialog, nullptr);
    auto* format = findByAccessibleName<Gtk::ComboBoxText>(*dialog, "Format");
    auto standards = findAll<Gtk::CheckButton>(
        *dialog, [](Gtk::CheckButton& button) { return button.get_label() == "Standard manuscript format"; });
    ASSERT_TRUE(format && standards.size() == 1);
    auto* standard = standards.front();
    EXPECT_EQ(std::string(format->get_active_id()), step.opensWith);
    EXPECT_EQ(standard->get_active(), step.ticked);
    // Ticked and tickable are separate: on Markdown the box keeps its tick while it cannot be
    // clicked.
    EXPECT_EQ(standard->get_sensitive(), step.tickable);
    EXPECT_EQ(std::string(dialog->get_current_name()), step.name);
    if (!step.pick) {
      dialog->response(Gtk::RESPONSE_CANCEL);
      EXPECT_EQ(runUntilDone(std::move(choosing)), std::nullopt);
      continue;
    }
    dialog->set_current_folder(root.path());
    format->set_active_id(step.pick);
    standard->set_active(step.tick);
    dialog->response(Gtk::RESPONSE_OK);
    auto choice = runUntilDone(std::move(choosing));
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->options.format, *ExportService::formatNamed(step.pick));
    // The tick counts only where the format has the option. Row two ticks the box and picks
    // Markdown, so the exported options say false, yet the next row still opens ticked.
    EXPECT_EQ(choice->options.standardManuscript, step.tick && std::string(step.pick) != "md");
  }

  // Kept in the preferences file: writes reach it in the order asked, so once a later one is
  // done, a store reading the file afresh finds the last choice.
  runUntilDone(preferences.setString("unrelated", "value"));
  auto choosing = Dialogs::chooseExport(_window.get(), "Novel", PreferencesStore());
  auto* dialog = dynamic_cast<Gtk::FileChooserDialog*>(waitForDialog("Export Manuscript"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(std::string(findByAccessibleName<Gtk::ComboBoxText>(*dialog, "Format")->get_active_id()), "pdf");
  EXPECT_EQ(std::string(dialog->get_current_name()), "Novel.pdf");
  dialog->response(Gtk::RESPONSE_CANCEL);
  // Cancelling only requests the end. Running until the answer is in lets the chooser finish
  // before TearDown destroys its parent window.
  runUntilDone(std::move(choosing));
}

TEST_F(DialogsTest, TheExportChooserExportsTheStoryNotesAndTheSynopsisAsMarkdownOrOdt) {
  TempDir root;
  PreferencesStore preferences;
  // EPUB is a format the manuscript offers and the story notes do not, so the first change of
  // content below has to fall back to another one. The write is waited for, so the setting is in
  // place when the chooser opens.
  runUntilDone(preferences.setString("export-format", "epub"));
  auto choosing = Dialogs::chooseExport(_window.get(), "Novel", preferences);
  auto* dialog = dynamic_cast<Gtk::FileChooserDialog*>(waitForDialog("Export Manuscript"));
  ASSERT_NE(dialog, nullptr);
  auto* content = findByAccessibleName<Gtk::ComboBoxText>(*dialog, "Export");
  auto* format = findByAccessibleName<Gtk::ComboBoxText>(*dialog, "Format");
  auto standards = findAll<Gtk::CheckButton>(
      *dialog, [](Gtk::CheckButton& button) { return button.get_label() == "Standard manuscript format"; });
  ASSERT_TRUE(content && format && standards.size() == 1);
  auto* standard = standards.front();
  auto formats = [format] {
    std::vector<std::string> ids;
    for (const auto& row : format->get_model()->children()) {
      Glib::ustring id;
      // A ComboBoxText keeps the shown text in column 0 of its model and the id in column 1.
      // Comparing ids keeps the check independent of the wording.
      row.get_value(1, id);
      ids.push_back(id);
    }
    return ids;
  };
  // One change made to a chooser that stays open, and what it must show afterwards. The steps
  // build on each other, so a row moved or removed alters what the later rows should expect.
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* title;
    std::vector<std::string> formats;
    const char* format;
    const char* name;
    bool tickable;
  };
  const std::vector<std::string> all = {"odt", "docx", "pdf", "epub", "md", "txt"};
  // The format falls back only when it has to: EPUB becomes ODT for the story notes, but Markdown
  // survives the moves to the synopsis and back to the manuscript. The name follows the content
  // until the writer types one. After that "Cast" stays, and only its ending follows the format,
  // from "Cast.md" to "Cast.odt".
  const std::vector<Step> steps = {
      {"opened", [] {}, "Export Manuscript", all, "epub", "Novel.epub", false},
      {"story notes: EPUB is not among their formats",
       [&] { content->set_active_id("story-notes"); }, "Export Story Notes", {"odt", "md"}, "odt",
       "Novel Story Notes.odt", false},
      {"Markdown", [&] { format->set_active_id("md"); }, "Export Story Notes", {"odt", "md"}, "md",
       "Novel Story Notes.md", false},
      {"the synopsis: the name offered follows", [&] { content->set_active_id("synopsis"); }, "Export Synopsis",
       {"odt", "md"}, "md", "Novel Synopsis.md", false},
      {"the manuscript again, its format kept",
       [&] { content->set_active_id("manuscript"); }, "Export Manuscript", all, "md", "Novel.md", false},
      {"a name of the writer's own", [&] { dialog->set_current_name("Cast.md"); }, "Export Manuscript", all, "md",
       "Cast.md", false},
      {"which stays", [&] { content->set_active_id("story-notes"); }, "Export Story Notes", {"odt", "md"}, "md",
       "Cast.md", false},
      {"ODT, without the manuscript's option", [&] { format->set_active_id("odt"); }, "Export Story Notes",
       {"odt", "md"}, "odt", "Cast.odt", false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(dialog->get_title(), step.title);
    EXPECT_EQ(formats(), step.formats);
    EXPECT_EQ(std::string(format->get_active_id()), step.format);
    EXPECT_EQ(std::string(dialog->get_current_name()), step.name);
    EXPECT_EQ(standard->get_sensitive(), step.tickable);
  }
  // Code can tick a box that is greyed out for the user. The chooser must then ignore the tick,
  // because the content is the story notes, even though ODT has this option for a manuscript.
  standard->set_active(true);
  dialog->set_current_folder(root.path());
  dialog->response(Gtk::RESPONSE_OK);
  auto choice = runUntilDone(std::move(choosing));
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->path, root.path() + "/Cast.odt");
  EXPECT_EQ(choice->options.content, ExportContent::kStoryNotes);
  EXPECT_EQ(choice->options.format, ExportFormat::kOdt);
  EXPECT_FALSE(choice->options.standardManuscript);
}

// Also run on a small screen of its own (tests/CMakeLists.txt), where the chooser's own size
// would reach past the bottom.
TEST_F(DialogsTest, TheExportChooserFitsTheScreen) {
  auto choosing = Dialogs::chooseExport(_window.get(), "Novel", PreferencesStore());
  auto* dialog = waitForDialog("Export Manuscript");
  ASSERT_NE(dialog, nullptr);
  auto monitor = dialog->get_display()->get_monitor_at_window(dialog->get_window());
  Gdk::Rectangle room, frame;
  // The work area leaves out panels and docks, and the frame extents include the window manager's
  // title bar and borders. Comparing the bare window with the whole monitor would let a partly
  // hidden chooser pass.
  monitor->get_workarea(room);
  dialog->get_window()->get_frame_extents(frame);
  EXPECT_LE(frame.get_width(), room.get_width());
  EXPECT_LE(frame.get_height(), room.get_height());
  EXPECT_GE(frame.get_x(), room.get_x());
  EXPECT_GE(frame.get_y(), room.get_y());
  EXPECT_LE(frame.get_x() + frame.get_width(), room.get_x() + room.get_width());
  // Size alone is not enough. A frame 700 high fits a work area 768 high, but placed at y = 100 it
  // would end at 800, with its lower edge out of sight.
  EXPECT_LE(frame.get_y() + frame.get_height(), room.get_y() + room.get_height())
      << "the buttons are in sight";
  dialog->response(Gtk::RESPONSE_CANCEL);
  runUntilDone(std::move(choosing));
}

TEST_F(DialogsTest, APresetSetsTheChoosersChoicesAndIsSavedReplacedAfterAskingAndRemoved) {
  TempDir root;
  ExportOptions agent(ExportFormat::kDocx, true);
  // Out of chapter order on purpose. Options read back from the chooser list the chapters in the
  // novel's order, which is why the expected copy further down has c-1 before c-3.
  agent.chapterIds = {"c-3", "c-1"};
  agent.pages = PageSeparation::kSeparator;
  agent.separator = "* * *";
  agent.titlePage = false;
  ExportPresets presets;
  presets.put(ExportPreset("Agent", agent));
  std::vector<ExportPresets> saved;
  // The callback receives the whole changed set, not just the preset concerned. The size of the
  // list therefore counts the saves, and its last element is the current state.
  Dialogs::ExportNovel novel({{"c-1", "One"}, {"c-2", "Two"}, {"c-3", "Three"}}, presets,
                             [&](ExportPresets changed) { saved.push_back(std::move(changed)); });
  auto choosing = Dialogs::chooseExport(_window.get(), "Novel", PreferencesStore(), novel);
  auto* dialog = dynamic_cast<Gtk::FileChooserDialog*>(waitForDialog("Export Manuscript"));
  ASSERT_NE(dialog, nullptr);
  auto* preset = findByAccessibleName<Gtk::ComboBoxText>(*dialog, "Preset");
  auto* format = findByAccessibleName<Gtk::ComboBoxText>(*dialog, "Format");
  auto* pages = findByAccessibleName<Gtk::ComboBoxText>(*dialog, "Pages");
  auto* separator = findByAccessibleName<Gtk::Entry>(*dialog, "Separator");
  auto* chapters = findByAccessibleName<Gtk::MenuButton>(*dialog, "Chapters");
  auto button = [&](const char* label) {
    auto found = findAll<Gtk::Button>(*dialog, [&](Gtk::Button& each) { return each.get_label() == label; });
    // Null for no match and also for several, so the assertion below catches an ambiguous label as
    // well as a missing button.
    return found.size() == 1 ? found[0] : nullptr;
  };
  auto check = [&](const char* label) {
    auto found =
        findAll<Gtk::CheckButton>(*dialog, [&](Gtk::CheckButton& each) { return each.get_label() == label; });
    return found.size() == 1 ? found[0] : nullptr;
  };
  ASSERT_TRUE(preset && format && pages && separator && chapters && chapters->get_popover());
  // The ticks stand in the order of the novel's chapters, so ticks[1] is c-2. The pointers are
  // kept for the whole test, across the changes of preset.
  auto ticks = findAll<Gtk::CheckButton>(*chapters->get_popover());
  ASSERT_EQ(ticks.size(), 3u);
  auto* save = button("Save as Preset\u2026");
  auto* remove = button("Remove Preset");
  auto* standard = check("Standard manuscript format");
  auto* titlePage = check("Title page");
  ASSERT_TRUE(save && remove && standard && titlePage);
  auto presetIds = [preset] {
    std::vector<std::string> ids;
    for (const auto& row : preset->get_model()->children()) {
      Glib::ustring id;
      row.get_value(1, id);
      ids.push_back(id);
    }
    return ids;
  };
  auto ticked = [&] {
    std::vector<bool> on;
    for (auto* tick : ticks) on.push_back(tick->get_active());
    return on;
  };
  auto chaptersShown = [&] {
    auto labels = findAll<Gtk::Label>(*chapters);
    return labels.empty() ? std::string() : std::string(labels[0]->get_text());
  };

  // As it opens: no preset, every chapter, pages run on, a title page.
  EXPECT_EQ(presetIds(), (std::vector<std::string>{"", "Agent"}));
  EXPECT_EQ(std::string(preset->get_active_id()), "");
  EXPECT_FALSE(remove->get_sensitive());
  EXPECT_EQ(ticked(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(chaptersShown(), "All chapters");
  EXPECT_EQ(std::string(pages->get_active_id()), "run-on");
  EXPECT_FALSE(separator->get_sensitive());
  EXPECT_TRUE(titlePage->get_active());

  // Choosing the preset sets every choice it keeps.
  preset->set_active_id("Agent");
  EXPECT_EQ(std::string(format->get_active_id()), "docx");
  EXPECT_EQ(std::string(dialog->get_current_name()), "Novel.docx");
  EXPECT_TRUE(standard->get_active());
  EXPECT_EQ(ticked(), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(chaptersShown(), "2 of 3 chapters");
  EXPECT_EQ(std::string(pages->get_active_id()), "separator");
  EXPECT_TRUE(separator->get_sensitive());
  EXPECT_EQ(std::string(separator->get_text()), "* * *");
  EXPECT_FALSE(titlePage->get_active());
  EXPECT_TRUE(remove->get_sensitive());

  // Saved under a new name: a preset more, chosen, and handed over to be kept.
  format->set_active_id("pdf");
  save->clicked();
  auto* naming = waitForDialog("Save as Preset");
  ASSERT_NE(naming, nullptr);
  auto* name = findByAccessibleName<Gtk::Entry>(*naming, "Preset Name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name->get_text()), "Agent") << "the preset chosen is offered";
  // The spaces around the name must be trimmed: the preset is looked up as "Print" below.
  name->set_text(" Print ");
  press(*naming, Gtk::RESPONSE_OK);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(presetIds(), (std::vector<std::string>{"", "Agent", "Print"}));
  EXPECT_EQ(std::string(preset->get_active_id()), "Print");
  // What the chooser shows at this point: the choices of "Agent" with the format changed to PDF.
  // "Agent" itself must stay as it was, since changing a choice after picking a preset does not
  // edit that preset.
  ExportOptions print = agent;
  print.format = ExportFormat::kPdf;
  print.chapterIds = {"c-1", "c-3"};
  ASSERT_NE(saved.back().named("Print"), nullptr);
  EXPECT_EQ(saved.back().named("Print")->options, print);
  EXPECT_EQ(saved.back().named("Agent")->options, agent);

  // The same name again replaces that preset, once the writer agrees.
  for (int response : {Gtk::RESPONSE_CANCEL, Gtk::RESPONSE_OK}) {
    SCOPED_TRACE(response == Gtk::RESPONSE_OK ? "replaced" : "kept");
    save->clicked();
    auto* again = waitForDialog("Save as Preset");
    ASSERT_NE(again, nullptr);
    findByAccessibleName<Gtk::Entry>(*again, "Preset Name")->set_text("Agent");
    press(*again, Gtk::RESPONSE_OK);
    auto* replace = waitForDialog("Replace Preset?");
    ASSERT_NE(replace, nullptr);
    press(*replace, response);
  }
  // One save for "Print" and one for the agreed replacement. The pass that answered Cancel added
  // none, or this would be 3.
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved.back().presets.size(), 2u);
  // "Agent" takes over what the chooser shows, which is still the PDF choice saved as "Print". The
  // set stays at two presets because the old entry was replaced, not joined by a second one of the
  // same name.
  EXPECT_EQ(saved.back().named("Agent")->options, print);
  EXPECT_EQ(std::string(preset->get_active_id()), "Agent");

  // Removed, after asking.
  remove->clicked();
  auto* removing = waitForDialog("Remove Preset?");
  ASSERT_NE(removing, nullptr);
  press(*removing, Gtk::RESPONSE_OK);
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved.back().named("Agent"), nullptr);
  EXPECT_EQ(presetIds(), (std::vector<std::string>{"", "Print"}));
  // Removing the chosen preset goes back to the empty row but leaves the chooser's choices alone.
  // The export below still comes out as PDF, in standard format and without a title page.
  EXPECT_EQ(std::string(preset->get_active_id()), "");
  EXPECT_FALSE(remove->get_sensitive());

  // No chapter ticked exports nothing; one is what goes out.
  for (auto* tick : ticks) tick->set_active(false);
  EXPECT_EQ(chaptersShown(), "No chapters");
  // The button is disabled, so an empty selection cannot be exported by mistake for the whole
  // novel.
  EXPECT_FALSE(dialog->get_widget_for_response(Gtk::RESPONSE_OK)->get_sensitive());
  ticks[1]->set_active(true);
  EXPECT_TRUE(dialog->get_widget_for_response(Gtk::RESPONSE_OK)->get_sensitive());
  pages->set_active_id("page-break");
  dialog->set_current_folder(root.path());
  dialog->response(Gtk::RESPONSE_OK);
  auto choice = runUntilDone(std::move(choosing));
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->path, root.path() + "/Novel.pdf");
  EXPECT_EQ(choice->options.chapterIds, std::vector<std::string>{"c-2"});
  EXPECT_EQ(choice->options.pages, PageSeparation::kPageBreak);
  EXPECT_TRUE(choice->options.standardManuscript);
  EXPECT_FALSE(choice->options.titlePage);
  EXPECT_EQ(saved.size(), 3u) << "an export saves no preset";
}

// The chooser may go while it asks for a preset's name (its parent closed): the answer then
// touches nothing of it and saves nothing.
TEST_F(DialogsTest, APresetNamedAfterTheChooserWentIsNotSaved) {
  // Declared before the callback that refers to it, so it outlives the chooser and the naming
  // dialog, and a late save would be recorded here.
  std::vector<ExportPresets> saved;
  Dialogs::ExportNovel novel({{"c-1", "One"}}, ExportPresets(),
                             [&](ExportPresets changed) { saved.push_back(std::move(changed)); });
  auto choosing = Dialogs::chooseExport(_window.get(), "Novel", PreferencesStore(), novel);
  auto* dialog = waitForDialog("Export Manuscript");
  ASSERT_NE(dialog, nullptr);
  auto saves = findAll<Gtk::Button>(
      *dialog, [](Gtk::Button& button) { return button.get_label() == "Save as Preset\u2026"; });
  ASSERT_EQ(saves.size(), 1u);
  saves[0]->clicked();
  auto* naming = waitForDialog("Save as Preset");
  ASSERT_NE(naming, nullptr);
  // The order is the point of the test: the chooser ends first, while the naming dialog opened
  // from it is still on screen and can still be answered.
  dialog->response(Gtk::RESPONSE_CANCEL);
  EXPECT_EQ(runUntilDone(std::move(choosing)), std::nullopt);
  // A usable name confirmed with OK, so neither an empty name nor a cancelled dialog can be the
  // reason that nothing is saved.
  findByAccessibleName<Gtk::Entry>(*naming, "Preset Name")->set_text("Late");
  press(*naming, Gtk::RESPONSE_OK);
  EXPECT_TRUE(saved.empty());
}
