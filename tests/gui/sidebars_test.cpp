// The chapter and page panels with real widgets under the headless display: order, selection,
// counts, the dialogs and their texts, the right-click menu and reordering by dragging.
#include "gui_support.hpp"
#include "widgets/chapter_sidebar.hpp"
#include "widgets/lazy_menu_button.hpp"
#include "widgets/page_sidebar.hpp"
#include "widgets/status_mark.hpp"
#include "widgets/theme.hpp"

#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/stack.h>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

// Sets only the stored word count and leaves `pages` empty, so a test can give a chapter a total
// with no pages behind it.
std::shared_ptr<Chapter> makeChapter(const std::string& id, const std::string& title, int64_t order,
                                     int64_t words = 0) {
  auto chapter = std::make_shared<Chapter>();
  chapter->id = id;
  chapter->title = title;
  chapter->order = order;
  chapter->wordCount = words;
  return chapter;
}

// The page counterpart of makeChapter(). A test that needs a status sets `details.statusId` on the
// record afterwards.
std::shared_ptr<Page> makePage(const std::string& id, const std::string& title, int64_t order,
                               int64_t words = 0) {
  auto page = std::make_shared<Page>();
  page->id = id;
  page->title = title;
  page->order = order;
  page->wordCount = words;
  return page;
}

// Works for chapters and pages alike. Comparing ids in sequence checks an order and prints
// readable text when it fails, which a list of pointers would not.
template <typename T>
std::vector<std::string> idsOf(const std::vector<std::shared_ptr<T>>& records) {
  std::vector<std::string> ids;
  for (const auto& record : records) ids.push_back(record->id);
  return ids;
}

// The texts of the visible labels of each row, top to bottom.
std::vector<std::vector<std::string>> rowTexts(ReorderableList& list) {
  std::vector<std::vector<std::string>> rows;
  // get_row_at_index() gives null past the last row, which ends the loop. An empty list therefore
  // yields an empty result.
  for (int i = 0; auto* row = list.get_row_at_index(i); ++i) {
    std::vector<std::string> texts;
    // Hidden labels are left out, so a page whose count is not displayed reads as {"One"} and not
    // as {"One", "0 words"}.
    for (auto* label : findAll<Gtk::Label>(*row, [](Gtk::Label& label) { return label.is_visible(); }))
      texts.push_back(label->get_text());
    rows.push_back(texts);
  }
  return rows;
}

// One flag per row in display order, so a comparison with {false, true} checks the number of rows
// as well as the selection.
std::vector<bool> selectedRows(ReorderableList& list) {
  std::vector<bool> selected;
  for (int i = 0; auto* row = list.get_row_at_index(i); ++i) selected.push_back(row->is_selected());
  return selected;
}

// Matches the whole text exactly and does not ask whether the label is showing; a test that cares
// about that checks get_mapped() on the result. Null when nothing matches, the first match when
// several do.
Gtk::Label* labelWithText(Gtk::Widget& root, const std::string& text) {
  auto found = findAll<Gtk::Label>(root, [&](Gtk::Label& label) { return label.get_text() == text; });
  return found.empty() ? nullptr : found.front();
}

// Chooses an entry as a click on it would: the menu closes, then the entry runs.
void choose(Gtk::Menu& menu, const std::string& entry) {
  auto* item = findByAccessibleName<Gtk::MenuItem>(menu, entry);
  // A fatal assertion leaves only the function it stands in. After a missing entry the caller goes
  // on, and usually fails next where it waits for the dialog.
  ASSERT_NE(item, nullptr) << entry;
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu.gobj()), GTK_WIDGET(item->gobj()), TRUE);
}

// The titles a panel reported as renames, each checked to be for `record`.
template <typename Record>
std::vector<std::string> titlesRenamed(const std::vector<std::pair<std::shared_ptr<Record>, std::string>>& renamed,
                                       const std::shared_ptr<Record>& record) {
  std::vector<std::string> titles;
  for (const auto& [renamedRecord, title] : renamed) {
    // Compares the pointers, so the panel has to report the very record it was given; another
    // record with the same id would fail. The check is not fatal, so the remaining titles are
    // still collected.
    EXPECT_EQ(renamedRecord, record);
    titles.push_back(title);
  }
  return titles;
}

// The rename dialog's rules for either panel: `open` opens it on a record titled `current`, and
// `reported` gives the titles reported so far.
void expectRenameRules(const std::function<void()>& open, const std::string& dialogTitle,
                       const std::string& fieldName, const std::string& current,
                       const std::function<std::vector<std::string>()>& reported) {
  // `open` and `reported` are functions because both are used several times: the dialog is opened
  // four times in all, and the reports must be read afresh after each step.
  open();
  auto* dialog = waitForDialog(dialogTitle);
  ASSERT_NE(dialog, nullptr);
  auto* field = findByAccessibleName<Gtk::Entry>(*dialog, fieldName);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->get_text(), current);
  // The field has the focus as soon as the dialog is up, so typing can start without a click.
  EXPECT_TRUE(field->is_focus());
  auto* rename = dynamic_cast<Gtk::Button*>(dialog->get_widget_for_response(Gtk::RESPONSE_OK));
  ASSERT_NE(rename, nullptr);
  EXPECT_EQ(rename->get_label(), "Rename");
  field->set_text("");
  // Read straight after set_text(), with no wait: the button has to follow the field's change
  // signal at once, not on a later turn of the main loop.
  EXPECT_FALSE(rename->is_sensitive()) << "an empty title cannot be confirmed";
  // Three blanks are not empty, so the button can be pressed again. That makes the Enter check
  // below count: if Enter did confirm, nothing about the text would stop it.
  field->set_text("   ");
  field->activate();  // Enter does not confirm
  // Shows that something does not happen, so the main loop must run for a while first; checked at
  // once, a dialog about to close would still be found open.
  settle(100ms);
  EXPECT_EQ(findWindow(dialogTitle), dialog);
  EXPECT_TRUE(reported().empty());
  // press() can fail fatally inside itself, which would end only press(). The wrapper makes such a
  // failure end this function too.
  ASSERT_NO_FATAL_FAILURE(press(*dialog, Gtk::RESPONSE_OK));
  EXPECT_EQ(reported(), (std::vector<std::string>{"   "})) << "blanks pass as typed";

  // Each opening starts from the current title; an unchanged title is reported too.
  open();
  // The blank title was only recorded by the fixture and never written to the record, so the field
  // must show `current` again and not the blanks typed last time.
  dialog = waitForDialog(dialogTitle);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(findByAccessibleName<Gtk::Entry>(*dialog, fieldName)->get_text(), current);
  ASSERT_NO_FATAL_FAILURE(press(*dialog, Gtk::RESPONSE_OK));
  EXPECT_EQ(reported(), (std::vector<std::string>{"   ", current}));

  // Cancel, and closing any other way, report nothing.
  for (int response : {int(Gtk::RESPONSE_CANCEL), int(Gtk::RESPONSE_DELETE_EVENT)}) {
    open();
    dialog = waitForDialog(dialogTitle);
    ASSERT_NE(dialog, nullptr);
    // Different text is typed first, so a dialog that wrongly reported it on the way out would add
    // a third title and break the count below.
    findByAccessibleName<Gtk::Entry>(*dialog, fieldName)->set_text("Other");
    if (response == Gtk::RESPONSE_CANCEL) {
      ASSERT_NO_FATAL_FAILURE(press(*dialog, response));
    } else {
      // Closing the window has no button to press, so its response is sent directly. The wait is
      // for the dialog to go, and settle() lets a late report arrive before the count is read.
      dialog->response(response);
      ASSERT_TRUE(waitFor([&] { return findWindow(dialogTitle) == nullptr; }));
      settle();
    }
  }
  // Still the two titles confirmed earlier: the blanks and the unchanged one.
  EXPECT_EQ(reported().size(), 2u);
}

// Real pointer input through XTest, as a user gives it.
// Presses on `from`'s centre, moves in small steps to `to` at height `y`, and lets go.
void dragTo(Gtk::Widget& from, Gtk::Widget& to, int y) {
  // The button must go down on the source itself, because that is the widget whose drag is being
  // tested.
  pointTo(from, from.get_allocated_width() / 2, from.get_allocated_height() / 2);
  xdotool("mousedown 1");
  int fromX = 0, fromY = 0;
  // Puts the pressed point into `to`'s coordinates, so the path begins where the pointer already
  // is and then moves only vertically.
  from.translate_coordinates(to, from.get_allocated_width() / 2, from.get_allocated_height() / 2, fromX,
                             fromY);
  // GTK starts a drag only once the pointer has moved past a small threshold with the button held,
  // so the way is made in several motions and not in one jump.
  const int steps = 8;
  // Multiplying before dividing makes the last step land exactly on `y`. From fromY 100 to y 20
  // the first step goes to 100 + (-80) * 1 / 8 = 90 and the eighth to 20.
  for (int i = 1; i <= steps; ++i) pointTo(to, fromX, fromY + (y - fromY) * i / steps);
  // Let go only once the list has answered the drag: a release before that cancels it.
  EXPECT_TRUE(waitFor(
      [&] {
        // The list marks the row beside the gap with one of these classes, so a marked row shows
        // that the drag has begun and that the list has a place for the drop. The check around it
        // is not fatal: the button is still let go after a failure and does not stay down for the
        // tests that follow.
        return !findAll<Gtk::ListBoxRow>(to, [](Gtk::ListBoxRow& row) {
                  auto style = row.get_style_context();
                  return style->has_class("drop-before") || style->has_class("drop-after");
                }).empty();
      },
      3s));
  // Gives the last motion time to be handled, so the drop goes to the final position and not to
  // one passed on the way.
  settle(100ms);
  xdotool("mouseup 1");
  settle(200ms);
}

// A window with the panel at its left, as the workspace shows it.
class PanelTest : public testing::Test {
 protected:
  // GTEST_SKIP() returns from this function only. A derived SetUp() has to ask IsSkipped() before
  // it makes widgets, since without a display there is no window and `_row` is still null.
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
    Theme::install();
    _window = std::make_unique<Gtk::Window>();
    Theme::attach(*_window);
    _window->set_default_size(800, 600);
    _row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    _window->add(*_row);
  }
  // A test that stops at a failed assertion can leave its dialog open, and the next test would
  // then find that one by its title. Dialogs are hidden first, then the window goes and takes its
  // managed children with it, the panel included.
  void TearDown() override {
    for (const char* title : {"Rename Chapter", "Delete Chapter", "Rename Page", "Delete Page"})
      if (auto* dialog = findWindow(title)) dialog->hide();
    _window.reset();
  }

  // PACK_SHRINK gives the panel no more than the width it asks for, while the label takes the
  // rest. The allocated width is then the panel's own doing, which is what the kWidth checks rely
  // on.
  void place(Gtk::Widget& panel) {
    _row->pack_start(panel, Gtk::PACK_SHRINK);
    auto* rest = Gtk::manage(new Gtk::Label("work area"));
    _row->pack_start(*rest, Gtk::PACK_EXPAND_WIDGET);
    _window->show_all();
    settle(200ms);
  }

  // Owns the whole widget tree. `_row` and the panels are managed, so the raw pointers to them are
  // good only until this is reset.
  std::unique_ptr<Gtk::Window> _window;
  Gtk::Box* _row = nullptr;
};

// --- The chapter panel ----------------------------------------------------------------------

class ChapterSidebarTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    // The base may have skipped, and its return does not end this function; going on would build a
    // panel without a display.
    if (IsSkipped()) return;
    // Shared by the fixture and the panel's inputs. Tests change this record in place and then
    // call update() to have it shown.
    _project = std::make_shared<NovelProject>("novel", "A Novel", "/nowhere",
                                              std::vector<std::shared_ptr<Chapter>>{});
    _sidebar = Gtk::manage(new ChapterSidebar());
    place(*_sidebar);
  }

  // Inputs that record every report; choosing a chapter selects it, as the main screen does.
  ChapterSidebarInputs inputs() {
    // A snapshot of the fixture's present state: after changing `_selected` a test must pass a new
    // inputs() to update() for the panel to hear of it.
    ChapterSidebarInputs in;
    in.project = _project;
    in.selectedChapter = _selected;
    in.onChapterSelected = [this](std::shared_ptr<Chapter> chapter) {
      chosen.push_back(chapter);
      if (followSelection) {
        _selected = chapter;
        // This runs inside the panel's own report of a click, so the panel has to bear being
        // updated before its callback has returned.
        _sidebar->update(inputs());
      }
    };
    in.onAddChapter = [this] { ++added; };
    in.onDeleteChapter = [this](std::shared_ptr<Chapter> chapter) { deleted.push_back(chapter); };
    in.onRenameChapter = [this](std::shared_ptr<Chapter> chapter, std::string title) {
      renamed.emplace_back(chapter, title);
    };
    in.onReorderChapters = [this](std::vector<std::shared_ptr<Chapter>> chapters) {
      reorders.push_back(chapters);
    };
    in.onSetChapterTarget = [this](std::shared_ptr<Chapter> chapter) { targeted.push_back(chapter); };
    return in;
  }
  // Replaces the chapters, updates the panel and lets the main loop run, so rows are laid out on
  // return. With no second argument nothing is selected.
  void show(std::vector<std::shared_ptr<Chapter>> chapters, std::shared_ptr<Chapter> selected = nullptr) {
    _project->chapters = std::move(chapters);
    _selected = std::move(selected);
    _sidebar->update(inputs());
    settle();
  }
  // Kept apart from rowMenu() so that a test can ask menuMade() before anything has called menu().
  LazyMenuButton& rowMenuButton(int row) {
    auto* button =
        findByAccessibleName<LazyMenuButton>(*_sidebar->list().get_row_at_index(row), "Chapter Options");
    EXPECT_NE(button, nullptr);
    return *button;
  }
  Gtk::Menu& rowMenu(int row) { return rowMenuButton(row).menu(); }
  // `targeted` is deliberately not covered here, so a test that chooses the word target entry can
  // still end with this check.
  void noCalls() {
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(added, 0);
    EXPECT_TRUE(deleted.empty());
    EXPECT_TRUE(renamed.empty());
    EXPECT_TRUE(reorders.empty());
  }

  std::shared_ptr<NovelProject> _project;
  std::shared_ptr<Chapter> _selected;
  ChapterSidebar* _sidebar = nullptr;
  // True answers a click as an owner that accepts it; false only records the click, which leaves
  // the selection for the panel to keep.
  bool followSelection = true;
  std::vector<std::shared_ptr<Chapter>> chosen;
  int added = 0;
  std::vector<std::shared_ptr<Chapter>> deleted;
  std::vector<std::pair<std::shared_ptr<Chapter>, std::string>> renamed;
  std::vector<std::vector<std::shared_ptr<Chapter>>> reorders;
  std::vector<std::shared_ptr<Chapter>> targeted;
};

TEST_F(ChapterSidebarTest, ListsByOrderWithTitleAndTotal) {
  auto two = makeChapter("c2", "Two", 2, 120);
  auto zero = makeChapter("c0", "Zero", 0, 80);
  auto one = makeChapter("c1", "One", 1, 0);
  // Handed over in neither display order nor its reverse, so the rows can match only if the panel
  // sorts by `order`.
  show({two, zero, one});
  EXPECT_EQ(rowTexts(_sidebar->list()), (std::vector<std::vector<std::string>>{
                                            {"Zero", "80 words"}, {"One", "0 words"}, {"Two", "120 words"}}));
  EXPECT_EQ(idsOf(_project->chapters), (std::vector<std::string>{"c2", "c0", "c1"}))
      << "the project's list untouched";
  EXPECT_NE(labelWithText(*_sidebar, "A Novel"), nullptr);
  // 80 + 0 + 120, the sum of the stored counts.
  EXPECT_NE(labelWithText(*_sidebar, "200 words"), nullptr);
  EXPECT_EQ(_sidebar->get_allocated_width(), ChapterSidebar::kWidth);

  // The stored counts, not the pages, make the total; one word is still "words".
  auto* rowOfOne = _sidebar->list().get_row_at_index(1);
  one->wordCount = 1;
  // A page of 999 words inside a chapter that stores 1. The total goes to 80 + 1 + 120 = 201;
  // counting the pages would give a far larger number.
  one->pages.push_back(makePage("p", "P", 0, 999));
  _sidebar->update(inputs());
  EXPECT_NE(labelWithText(*_sidebar, "201 words"), nullptr);
  EXPECT_EQ(rowTexts(_sidebar->list())[1], (std::vector<std::string>{"One", "1 words"}));

  // Rows are keyed by id: a new order moves the same rows, a deleted chapter's row goes.
  one->order = 5;
  _project->chapters.erase(_project->chapters.begin());  // Two
  _sidebar->update(inputs());
  settle();
  EXPECT_EQ(rowTexts(_sidebar->list()),
            (std::vector<std::vector<std::string>>{{"Zero", "80 words"}, {"One", "1 words"}}));
  // The same widget as before the update, compared by pointer: One was kept and refilled, not made
  // again.
  EXPECT_EQ(_sidebar->list().get_row_at_index(1), rowOfOne);
  EXPECT_EQ(_sidebar->list().get_row_at_index(2), nullptr);

  // A long title does not widen the panel.
  _project->title = std::string(300, 'W');
  // Both the heading and a row get a text far wider than the panel, since either could push the
  // width out.
  zero->title = std::string(300, 'x');
  _sidebar->update(inputs());
  settle();
  EXPECT_EQ(_sidebar->get_allocated_width(), ChapterSidebar::kWidth);
}

TEST_F(ChapterSidebarTest, EmptyProjectShowsHeaderAndButtonOnly) {
  show({});
  EXPECT_NE(labelWithText(*_sidebar, "A Novel"), nullptr);
  EXPECT_NE(labelWithText(*_sidebar, "0 words"), nullptr);
  // No first row means no rows at all; an empty project gets no placeholder row in the list.
  EXPECT_EQ(_sidebar->list().get_row_at_index(0), nullptr);
  auto* add = findByAccessibleName<Gtk::Button>(*_sidebar, "New Chapter");
  ASSERT_NE(add, nullptr);
  add->clicked();
  EXPECT_EQ(added, 1);
}

TEST_F(ChapterSidebarTest, SelectionFollowsTheIdOnly) {
  auto first = makeChapter("a", "Same", 0);
  auto second = makeChapter("b", "Same", 1);
  // Both titles are the same and the selected record is in neither row, so the id is all that can
  // pick the second one.
  show({first, second}, makeChapter("b", "Same", 1));  // another record with the second's id
  EXPECT_EQ(selectedRows(_sidebar->list()), (std::vector<bool>{false, true}));

  // A click reports the row's own record; the owner's answer decides the selection.
  _sidebar->list().get_row_at_index(0)->activate();
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0], first);
  EXPECT_EQ(selectedRows(_sidebar->list()), (std::vector<bool>{true, false}));

  followSelection = false;  // an owner that keeps its selection
  // Nothing calls update() this time, so the panel itself must see to it that the activated row
  // does not stay selected. The click is still reported.
  _sidebar->list().get_row_at_index(1)->activate();
  EXPECT_EQ(chosen.size(), 2u);
  EXPECT_EQ(selectedRows(_sidebar->list()), (std::vector<bool>{true, false}));

  _selected = nullptr;
  // A null selection clears the mark; the row selected last does not linger.
  _sidebar->update(inputs());
  EXPECT_EQ(selectedRows(_sidebar->list()), (std::vector<bool>{false, false}));
}

TEST_F(ChapterSidebarTest, RenameDialogRules) {
  auto chapter = makeChapter("c", "Old Title", 0);
  show({chapter});
  // The menu is fetched anew at each opening, and the recorded titles are checked against this one
  // record each time they are read.
  ASSERT_NO_FATAL_FAILURE(expectRenameRules([&] { choose(rowMenu(0), "Rename"); }, "Rename Chapter",
                                            "Chapter Title", "Old Title",
                                            [&] { return titlesRenamed(renamed, chapter); }));
  EXPECT_TRUE(deleted.empty());
  EXPECT_TRUE(chosen.empty());
}

TEST_F(ChapterSidebarTest, DeleteDialogQuotesTheTitleAsItIs) {
  auto chapter = makeChapter("c", "The \"Quoted\" One", 0);
  // The chapter comes second in the list but has order 0, so it is row 0. A dialog that took its
  // record by list position would quote "Other".
  show({makeChapter("x", "Other", 1), chapter});

  choose(rowMenu(0), "Delete");
  auto* dialog = waitForDialog("Delete Chapter");
  ASSERT_NE(dialog, nullptr);
  // The inner quotation marks appear as typed, with no escaping. The closing sentence comes from
  // the panel's own constant, so this checks that it is there without repeating its wording.
  EXPECT_NE(labelWithText(*dialog,
                          std::string("Are you sure you want to delete \"The \"Quoted\" One\"? ") + ChapterSidebar::kBroughtBack),
            nullptr);
  press(*dialog, Gtk::RESPONSE_CANCEL);
  noCalls();

  choose(rowMenu(0), "Delete");
  dialog = waitForDialog("Delete Chapter");
  ASSERT_NE(dialog, nullptr);
  // Closing the dialog by other means must count as Cancel. For a deletion this matters most, so
  // only an explicit OK may report one.
  dialog->response(Gtk::RESPONSE_DELETE_EVENT);
  ASSERT_TRUE(waitFor([] { return findWindow("Delete Chapter") == nullptr; }));
  settle();
  noCalls();

  choose(rowMenu(0), "Delete");
  dialog = waitForDialog("Delete Chapter");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dynamic_cast<Gtk::Button*>(dialog->get_widget_for_response(Gtk::RESPONSE_OK))->get_label(),
            "Delete");
  press(*dialog, Gtk::RESPONSE_OK);
  EXPECT_EQ(deleted, (std::vector<std::shared_ptr<Chapter>>{chapter}));
}

// A row's menu is made when it first opens, however it is opened, and is the menu it always was:
// its entries by name, each acting on its own row's chapter.
TEST_F(ChapterSidebarTest, EachRowsMenuIsMadeWhenFirstOpenedAndActsOnItsChapter) {
  std::vector<std::shared_ptr<Chapter>> chapters;
  for (int i = 0; i < 4; ++i) chapters.push_back(makeChapter("c" + std::to_string(i), "C" + std::to_string(i), i));
  show(chapters);
  struct Way {
    const char* name;
    std::function<void(Gtk::ListBoxRow&, LazyMenuButton&)> open;
  };
  const std::vector<Way> ways = {
      {"a click on the button", [](Gtk::ListBoxRow&, LazyMenuButton& button) { button.clicked(); }},
      {"the button activated (Enter, the accessible press)",
       [](Gtk::ListBoxRow&, LazyMenuButton& button) { button.activate(); }},
      {"Shift+F10 on the row",
       [](Gtk::ListBoxRow& row, LazyMenuButton&) {
         // GTK emits this signal for Shift+F10 and the Menu key. Emitting it directly needs
         // neither keyboard focus nor the pointer tool; the signal returns a boolean, hence the
         // place to put it.
         gboolean handled = FALSE;
         g_signal_emit_by_name(row.gobj(), "popup-menu", &handled);
       }},
      {"the button set active", [](Gtk::ListBoxRow&, LazyMenuButton& button) { button.set_active(true); }},
  };
  // Way i is tried on row i, so each way meets a row whose menu nothing has opened yet.
  for (size_t i = 0; i < ways.size(); ++i) {
    SCOPED_TRACE(ways[i].name);
    auto& row = *_sidebar->list().get_row_at_index(static_cast<int>(i));
    auto& button = rowMenuButton(static_cast<int>(i));
    // Must come before any call to menu(): the button has to be usable while it has no menu, or
    // there would be no way to open the first one.
    EXPECT_FALSE(button.menuMade());
    EXPECT_TRUE(button.is_sensitive());
    ways[i].open(row, button);
    // (Activation presses the button for a moment first.)
    ASSERT_TRUE(waitFor([&] { return button.menuMade(); }));
    // Asked for only once menuMade() is true, so it was the opening that made the menu and not
    // this call.
    auto& menu = button.menu();
    ASSERT_TRUE(waitFor([&] { return menu.get_mapped(); }));
    EXPECT_TRUE(button.get_active());
    for (const char* entry : {"Set Word Target\u2026", "Rename", "Delete"})
      EXPECT_NE(findByAccessibleName<Gtk::MenuItem>(menu, entry), nullptr) << entry;
    choose(menu, "Set Word Target\u2026");
    ASSERT_TRUE(waitFor([&] { return !menu.get_mapped(); }));
    EXPECT_FALSE(button.get_active());
    // One report for each way so far. After the second way there are two, and the last must be for
    // the second chapter.
    ASSERT_EQ(targeted.size(), i + 1);
    EXPECT_EQ(targeted.back(), chapters[i]);
  }
  // The rows never opened still have none.
  for (size_t i = ways.size(); i < chapters.size(); ++i) EXPECT_FALSE(rowMenuButton(static_cast<int>(i)).menuMade());
  noCalls();
}

TEST_F(ChapterSidebarTest, DraggingTheHandleReportsTheNewOrder) {
  if (!havePointerTool()) GTEST_SKIP() << "no xdotool";
  // The list is given as C, A, B but shown as A, B, C, so the row numbers below follow the
  // displayed order.
  auto a = makeChapter("a", "A", 0), b = makeChapter("b", "B", 1), c = makeChapter("c", "C", 2);
  show({c, a, b});
  auto& list = _sidebar->list();
  // A chapter row holds exactly one event box, its handle; the count is checked so that the drag
  // surely starts there.
  auto handleOf = [&](int row) -> Gtk::Widget& {
    auto handles = findAll<Gtk::EventBox>(*list.get_row_at_index(row));
    EXPECT_EQ(handles.size(), 1u);
    return *handles.front();
  };

  // A below C: dropped under the last row.
  auto* last = list.get_row_at_index(2);
  // Two pixels above the bottom edge of the last row, in its lower half, which means the gap after
  // it. A goes from place 0 to gap 3, giving B, C, A.
  dragTo(handleOf(0), list, last->get_allocation().get_y() + last->get_allocated_height() - 2);
  ASSERT_TRUE(waitFor([&] { return reorders.size() == 1; }, 60s));
  EXPECT_EQ(idsOf(reorders[0]), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(reorders[0][0], b) << "the records themselves";
  EXPECT_EQ(idsOf(_project->chapters), (std::vector<std::string>{"c", "a", "b"}))
      << "the panel reorders nothing";

  // C above A: dropped on the top half of the first row.
  dragTo(handleOf(2), list, 3);
  ASSERT_TRUE(waitFor([&] { return reorders.size() == 2; }, 60s));
  // The first report was only recorded and no update followed, so the rows still stand as A, B, C.
  // Moving C from place 2 to gap 0 gives C, A, B.
  EXPECT_EQ(idsOf(reorders[1]), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_TRUE(deleted.empty());
}

// --- The reorder rule -------------------------------------------------------------------------

// Among hundreds of chapters, typing on the list finds one: the field opens with the letter
// typed, the first chapter whose title holds the text is marked and scrolled into view, Down and
// Up go to the next and previous, Enter chooses it.
TEST_F(ChapterSidebarTest, TypingOnTheListFindsAChapterAmongHundreds) {
  // Order equals the index, so index 420 is also the row number; its title counts from one and
  // reads "Chapter 421: The Lighthouse".
  std::vector<std::shared_ptr<Chapter>> chapters;
  for (int i = 0; i < 500; ++i)
    chapters.push_back(makeChapter("c" + std::to_string(i),
                                   "Chapter " + std::to_string(i + 1) + (i == 420 ? ": The Lighthouse" : ""), i));
  show(chapters);
  // The first rows at once, the others between frames.
  ASSERT_TRUE(waitFor([&] { return _sidebar->list().get_children().size() == 500; }));
  auto& find = _sidebar->findEntry();
  // The key goes to the list, not to the field, and the letter must still end up in the field: the
  // first keystroke is not lost in opening it.
  sendKey(_sidebar->list(), GDK_KEY_l);
  ASSERT_TRUE(waitFor([&] { return find.get_text() == "l"; }));
  // Lower case on purpose: the title has a capital L, so the match must ignore case.
  find.set_text("lighthouse");
  ASSERT_TRUE(waitFor([&] { return _sidebar->foundIndex() == 420; }));
  auto* row = _sidebar->list().get_row_at_index(420);
  EXPECT_TRUE(row->get_style_context()->has_class("found"));
  // The row must lie wholly between the scroll value and the value plus one page. This is polled,
  // since the row's place and the scrolling may settle only after some layouts.
  ASSERT_TRUE(waitFor([&] {
    auto adjustment = _sidebar->list().get_adjustment();
    const int top = row->get_allocation().get_y();
    return adjustment && top >= adjustment->get_value() &&
           top + row->get_allocated_height() <= adjustment->get_value() + adjustment->get_page_size();
  })) << "the chapter found is in view";

  find.set_text("chapter 1");
  // "Chapter 1" at index 0 is the first to hold the text. Chapters 2 to 9 do not, so the next
  // match is "Chapter 10" at index 9, which is where Down must go.
  ASSERT_TRUE(waitFor([&] { return _sidebar->foundIndex() == 0; }));
  sendKey(find, GDK_KEY_Down);
  EXPECT_EQ(_sidebar->foundIndex(), 9) << "Chapter 10";
  sendKey(find, GDK_KEY_Up);
  EXPECT_EQ(_sidebar->foundIndex(), 0);
  find.set_text("nothing like it");
  // -1 stands for no match. The earlier row must have lost its mark too, or it would still look
  // found.
  ASSERT_TRUE(waitFor([&] { return _sidebar->foundIndex() == -1; }));
  EXPECT_FALSE(row->get_style_context()->has_class("found"));

  find.set_text("lighthouse");
  ASSERT_TRUE(waitFor([&] { return _sidebar->foundIndex() == 420; }));
  // Activating the field is what Enter does. It chooses the marked chapter through the same report
  // as a click.
  find.activate();
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen.back()->id, "c420");
}

TEST_F(ChapterSidebarTest, ALongListShowsItsFirstRowsAtOnceAndTheRestBetweenFrames) {
  std::vector<std::shared_ptr<Chapter>> chapters;
  for (int i = 0; i < 40; ++i) chapters.push_back(makeChapter("c" + std::to_string(i), "Chapter", i));
  _project->chapters = chapters;
  // Calls update() directly and not show(), because show() runs the main loop and the remaining
  // rows could be added before the first count is taken.
  _sidebar->update(inputs());
  EXPECT_EQ(_sidebar->list().get_children().size(), ReorderableList::kRowsMadeAtOnce);
  ASSERT_TRUE(waitFor([&] { return _sidebar->list().get_children().size() == 40; }));
  // Shown again (as after every keystroke), every row stays the row it was.
  auto* last = _sidebar->list().get_row_at_index(39);
  _sidebar->update(inputs());
  // No wait here: a second update must keep all 40 rows at once, and not fall back to the first
  // few and fill in the others again.
  EXPECT_EQ(_sidebar->list().get_children().size(), 40u);
  EXPECT_EQ(_sidebar->list().get_row_at_index(39), last);
}

TEST(Reorder, DropGapRule) {
  struct Case {
    size_t from;
    // Gaps are numbered in the list before the move: gap g lies in front of item g, and for three
    // items gap 3 is the end.
    size_t gap;
    const char* result;
  };
  // For {0, 2}: gap 2 is in front of C; taking A out shifts that place down to 1, so the result is
  // B, A, C. An item's own two gaps, `from` and `from + 1`, leave the list as it is.
  const Case cases[] = {
      {0, 3, "BCA"},                                                              // A dragged below C
      {2, 0, "CAB"},                                                              // C dragged above A
      {0, 0, "ABC"}, {0, 1, "ABC"}, {1, 1, "ABC"}, {1, 2, "ABC"}, {2, 3, "ABC"},  // dropped in place
      {0, 2, "BAC"}, {1, 0, "BAC"}, {1, 3, "ACB"}, {2, 1, "ACB"}, {3, 0, "ABC"},
      {0, 4, "ABC"},  // out of range: unchanged
  };
  for (const auto& c : cases) {
    auto result = reordered(std::vector<char>{'A', 'B', 'C'}, c.from, c.gap);
    EXPECT_EQ(std::string(result.begin(), result.end()), c.result) << c.from << " to gap " << c.gap;
  }
}

TEST(Reorder, DisplayOrderIsASortedCopy) {
  std::vector<std::shared_ptr<Page>> pages{makePage("x", "", 2), makePage("y", "", 0), makePage("z", "", 1),
                                           makePage("w", "", 0)};
  // y and w both have order 0 and stay as they stood, y first. An unstable sort could swap such
  // pages from one update to the next.
  EXPECT_EQ(idsOf(sortedByOrder(pages)), (std::vector<std::string>{"y", "w", "z", "x"}))
      << "ties keep their places";
  EXPECT_EQ(idsOf(pages), (std::vector<std::string>{"x", "y", "z", "w"}));
}

// --- The page panel ---------------------------------------------------------------------------

class PageSidebarTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    if (IsSkipped()) return;
    _chapter = makeChapter("chapter", "Chapter", 0);
    _sidebar = Gtk::manage(new PageSidebar());
    place(*_sidebar);
  }

  // Unlike the chapter fixture's inputs, a chosen page is taken up as the selection every time.
  PageSidebarInputs inputs() {
    PageSidebarInputs in;
    in.chapter = _chapter;
    in.selectedPage = _selected;
    in.onPageSelected = [this](std::shared_ptr<Page> page) {
      chosen.push_back(page);
      _selected = page;
      _sidebar->update(inputs());
    };
    in.onAddPage = [this] { ++added; };
    in.onDeletePage = [this](std::shared_ptr<Page> page) { deleted.push_back(page); };
    in.onRenamePage = [this](std::shared_ptr<Page> page, std::string title) {
      renamed.emplace_back(page, title);
    };
    in.onReorderPages = [this](std::vector<std::shared_ptr<Page>> pages) { reorders.push_back(pages); };
    in.onEditDetails = [this](std::shared_ptr<Page> page) { detailsAsked.push_back(page); };
    in.onMoveToChapter = [this](std::shared_ptr<Page> page) { movesAsked.push_back(page); };
    in.statusLabels = labels;
    return in;
  }
  void show(std::vector<std::shared_ptr<Page>> pages, std::shared_ptr<Page> selected = nullptr) {
    _chapter->pages = std::move(pages);
    _selected = std::move(selected);
    _sidebar->update(inputs());
    settle();
  }
  // Opens the row's menu with a right click, as a user does.
  Gtk::Menu& rightClick(int row) {
    auto* tile = _sidebar->list().get_row_at_index(row);
    // Aims inside the row near its left side at mid height, with the real pointer, so the panel
    // has to work out for itself which row was hit.
    pointTo(*tile, 60, tile->get_allocated_height() / 2);
    xdotool("click 3");
    EXPECT_TRUE(waitFor([&] { return _sidebar->contextMenu().get_mapped(); }, 60s));
    // The panel gives out a single context menu and not one for each row, so an earlier one must
    // be closed before the next right click.
    return _sidebar->contextMenu();
  }
  // `detailsAsked` and `movesAsked` are left out, so the test of those two entries can use this to
  // show that nothing else was reported.
  void noCalls() {
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(added, 0);
    EXPECT_TRUE(deleted.empty());
    EXPECT_TRUE(renamed.empty());
    EXPECT_TRUE(reorders.empty());
  }

  std::shared_ptr<Chapter> _chapter;
  std::shared_ptr<Page> _selected;
  PageSidebar* _sidebar = nullptr;
  std::vector<std::shared_ptr<Page>> chosen;
  int added = 0;
  std::vector<std::shared_ptr<Page>> deleted;
  std::vector<std::pair<std::shared_ptr<Page>, std::string>> renamed;
  std::vector<std::vector<std::shared_ptr<Page>>> reorders;
  std::vector<std::shared_ptr<Page>> detailsAsked;
  std::vector<std::shared_ptr<Page>> movesAsked;
  // Handed to the panel through inputs(), so a test can rename or recolour a label here and then
  // update.
  std::vector<StatusLabel> labels = StatusLabel::defaults();
};

// The colour at the centre of `widget` as it paints itself, "#rrggbb", or "none" where it leaves
// the background bare.
std::string paintedCentre(Gtk::Widget& widget) {
  const int width = widget.get_allocated_width(), height = widget.get_allocated_height();
  // A new image surface starts fully transparent, so whatever the widget does not paint keeps
  // alpha 0.
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height);
  auto cr = Cairo::Context::create(surface);
  // Draws the widget with its own top left corner at the surface's origin, wherever it stands in
  // the window.
  gtk_widget_draw(GTK_WIDGET(widget.gobj()), cr->cobj());
  // Cairo may hold drawing back; the raw bytes are dependable only after a flush.
  surface->flush();
  // Rows are found by the stride, which may be longer than width * 4 bytes because of padding.
  const unsigned char* pixel = surface->get_data() + (height / 2) * surface->get_stride() + (width / 2) * 4;
  if (pixel[3] != 255) return "none";  // premultiplied BGRA: only an opaque dot reads back exactly
  char text[8];
  // The bytes lie as blue, green, red, alpha, so they are printed back to front: 30 a0 e0 ff reads
  // "#e0a030". The buffer holds the hash, six digits and the closing null.
  std::snprintf(text, sizeof text, "#%02x%02x%02x", pixel[2], pixel[1], pixel[0]);
  return text;
}

// Null for no mark and also for more than one, so a non-null result means exactly one in the row.
StatusMark* statusMarkOf(ReorderableList& list, int row) {
  auto marks = findAll<StatusMark>(*list.get_row_at_index(row));
  return marks.size() == 1 ? marks[0] : nullptr;
}

TEST_F(PageSidebarTest, EmptyChapterShowsHeaderAndNoPagesYet) {
  show({});
  EXPECT_NE(labelWithText(*_sidebar, "Pages"), nullptr);
  auto* empty = labelWithText(*_sidebar, "No pages yet");
  ASSERT_NE(empty, nullptr);
  // The text alone would match a hidden label as well, so being mapped is checked apart. The
  // pointer is kept to see the same label go when a page arrives.
  EXPECT_TRUE(empty->get_mapped());
  EXPECT_EQ(_sidebar->get_allocated_width(), PageSidebar::kWidth);
  auto* add = findByAccessibleName<Gtk::Button>(*_sidebar, "New Page");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->get_tooltip_text(), "New Page");
  add->clicked();
  EXPECT_EQ(added, 1);

  show({makePage("p", "First", 0)});
  EXPECT_FALSE(empty->get_mapped());
  EXPECT_EQ(rowTexts(_sidebar->list()).size(), 1u);
}

TEST_F(PageSidebarTest, ListsByOrderWithCountsOnlyAboveZero) {
  auto one = makePage("p1", "One", 1, 0);
  auto zero = makePage("p0", "Zero", 0, 1);
  auto two = makePage("p2", "Two", 2, 250);
  // The selected record is a separate one that shares only id, title and order with `two`, so its
  // row is found without comparing pointers.
  show({one, zero, two}, makePage("p2", "Two", 2));
  EXPECT_EQ(rowTexts(_sidebar->list()),
            (std::vector<std::vector<std::string>>{{"Zero", "1 words"}, {"One"}, {"Two", "250 words"}}));
  EXPECT_EQ(idsOf(_chapter->pages), (std::vector<std::string>{"p1", "p0", "p2"}));
  EXPECT_EQ(selectedRows(_sidebar->list()), (std::vector<bool>{false, false, true})) << "by id";

  // Counts follow the records on each update, in the same rows.
  one->wordCount = 3;
  // The two counts change places across zero: Zero loses its count text and One gains it, which
  // covers both directions in rows that already exist.
  zero->wordCount = 0;
  _sidebar->update(inputs());
  EXPECT_EQ(rowTexts(_sidebar->list()),
            (std::vector<std::vector<std::string>>{{"Zero"}, {"One", "3 words"}, {"Two", "250 words"}}));
}

TEST_F(PageSidebarTest, ClickSelectsAndRightClickOpensTheMenuOnly) {
  if (!havePointerTool()) GTEST_SKIP() << "no xdotool";
  auto a = makePage("a", "A", 0), b = makePage("b", "B \"Bee\"", 1);
  show({a, b}, a);

  // A right click on another page opens its menu and selects nothing.
  auto& menu = rightClick(1);
  EXPECT_TRUE(chosen.empty());
  EXPECT_EQ(selectedRows(_sidebar->list()), (std::vector<bool>{true, false}));
  // The menu holds the input grab while it is open, so it has to be closed before more pointer
  // input is sent.
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu.gobj()));  // closed without a choice
  settle();
  noCalls();

  // The menu's entries act on the page that was right-clicked.
  choose(rightClick(1), "Delete");
  auto* dialog = waitForDialog("Delete Page");
  ASSERT_NE(dialog, nullptr);
  // The whole text must match, so the page dialog ends at the question mark, without the further
  // sentence the chapter dialog has.
  EXPECT_NE(labelWithText(*dialog, "Are you sure you want to delete \"B \"Bee\"\"?"), nullptr);
  press(*dialog, Gtk::RESPONSE_CANCEL);
  noCalls();
  choose(rightClick(1), "Delete");
  dialog = waitForDialog("Delete Page");
  ASSERT_NE(dialog, nullptr);
  press(*dialog, Gtk::RESPONSE_OK);
  EXPECT_EQ(deleted, (std::vector<std::shared_ptr<Page>>{b}));

  // A plain click, anywhere on the row, selects.
  auto* row = _sidebar->list().get_row_at_index(1);
  // Near the right edge, well away from a short title, to show that the row takes the click and
  // not only its text.
  pointTo(*row, row->get_allocated_width() - 20, row->get_allocated_height() / 2);
  xdotool("click 1");
  ASSERT_TRUE(waitFor([&] { return chosen.size() == 1; }, 60s));
  EXPECT_EQ(chosen[0], b);
  EXPECT_EQ(selectedRows(_sidebar->list()), (std::vector<bool>{false, true}));

  // Shift+F10 on a focused row opens the same menu from the keyboard.
  _sidebar->list().get_row_at_index(0)->grab_focus();
  // B is selected by now, but the focus is on A's row. The field reading "A" below shows that the
  // keyboard menu goes by the focused row and not by the selection.
  xdotool("key shift+F10");
  ASSERT_TRUE(waitFor([&] { return _sidebar->contextMenu().get_mapped(); }, 60s));
  choose(_sidebar->contextMenu(), "Rename");
  auto* rename = waitForDialog("Rename Page");
  ASSERT_NE(rename, nullptr);
  EXPECT_EQ(findByAccessibleName<Gtk::Entry>(*rename, "Page Title")->get_text(), "A");
  press(*rename, Gtk::RESPONSE_CANCEL);
  EXPECT_TRUE(renamed.empty());
}

TEST_F(PageSidebarTest, EachStatusIsAMarkInItsLabelsColourThatFollowsDetailsAndLabels) {
  auto drafted = makePage("a", "Drafted", 0, 250), plain = makePage("b", "Plain", 1),
       orphan = makePage("c", "Orphan", 2);
  drafted->details.statusId = "first-draft";
  // An id that matches no label must be treated like an empty one; it must not fail or show the id
  // itself.
  orphan->details.statusId = "a-label-since-removed";
  show({drafted, plain, orphan});
  auto& list = _sidebar->list();
  // The description is what assistive technology reads out. It has to carry the status in words,
  // since the mark itself shows it only by colour.
  auto describe = [&](int row) { return std::string(list.get_row_at_index(row)->get_accessible()->get_description()); };
  auto painted = [&](int row) { return paintedCentre(*statusMarkOf(list, row)); };
  // Rows without a status have a mark widget too, one that paints nothing. Checked for all three
  // first, because `painted` uses the result without asking.
  for (int row = 0; row < 3; ++row) ASSERT_NE(statusMarkOf(list, row), nullptr) << row;
  EXPECT_EQ(painted(0), "#e0a030");
  EXPECT_EQ(describe(0), "250 words, Status: First Draft");
  EXPECT_EQ(statusMarkOf(list, 0)->get_tooltip_text(), "First Draft");
  // No status, or one the novel no longer has: no mark, and nothing said.
  for (int row : {1, 2}) {
    EXPECT_EQ(painted(row), "none") << row;
    EXPECT_EQ(describe(row), "") << row;
  }

  // A page's details changed: its row alone follows.
  plain->details.statusId = "final";
  const size_t filled = list.filled();
  _sidebar->updateRow(plain);
  // filled() counts the rows filled so far, so a rise of exactly one proves the other two rows
  // were not touched.
  EXPECT_EQ(list.filled(), filled + 1);
  EXPECT_EQ(painted(1), "#3fa35b");
  EXPECT_EQ(describe(1), "Status: Final");
  // Taking the status away must clear both the mark and its words, while the word count stays in
  // the description.
  drafted->details.statusId.clear();
  _sidebar->updateRow(drafted);
  EXPECT_EQ(painted(0), "none");
  EXPECT_EQ(describe(0), "250 words");

  // The labels changed (renamed, recoloured): every row follows on the next update.
  labels[3].name = "Done";
  labels[3].colour = "#102030";
  // No page has changed here, only the labels, so rows must be refilled for a label change as well
  // as for a change in their record.
  _sidebar->update(inputs());
  settle();
  EXPECT_EQ(painted(1), "#102030");
  EXPECT_EQ(describe(1), "Status: Done");
}

TEST_F(PageSidebarTest, DetailsAndMoveToChapterAskForTheRightClickedPage) {
  if (!havePointerTool()) GTEST_SKIP() << "no xdotool";
  auto a = makePage("a", "A", 0), b = makePage("b", "B", 1);
  show({a, b}, a);
  choose(rightClick(1), "Details\u2026");
  ASSERT_TRUE(waitFor([&] { return detailsAsked.size() == 1; }, 60s));
  EXPECT_EQ(detailsAsked[0], b);
  choose(rightClick(0), "Move to Chapter\u2026");
  ASSERT_TRUE(waitFor([&] { return movesAsked.size() == 1; }, 60s));
  EXPECT_EQ(movesAsked[0], a);
  EXPECT_EQ(detailsAsked.size(), 1u);
  // Asking for details or a move selects nothing: the page that was selected stays so, even when
  // the other one is right-clicked.
  noCalls();
}

TEST_F(PageSidebarTest, RenameDialogRules) {
  if (!havePointerTool()) GTEST_SKIP() << "no xdotool";
  auto page = makePage("p", "Page One", 0, 5);
  // The page is second in the list but first by order, so row 0 is the one that must be renamed.
  show({makePage("q", "Other", 1), page});
  ASSERT_NO_FATAL_FAILURE(expectRenameRules([&] { choose(rightClick(0), "Rename"); }, "Rename Page",
                                            "Page Title", "Page One",
                                            [&] { return titlesRenamed(renamed, page); }));
  EXPECT_TRUE(deleted.empty());
  EXPECT_TRUE(chosen.empty());
}

TEST_F(PageSidebarTest, DraggingAnywhereOnARowReportsTheNewOrder) {
  if (!havePointerTool()) GTEST_SKIP() << "no xdotool";
  auto a = makePage("a", "A", 0), b = makePage("b", "B", 1), c = makePage("c", "C", 2);
  show({b, c, a}, a);
  auto& list = _sidebar->list();

  // C above A, grabbed by its text.
  auto* title = labelWithText(*list.get_row_at_index(2), "C");
  ASSERT_NE(title, nullptr);
  // The press lands on the label inside the row, so the whole row has to act as a handle here; in
  // the chapter panel the drag starts at the handle.
  dragTo(*title, list, 3);
  ASSERT_TRUE(waitFor([&] { return reorders.size() == 1; }, 60s));
  EXPECT_EQ(idsOf(reorders[0]), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(idsOf(_chapter->pages), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_TRUE(chosen.empty()) << "a drag is not a click";

  // A below C, grabbed by its handle.
  auto handles = findAll<Gtk::Image>(*list.get_row_at_index(0));
  // The only image in a page row is its handle, so the count makes sure the second drag starts
  // there.
  ASSERT_EQ(handles.size(), 1u);
  auto* last = list.get_row_at_index(2);
  // The panel still shows A, B, C after the first report. A goes from place 0 to the gap below the
  // last row, giving B, C, A.
  dragTo(*handles[0], list, last->get_allocation().get_y() + last->get_allocated_height() - 2);
  ASSERT_TRUE(waitFor([&] { return reorders.size() == 2; }, 60s));
  EXPECT_EQ(idsOf(reorders[1]), (std::vector<std::string>{"b", "c", "a"}));
}

TEST(SidebarStyle, StyleSheetParsesCleanly) {
  if (!initGtk()) GTEST_SKIP() << "no display";
  // The application's own rules, and GTK's widgets in the scheme under them.
  for (const char* name : {"style.css", "base.css"}) {
    auto provider = Gtk::CssProvider::create();
    std::vector<std::string> errors;
    // Connected before loading, because the errors are told while the sheet is being parsed. The
    // handler gathers them all, each with its line; sections count lines from zero, hence the + 1.
    provider->signal_parsing_error().connect(
        [&](const Glib::RefPtr<const Gtk::CssSection>& section, const Glib::Error& error) {
          errors.push_back(std::to_string(section->get_start_line() + 1) + ": " + error.what());
        });
    const std::string css = Theme::styleSheet(name);
    // A role is written with a dollar sign in the sheet and replaced by its value from the scheme,
    // so one left over was never filled in.
    EXPECT_EQ(css.find('$'), std::string::npos) << name << ": a role the scheme does not have";
    // Loading also throws on an error, but the exception carries only one. It is swallowed so that
    // the test goes on to the collected list.
    try {
      provider->load_from_data(css);
    } catch (const Glib::Error&) {
    }
    // The message is put together only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(errors.empty()) << name << " line " << errors.front();
  }
}

}  // namespace
