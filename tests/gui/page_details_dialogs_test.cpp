// The page's planning dialogs with real widgets: "Page Details" and its fields, the status labels
// editor, and the choice of chapter a page moves to.
#include "core/gio.hpp"
#include "../unit/test_support.hpp"
#include "gui_support.hpp"
#include "widgets/move_to_chapter_dialog.hpp"
#include "widgets/page_details_dialog.hpp"
#include "widgets/status_labels_dialog.hpp"

#include <algorithm>

#include <gtkmm/button.h>
#include <gtkmm/colorbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/listboxrow.h>
#include <gtkmm/textview.h>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

// Runs the page's three planning dialogs against real GTK widgets. A test gets a task from a
// dialog's ask(), waits for the window by its title, finds fields by accessible name, changes
// them, presses a response and runs the task to its answer. That order matters: the answer is
// complete only after a response, and runUntilDone takes the task by move, so a variable used
// again must first be given a new task. The fixture owns the parent window that the dialogs open
// over.
class PageDialogsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
    _window = std::make_unique<Gtk::Window>();
    _window->show_all();
  }
  // An ASSERT that fails leaves its test at once with the dialog still open. Such dialogs are
  // hidden before their parent window is destroyed, so that the next test's search by title does
  // not find an old one.
  void TearDown() override {
    for (const char* title : {"Page Details", "Status Labels", "Remove Label", "Move to Chapter"})
      if (auto* dialog = findWindow(title)) dialog->hide();
    _window.reset();
  }

  std::unique_ptr<Gtk::Window> _window;
};

// Takes the name before the kind, the reverse of makeStoryNote. Id and name are both strings, so
// the compiler would not notice them swapped.
std::shared_ptr<StoryNote> makeNote(const std::string& id, const std::string& name, StoryNote::Kind kind) {
  return makeStoryNote(id, kind, name);
}

// Returns a reference, so ASSERT, which needs a void function, cannot be used here. The EXPECT
// records which name was missing, and the exception then ends the test before anything is
// dereferenced.
template <typename T>
T& field(Gtk::Widget& root, const std::string& name) {
  auto* found = findByAccessibleName<T>(root, name);
  EXPECT_NE(found, nullptr) << name;
  if (!found) throw std::runtime_error("no field " + name);
  return *found;
}

// Reads column 0, the text column of a ComboBoxText, in the order of the model's rows. A position
// in the result is therefore the number that set_active() takes.
std::vector<std::string> choices(Gtk::ComboBoxText& combo) {
  std::vector<std::string> texts;
  auto model = combo.get_model();
  for (auto row : model->children()) {
    Glib::ustring text;
    row.get_value(0, text);
    texts.push_back(text);
  }
  return texts;
}

// A response without a button counts as one that cannot be given, the same as an insensitive
// button.
bool responds(Gtk::Dialog& dialog, int response) {
  auto* button = dialog.get_widget_for_response(response);
  return button && button->is_sensitive();
}

// The labels are taken by value so that they live in the coroutine's frame. The optional that
// comes back is filled, which means the labels were saved and not cancelled.
Task<std::optional<std::vector<StatusLabel>>> labelsEdited(std::vector<StatusLabel> labels) {
  co_return labels;
}

}  // namespace

TEST_F(PageDialogsTest, PageDetailsShowsTheDetailsAndTakesOnlyAStoryTimeItCanRead) {
  const std::vector<StatusLabel> labels = StatusLabel::defaults();
  StoryNotes notes = {makeNote("maren", "Maren", StoryNote::Kind::kCharacter),
                      makeNote("harbour", "The Harbour", StoryNote::Kind::kPlace),
                      makeNote("ilse", "Ilse", StoryNote::Kind::kCharacter)};
  PageDetails given;
  given.synopsis = "Maren leaves.";
  given.statusId = "revised";
  given.pointOfViewId = "maren";
  given.storyTime = StoryTime::parse("Day 12, 06:00");
  // No function for editing labels is passed, which is why the "Edit Labels…" button is expected
  // to be missing below. The next test passes one.
  auto answer = PageDetailsDialog::ask(_window.get(), "The Crossing", given, labels, notes);
  auto* dialog = waitForDialog("Page Details");
  ASSERT_NE(dialog, nullptr);
  auto& synopsis = field<Gtk::TextView>(*dialog, "Synopsis");
  auto& status = field<Gtk::ComboBoxText>(*dialog, "Status");
  auto& pointOfView = field<Gtk::ComboBoxText>(*dialog, "Point of View");
  auto& storyTime = field<Gtk::Entry>(*dialog, "Story Time");
  EXPECT_EQ(findByAccessibleName<Gtk::Button>(*dialog, "Edit Labels\u2026"), nullptr) << "only when it can be done";
  EXPECT_EQ(synopsis.get_buffer()->get_text(), "Maren leaves.");
  // "None" is row 0 and the labels follow in their order, so label n of the list stands in row n +
  // 1.
  EXPECT_EQ(choices(status), (std::vector<std::string>{"None", "To Do", "First Draft", "Revised", "Final"}));
  EXPECT_EQ(status.get_active_text(), "Revised");
  EXPECT_EQ(choices(pointOfView), (std::vector<std::string>{"None", "Maren", "Ilse"})) << "characters only";
  EXPECT_EQ(pointOfView.get_active_text(), "Maren");
  EXPECT_EQ(storyTime.get_text(), "Day 12, 06:00");
  EXPECT_NE(std::string(storyTime.get_accessible()->get_description()).find("\u201cDay 12, 06:00\u201d"),
            std::string::npos)
      << "the hint gives the forms";

  // What the field reads decides whether the details can be saved; blank is no story time.
  struct Case {
    const char* text;
    bool valid;
  };
  for (const Case& c : {Case{"2026-03-14 06:00", true}, Case{"Day 12, 06:00", true}, Case{"  Day 3  ", true},
                        Case{"", true}, Case{"   ", true}, Case{"Day x", false}, Case{"2026-02-30", false},
                        Case{"2026-03-14 25:00", false}, Case{"tomorrow", false}}) {
    // set_text() emits "changed" before it returns, so the OK button, the style class and the
    // message can be checked without running the main loop.
    storyTime.set_text(c.text);
    EXPECT_EQ(responds(*dialog, Gtk::RESPONSE_OK), c.valid) << c.text;
    EXPECT_EQ(storyTime.get_style_context()->has_class("error"), !c.valid) << c.text;
    // Counts mapped labels, so a message that exists in the dialog but is hidden does not count as
    // shown.
    auto shown = findAll<Gtk::Label>(*dialog, [](Gtk::Label& label) {
      return label.get_mapped() && label.get_text().find("Not a story time") != Glib::ustring::npos;
    });
    EXPECT_EQ(shown.size(), c.valid ? 0u : 1u) << c.text;
  }
  // Enter in a field confirms nothing.
  storyTime.set_text("2026-03-14 06:00");
  // The field has just been given a time that can be read, so OK is sensitive here. Otherwise
  // Enter would do nothing merely because the last case, "tomorrow", had disabled it.
  storyTime.activate();
  settle(100ms);
  EXPECT_FALSE(answer.done());

  // Space around the whole text is cut off on saving, while the line break inside it stays.
  synopsis.get_buffer()->set_text("  A storm.\nThe boat turns back.\n ");
  // Row 4 is "Final", after "None", "To Do", "First Draft" and "Revised". The answer carries its
  // id, "final", and not the text shown.
  status.set_active(4);
  pointOfView.set_active(0);
  // press() makes its own fatal checks, and those would return from press() alone. The wrapper
  // makes this test stop as well.
  ASSERT_NO_FATAL_FAILURE(press(*dialog, Gtk::RESPONSE_OK));
  auto chosen = runUntilDone(std::move(answer));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->synopsis, "A storm.\nThe boat turns back.");
  EXPECT_EQ(chosen->statusId, "final");
  EXPECT_EQ(chosen->pointOfViewId, "") << "None";
  EXPECT_EQ(chosen->storyTime, StoryTime::parse("2026-03-14 06:00"));

  // Cancelled: nothing. An empty page opens on "None" and blank.
  auto cancelled = PageDetailsDialog::ask(_window.get(), "Blank", PageDetails(), labels, notes);
  // This is a new window. The references to fields taken above belong to the first dialog, so the
  // fields are looked up again.
  dialog = waitForDialog("Page Details");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(field<Gtk::ComboBoxText>(*dialog, "Status").get_active_text(), "None");
  EXPECT_EQ(field<Gtk::ComboBoxText>(*dialog, "Point of View").get_active_text(), "None");
  EXPECT_EQ(field<Gtk::Entry>(*dialog, "Story Time").get_text(), "");
  ASSERT_NO_FATAL_FAILURE(press(*dialog, Gtk::RESPONSE_CANCEL));
  // Cancelling gives an empty optional, which differs from a filled one whose details are all
  // blank.
  EXPECT_FALSE(runUntilDone(std::move(cancelled)));
}

TEST_F(PageDialogsTest, PageDetailsKeepsWhatItCannotShowAndFollowsTheLabelsEdited) {
  PageDetails given;
  given.statusId = "a-label-since-removed";
  given.pointOfViewId = "a-character-since-deleted";
  std::vector<Gtk::Window*> editedOver;
  auto renamed = StatusLabel::defaults();
  // Index 3 is "Final". Its name changes and its id stays "final", which the choice made further
  // down depends on.
  renamed[3].name = "Done";
  renamed.push_back(StatusLabel{"cut", "Cut", "#c2185b"});
  auto reordered = renamed;
  std::reverse(reordered.begin(), reordered.end());
  // The first call answers with the renamed labels, since the list then holds one window, and
  // later calls answer with the reversed ones. The lambda is not a coroutine itself, so its
  // captures are read before the task is handed over.
  PageDetailsDialog::EditLabels edit = [&](Gtk::Window* over) {
    editedOver.push_back(over);
    return labelsEdited(editedOver.size() == 1 ? renamed : reordered);
  };
  auto answer = PageDetailsDialog::ask(_window.get(), "Page", given, StatusLabel::defaults(), {}, edit);
  auto* dialog = waitForDialog("Page Details");
  ASSERT_NE(dialog, nullptr);
  auto& status = field<Gtk::ComboBoxText>(*dialog, "Status");
  // No active row (-1) is different from "None" (row 0). It lets an unknown id come through OK
  // untouched instead of being cleared.
  EXPECT_EQ(status.get_active_row_number(), -1) << "no label of the novel is that one";

  ASSERT_NO_FATAL_FAILURE(press(*dialog, Gtk::RESPONSE_OK));
  auto chosen = runUntilDone(std::move(answer));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->statusId, "a-label-since-removed");
  EXPECT_EQ(chosen->pointOfViewId, "a-character-since-deleted");

  // Labels edited: an id not among them is gone; a label chosen stays chosen under its new name.
  answer = PageDetailsDialog::ask(_window.get(), "Page", given, StatusLabel::defaults(), {}, edit);
  dialog = waitForDialog("Page Details");
  ASSERT_NE(dialog, nullptr);
  auto& again = field<Gtk::ComboBoxText>(*dialog, "Status");
  field<Gtk::Button>(*dialog, "Edit Labels\u2026").clicked();
  // The edited labels arrive through a task, so the change is waited for. "None" and five labels
  // make six rows, one more than before.
  ASSERT_TRUE(waitFor([&] { return choices(again).size() == 6; }));
  EXPECT_EQ(editedOver, (std::vector<Gtk::Window*>{dialog})) << "the editor opens over the details";
  EXPECT_EQ(choices(again), (std::vector<std::string>{"None", "To Do", "First Draft", "Revised", "Done", "Cut"}));
  // An edit of the labels settles the unknown status: it becomes "None". The unknown point of view
  // is not affected, as the last line of the test shows.
  EXPECT_EQ(again.get_active_text(), "None");
  again.set_active(4);
  field<Gtk::Button>(*dialog, "Edit Labels\u2026").clicked();
  // In the reversed list "Cut" is in row 1 and "Done" moves from row 4 to row 2. A choice kept by
  // position would now read "First Draft", so this proves that it is kept by id.
  ASSERT_TRUE(waitFor([&] { return choices(again).at(1) == "Cut"; }));
  EXPECT_EQ(again.get_active_text(), "Done");
  ASSERT_NO_FATAL_FAILURE(press(*dialog, Gtk::RESPONSE_OK));
  chosen = runUntilDone(std::move(answer));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->statusId, "final");
  EXPECT_EQ(chosen->pointOfViewId, "a-character-since-deleted");
}

namespace {

// Borrowed pointers into the dialog's widgets. Collect them again after rows are added, moved or
// removed.
struct LabelRow {
  Gtk::ListBoxRow* row;
  Gtk::Entry* name;
  Gtk::ColorButton* colour;
};

std::vector<LabelRow> labelRows(Gtk::Dialog& dialog) {
  std::vector<LabelRow> rows;
  for (auto* row : findAll<Gtk::ListBoxRow>(dialog))
    rows.push_back({row, findAll<Gtk::Entry>(*row).at(0), findAll<Gtk::ColorButton>(*row).at(0)});
  return rows;
}

// Collects the rows anew on each call, so it can be polled inside waitFor while the list changes.
std::vector<std::string> names(Gtk::Dialog& dialog) {
  std::vector<std::string> texts;
  for (const auto& row : labelRows(dialog)) texts.push_back(row.name->get_text());
  return texts;
}

// The row is its current position in the list. The button's sensitivity is checked first because
// clicked() emits the signal even on an insensitive button.
void clickInRow(Gtk::Dialog& dialog, size_t row, const std::string& button) {
  auto rows = labelRows(dialog);
  ASSERT_LT(row, rows.size());
  auto* found = findByAccessibleName<Gtk::Button>(*rows[row].row, button);
  ASSERT_NE(found, nullptr) << button;
  ASSERT_TRUE(found->is_sensitive()) << button << " in row " << row;
  found->clicked();
}

}  // namespace

TEST_F(PageDialogsTest, TheLabelsEditorRenamesReordersAddsAndAsksBeforeRemovingALabelInUse) {
  // The map gives the number of pages by status id. "first-draft" has 3 and needs a question
  // before it is removed; "final" is listed with 0 and counts as unused.
  auto answer = StatusLabelsDialog::ask(_window.get(), StatusLabel::defaults(), {{"first-draft", 3}, {"final", 0}});
  auto* dialog = waitForDialog("Status Labels");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(names(*dialog), (std::vector<std::string>{"To Do", "First Draft", "Revised", "Final"}));
  EXPECT_EQ(labelRows(*dialog)[1].colour->get_rgba().to_string(), Gdk::RGBA("#e0a030").to_string());

  // Renamed; a blank name cannot be saved.
  auto rows = labelRows(*dialog);
  rows[0].name->set_text("   ");
  EXPECT_FALSE(responds(*dialog, Gtk::RESPONSE_OK));
  rows[0].name->set_text(" Planned ");
  EXPECT_TRUE(responds(*dialog, Gtk::RESPONSE_OK));
  // The row's accessible name follows the entry as typed, spaces included. Trimming happens on
  // saving, which gives "Planned" at the end.
  EXPECT_EQ(rows[0].row->get_accessible()->get_name(), " Planned ");

  // Reordered; the first cannot go up nor the last down.
  EXPECT_FALSE(findByAccessibleName<Gtk::Button>(*rows[0].row, "Move Up")->is_sensitive());
  EXPECT_FALSE(findByAccessibleName<Gtk::Button>(*rows[3].row, "Move Down")->is_sensitive());
  // Moving row 0 down gives First Draft, Planned, Revised, Final. Moving row 3 up then puts Final
  // before Revised.
  clickInRow(*dialog, 0, "Move Down");
  ASSERT_TRUE(waitFor([&] { return names(*dialog)[0] == "First Draft"; }));
  clickInRow(*dialog, 3, "Move Up");
  ASSERT_TRUE(waitFor([&] { return names(*dialog)[3] == "Revised"; }));
  EXPECT_EQ(names(*dialog), (std::vector<std::string>{"First Draft", " Planned ", "Final", "Revised"}));

  // Added, at the end, named by the writer, with a colour chosen.
  findByAccessibleName<Gtk::Button>(*dialog, "Add Label")->clicked();
  ASSERT_TRUE(waitFor([&] { return labelRows(*dialog).size() == 5; }));
  rows = labelRows(*dialog);
  EXPECT_TRUE(rows[4].name->has_focus());
  rows[4].name->set_text("Cut");
  rows[4].colour->set_rgba(Gdk::RGBA("#123456"));
  // GTK emits "color-set" when a user picks a colour, not when set_rgba() is called, so the signal
  // is sent by hand.
  g_signal_emit_by_name(rows[4].colour->gobj(), "color-set");

  // Unused: gone at once. In use: asked first, with the count of pages; "Cancel" keeps it.
  clickInRow(*dialog, 2, "Remove");
  // Row 2 was "Final". That leaves First Draft, Planned, Revised and Cut, with the label in use
  // still in row 0 for the questions that follow.
  ASSERT_TRUE(waitFor([&] { return labelRows(*dialog).size() == 4; }));
  EXPECT_EQ(findWindow("Remove Label"), nullptr);
  // Cancel comes first. The second round finds "First Draft" in row 0 again only because
  // cancelling kept it.
  for (int response : {int(Gtk::RESPONSE_CANCEL), int(Gtk::RESPONSE_OK)}) {
    clickInRow(*dialog, 0, "Remove");
    auto* question = waitForDialog("Remove Label");
    ASSERT_NE(question, nullptr);
    auto said = findAll<Gtk::Label>(*question, [](Gtk::Label& label) {
      return label.get_text().find("\u201cFirst Draft\u201d is the status of 3 pages.") != Glib::ustring::npos;
    });
    EXPECT_EQ(said.size(), 1u);
    ASSERT_NO_FATAL_FAILURE(press(*question, response));
    // Lets the answered question close, so that the next round does not take it for the new one.
    settle();
  }
  ASSERT_TRUE(waitFor([&] { return labelRows(*dialog).size() == 3; }));
  EXPECT_EQ(names(*dialog), (std::vector<std::string>{" Planned ", "Revised", "Cut"}));

  ASSERT_NO_FATAL_FAILURE(press(*dialog, Gtk::RESPONSE_OK));
  auto saved = runUntilDone(std::move(answer));
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->size(), 3u);
  EXPECT_EQ((*saved)[0], (StatusLabel{"to-do", "Planned", "#9e9e9e"})) << "renamed, trimmed, its id kept";
  EXPECT_EQ((*saved)[1], (StatusLabel{"revised", "Revised", "#3d8fd1"}));
  EXPECT_EQ((*saved)[2].name, "Cut");
  EXPECT_EQ((*saved)[2].colour, "#123456");
  EXPECT_FALSE((*saved)[2].id.empty());
  // The defaults include the two labels just removed, so a new label may not take over a removed
  // label's id either.
  for (const auto& known : StatusLabel::defaults()) EXPECT_NE((*saved)[2].id, known.id);
}

TEST_F(PageDialogsTest, TheLabelsEditorKeepsOneLabelAndCancelChangesNothing) {
  auto answer = StatusLabelsDialog::ask(_window.get(), {StatusLabel{"only", "Only", "#000000"}}, {});
  auto* dialog = waitForDialog("Status Labels");
  ASSERT_NE(dialog, nullptr);
  auto rows = labelRows(*dialog);
  ASSERT_EQ(rows.size(), 1u);
  // The last label cannot be removed, although no page uses it.
  EXPECT_FALSE(findByAccessibleName<Gtk::Button>(*rows[0].row, "Remove")->is_sensitive());
  rows[0].name->set_text("Changed");
  ASSERT_NO_FATAL_FAILURE(press(*dialog, Gtk::RESPONSE_CANCEL));
  EXPECT_FALSE(runUntilDone(std::move(answer)));
}

TEST_F(PageDialogsTest, MoveToChapterOffersTheOtherChaptersInOrder) {
  auto chapter = [](const std::string& id, const std::string& title, int64_t order) {
    auto made = std::make_shared<Chapter>();
    made->id = id;
    made->title = title;
    made->order = order;
    return made;
  };
  // The list is passed to the dialog out of order on purpose: the rows must follow the order
  // field, 0, 1, 2, and not the order of the arguments.
  auto late = chapter("late", "Late", 2), early = chapter("early", "Early", 0), middle = chapter("middle", "Middle", 1);
  auto titles = [](Gtk::Dialog& dialog) {
    std::vector<std::string> shown;
    for (auto* row : findAll<Gtk::ListBoxRow>(dialog)) shown.push_back(row->get_accessible()->get_name());
    return shown;
  };

  auto answer = MoveToChapterDialog::ask(_window.get(), "The Crossing", {late, early, middle}, "middle");
  auto* dialog = waitForDialog("Move to Chapter");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(titles(*dialog), (std::vector<std::string>{"Early", "Late"}));
  auto& list = *findAll<Gtk::ListBox>(*dialog).at(0);
  // With a row chosen from the start, OK can be pressed straight away.
  EXPECT_EQ(list.get_selected_row(), list.get_row_at_index(0)) << "the first is chosen";
  list.select_row(*list.get_row_at_index(1));
  ASSERT_NO_FATAL_FAILURE(press(*dialog, Gtk::RESPONSE_OK));
  // Compares shared pointers, so the answer has to be the very chapter passed in and not a copy of
  // it.
  EXPECT_EQ(runUntilDone(std::move(answer)), late);

  answer = MoveToChapterDialog::ask(_window.get(), "The Crossing", {late, early, middle}, "early");
  dialog = waitForDialog("Move to Chapter");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(titles(*dialog), (std::vector<std::string>{"Middle", "Late"}));
  ASSERT_NO_FATAL_FAILURE(press(*dialog, Gtk::RESPONSE_CANCEL));
  EXPECT_EQ(runUntilDone(std::move(answer)), nullptr);

  // Nowhere else to go: nothing can be chosen.
  answer = MoveToChapterDialog::ask(_window.get(), "The Crossing", {early}, "early");
  dialog = waitForDialog("Move to Chapter");
  ASSERT_NE(dialog, nullptr);
  // The one chapter given is the page's own, which is left out, so the list is empty and OK stays
  // disabled.
  EXPECT_FALSE(responds(*dialog, Gtk::RESPONSE_OK));
  ASSERT_NO_FATAL_FAILURE(press(*dialog, Gtk::RESPONSE_CANCEL));
  EXPECT_EQ(runUntilDone(std::move(answer)), nullptr);
}
