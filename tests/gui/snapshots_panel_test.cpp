// The snapshots panel and the deleted pages dialog with real widgets under the headless display:
// rows for the snapshots, the comparison with its marked words and summary, taking, restoring,
// and bringing a deleted page back or emptying them all.
#include "widgets/snapshots_panel.hpp"
#include "core/text.hpp"
#include "gui_support.hpp"
#include "widgets/deleted_pages_dialog.hpp"
#include "widgets/theme.hpp"

#include <cairomm/surface.h>
#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/label.h>
#include <gtkmm/settings.h>
#include <gtkmm/stack.h>

#include <cmath>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

// Page id and title are derived from the id, so "b" becomes "page-b" and "Page b", which the
// dialog test expects to read back. The word count comes from the content through countWords, so a
// test that edits the content must also edit the count in its expected row text.
std::shared_ptr<Snapshot> makeSnapshot(const std::string& id, const std::string& name,
                                       Snapshot::Reason reason, const std::string& content,
                                       const std::string& takenAt) {
  auto snapshot = std::make_shared<Snapshot>();
  snapshot->id = id;
  snapshot->pageId = "page-" + id;
  snapshot->pageTitle = "Page " + id;
  snapshot->chapterTitle = "Chapter One";
  snapshot->name = name;
  snapshot->reason = reason;
  snapshot->content = content;
  snapshot->wordCount = countWords(content);
  snapshot->takenAt = DateTime::parse(takenAt);
  return snapshot;
}

// A table row: two texts in, one expected out.
struct TextCase {
  // Plain pointers are enough because the tables below fill them with string literals, which live
  // as long as the program.
  const char* first;
  const char* second;
  const char* expected;
};

// What each row says to a screen reader (its name and description), top to bottom; the labels
// show the same texts.
std::vector<std::vector<std::string>> rowTexts(Gtk::ListBox& list) {
  // Besides collecting, this checks: each collected text must be shown by exactly one label in its
  // row, so a row whose name and description were equal would fail. The loop ends when
  // get_row_at_index returns null past the last row.
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; auto* row = list.get_row_at_index(i); ++i) {
    auto accessible = row->get_accessible();
    rows.push_back({accessible->get_name(), accessible->get_description()});
    for (const auto& text : rows.back())
      EXPECT_EQ(findAll<Gtk::Label>(*row, [&](Gtk::Label& label) { return label.get_text() == text; }).size(),
                1u)
          << "no label shows \"" << text << "\"";
  }
  return rows;
}

// The pieces of the view's text that carry the tag, in order.
std::vector<std::string> tagged(Gtk::TextView& view, const std::string& name) {
  auto buffer = view.get_buffer();
  auto tag = buffer->get_tag_table()->lookup(name);
  std::vector<std::string> pieces;
  // An unknown tag gives the same empty result as a tag that marks nothing, so an empty result
  // alone does not prove that the tag exists.
  if (!tag) return pieces;
  auto at = buffer->begin();
  while (!at.is_end()) {
    if (at.has_tag(tag) || at.starts_tag(tag)) {
      // The search looks strictly past the iterator, so it finds where this run ends and not the
      // toggle it stands on. If the run reaches the end of the buffer, the iterator lands there
      // and the outer loop stops.
      auto end = at;
      end.forward_to_tag_toggle(tag);
      pieces.push_back(buffer->get_text(at, end));
      at = end;
    } else if (!at.forward_to_tag_toggle(tag)) {
      // No further toggle means no further marked text.
      break;
    }
  }
  return pieces;
}

// Holds the panel in a real window and records what its callbacks hand out. The tests call show()
// first, act on the widgets, then read taken, restored and closed. These are not cleared between
// calls to show(), so expectations within one test accumulate.
class SnapshotsPanelTest : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, but TearDown still runs; resetting the
    // null window there does nothing.
    if (!initGtk()) GTEST_SKIP() << "no display";
    Theme::install();
    _window = std::make_unique<Gtk::Window>();
    Theme::attach(*_window);
    _window->set_default_size(900, 600);
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    row->pack_start(*Gtk::manage(new Gtk::Label("the page")), Gtk::PACK_EXPAND_WIDGET);
    // The panel is managed, so it belongs to the box and through it to the window. _panel only
    // borrows it and must not be used once TearDown has destroyed the window.
    _panel = Gtk::manage(new SnapshotsPanel());
    row->pack_start(*_panel, Gtk::PACK_SHRINK);
    _window->add(*row);
    _window->show_all();
    settle(100ms);
  }
  void TearDown() override { _window.reset(); }

  // Sends a complete new set of inputs each time, so the same call serves for the first display
  // and for later changes to the text or the list. The callbacks capture the fixture, which
  // outlives the window because TearDown drops the window first.
  void show(std::vector<std::shared_ptr<Snapshot>> snapshots, const std::string& currentText) {
    SnapshotsPanelInputs in;
    in.pageTitle = "Harbour";
    in.currentText = currentText;
    in.snapshots = std::move(snapshots);
    in.onTake = [this](std::string name) { taken.push_back(name); };
    in.onRestore = [this](std::shared_ptr<Snapshot> snapshot) { restored.push_back(snapshot); };
    in.onClose = [this] { ++closed; };
    _panel->update(std::move(in));
    settle();
  }
  std::string shownPart() {
    // Takes the first Gtk::Stack found in the panel, so a stack placed ahead of it would change
    // what is reported. The names the tests expect are "empty", "list" and "comparison".
    auto* body = findAll<Gtk::Stack>(*_panel).front();
    return body->get_visible_child_name();
  }

  std::unique_ptr<Gtk::Window> _window;
  SnapshotsPanel* _panel = nullptr;
  std::vector<std::string> taken;
  std::vector<std::shared_ptr<Snapshot>> restored;
  int closed = 0;
};

}  // namespace

TEST_F(SnapshotsPanelTest, RowsShowEachSnapshotByNameOrReasonWithItsTimeAndWords) {
  show({}, "Now.\n");
  EXPECT_EQ(shownPart(), "empty");
  EXPECT_NE(
      findAll<Gtk::Label>(*_panel, [](Gtk::Label& label) { return label.get_text() == "No snapshots yet"; })
          .size(),
      0u);

  // The first ten characters of the ISO text are the date, as in "2026-12-14". The row can only
  // read "Today" if its date comes from the clock, since the panel is not given a current time
  // here.
  const std::string today = DateTime::now().toIsoString().substr(0, 10);
  // The three rows cover a given name, an empty name with a telling reason, and an empty name on a
  // manual snapshot, which falls back to "Snapshot". The rows are expected in the order passed in.
  show(
      {makeSnapshot("3", "Before the storm", Snapshot::Reason::kManual, "one two three", today + "T14:02:00"),
       makeSnapshot("2", "", Snapshot::Reason::kBeforeReplaceAll, "one two", "2026-12-12T09:15:00"),
       makeSnapshot("1", "", Snapshot::Reason::kManual, "one", "2025-03-01T18:30:00")},
      "Now.\n");
  EXPECT_EQ(shownPart(), "list");
  EXPECT_EQ(rowTexts(_panel->list()), (std::vector<std::vector<std::string>>{
                                          {"Before the storm", "Today, 14:02 \u00b7 3 words"},
                                          {"Before Replace All", "12 December 2026, 09:15 \u00b7 2 words"},
                                          {"Snapshot", "1 March 2025, 18:30 \u00b7 1 words"}}));

  // Every control answers to its name.
  for (const char* name : {"Take Snapshot", "Close Snapshots", "Snapshot List"})
    EXPECT_NE(findByAccessibleName(*_panel, name), nullptr) << name;
  findByAccessibleName<Gtk::Button>(*_panel, "Close Snapshots")->clicked();
  EXPECT_EQ(closed, 1);
}

TEST_F(SnapshotsPanelTest, TimesAreSaidAsAWriterWould) {
  // The current time is an argument, so these cases do not depend on the clock. Calendar days
  // decide, not elapsed hours: 23:50 to 00:10 is twenty minutes and crosses a year, yet it is
  // "Yesterday", while 00:00 to 23:59:59 on one date stays "Today". From two days back the date is
  // written out.
  const TextCase cases[] = {
      // when, now, said
      {"2026-12-14T14:02:00", "2026-12-14T18:00:00", "Today, 14:02"},
      {"2026-12-14T00:00:00", "2026-12-14T23:59:59", "Today, 00:00"},
      {"2026-12-13T09:15:00", "2026-12-14T08:00:00", "Yesterday, 09:15"},
      {"2026-12-31T23:50:00", "2027-01-01T00:10:00", "Yesterday, 23:50"},
      {"2026-12-12T09:15:00", "2026-12-14T08:00:00", "12 December 2026, 09:15"},
      {"2025-12-14T09:15:00", "2026-12-14T09:15:00", "14 December 2025, 09:15"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SnapshotsPanel::timeText(DateTime::parse(c.first), DateTime::parse(c.second)), c.expected)
        << c.first;
  // A time kept in UTC is shown in local time.
  auto local = DateTime::parse("2026-12-14T14:02:00");
  // Builds the same instant again as a UTC time, which must read like the local one. On a machine
  // whose local time is UTC the two agree anyway, so the check only tells something where there is
  // an offset.
  EXPECT_EQ(SnapshotsPanel::timeText(DateTime::fromMicroseconds(local.microsecondsSinceEpoch(), true), local),
            "Today, 14:02");
}

TEST_F(SnapshotsPanelTest, ChoosingASnapshotMarksTheWordsChangedSinceAndRestoreHandsItBack) {
  auto older = makeSnapshot("1", "First draft", Snapshot::Reason::kManual, "The old grey house by the sea.\n",
                            "2026-12-12T09:15:00");
  auto newer = makeSnapshot("2", "", Snapshot::Reason::kBeforeRestore, "The house by the sea.\n",
                            "2026-12-13T09:15:00");
  // The newer snapshot goes first, so the older one is the row at index 1.
  show({newer, older}, "The house by the wide blue sea.\n");

  // Focus is put on the row first so that the test can see it move to the back button, and later
  // return to this same row.
  _panel->list().get_row_at_index(1)->grab_focus();
  _panel->list().get_row_at_index(1)->activate();
  settle();
  EXPECT_EQ(shownPart(), "comparison");
  EXPECT_EQ(_panel->chosen(), older);
  auto* back = findByAccessibleName<Gtk::Button>(*_panel, "Back to Snapshots");
  EXPECT_TRUE(back->has_focus()) << "the keyboard stayed behind in the list";
  auto* view = findByAccessibleName<Gtk::TextView>(*_panel, "Differences");
  ASSERT_EQ(view, &_panel->differences());
  EXPECT_FALSE(view->get_editable());
  // The view holds one merged text with removed and added words together. Leaving out "old grey "
  // gives the current text, and leaving out " wide blue" gives the snapshot. The spaces belong to
  // the marked pieces, hence one trails and the other leads.
  EXPECT_EQ(view->get_buffer()->get_text(), "The old grey house by the wide blue sea.\n");
  EXPECT_EQ(tagged(*view, "diff-removed"), std::vector<std::string>{"old grey "});
  EXPECT_EQ(tagged(*view, "diff-added"), std::vector<std::string>{" wide blue"});
  EXPECT_EQ(_panel->summaryText(), "2 words added, 2 removed");
  auto removedTag = view->get_buffer()->get_tag_table()->lookup("diff-removed");
  EXPECT_TRUE(removedTag->property_strikethrough().get_value());

  // The page changes while the comparison is shown: it follows.
  show({newer, older}, "The old grey house by the wide blue sea.\n");
  ASSERT_TRUE(waitFor([&] { return _panel->summaryText() == "2 words added"; }, 10s))
      << _panel->summaryText();
  EXPECT_EQ(tagged(*view, "diff-removed"), std::vector<std::string>{});

  auto* restore = findByAccessibleName<Gtk::Button>(*_panel, "Restore");
  ASSERT_EQ(restore, &_panel->restoreButton());
  restore->clicked();
  ASSERT_EQ(restored.size(), 1u);
  // The callback must receive the very object that was chosen, not an equal copy: shared pointers
  // compare by address.
  EXPECT_EQ(restored[0], older);

  // Back to the list, then the other one; a snapshot that goes away takes its comparison along.
  back->grab_focus();
  back->clicked();
  settle();
  EXPECT_EQ(shownPart(), "list");
  EXPECT_TRUE(_panel->list().get_row_at_index(1)->has_focus()) << "the keyboard is not back on the row left";
  _panel->list().get_row_at_index(0)->grab_focus();
  _panel->list().get_row_at_index(0)->activate();
  settle();
  EXPECT_EQ(_panel->chosen(), newer);
  // The second show() left "The old grey house by the wide blue sea." as the current text, so
  // against "The house by the sea." both pieces count as added. The view found earlier is still
  // the one in use.
  EXPECT_EQ(tagged(*view, "diff-added"), (std::vector<std::string>{"old grey ", " wide blue"}));
  // Gone while a comparison waits for the text to rest: nothing is compared with it afterwards.
  show({newer, older}, "The house by the sea.\n");
  show({older}, "The house by the sea.\n");
  // Twice the delay gives a leftover comparison time to run, so the checks below would notice if
  // it brought the comparison view back.
  settle(SnapshotsPanel::kRecompareDelay * 2);
  EXPECT_EQ(shownPart(), "list");
  EXPECT_EQ(_panel->chosen(), nullptr);
  EXPECT_TRUE(_panel->list().get_row_at_index(0)->has_focus())
      << "the keyboard was lost with the rebuilt rows";
}

namespace {

// WCAG's relative luminance of a pixel of an ARGB32 surface (in memory: B, G, R, A).
double luminance(const guint8* pixel) {
  // Undoes the sRGB curve for one channel, with a straight line near black and a power above it.
  // The weights below add up to 1, so black gives 0 and white gives 1. Alpha is ignored, which
  // suits opaque pixels only.
  auto channel = [](guint8 value) {
    double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(pixel[2]) + 0.7152 * channel(pixel[1]) + 0.0722 * channel(pixel[0]);
}

}  // namespace

// Each look follows the desktop, GTK's own widgets with it: the marks show, and the words on them
// keep a contrast of at least 4.5 to 1.
TEST_F(SnapshotsPanelTest, MarkedWordsAreLegibleInBothLooks) {
  // Against "Kept new words kept" one word is removed and one added, so both tags occur. The first
  // word is unchanged, which makes the start of the buffer a sample of the plain background.
  auto snapshot =
      makeSnapshot("1", "", Snapshot::Reason::kManual, "Kept gone words kept\n", "2026-12-12T09:15:00");
  auto settings = Gtk::Settings::get_default();
  for (bool dark : {false, true}) {
    // GTK's own preference and the application's theme are switched together; with just one of
    // them changed, the text view could mix colours from both looks.
    settings->property_gtk_application_prefer_dark_theme() = dark;
    Theme::setDark(dark);
    show({snapshot}, "Kept new words kept\n");
    _panel->choose(snapshot);
    auto& view = _panel->differences();
    // A widget that is not mapped is not drawn, so the pixels would say nothing about the marks.
    ASSERT_TRUE(waitFor([&] { return view.get_mapped(); }));
    // Repeated so that size changes queued by one pass are dealt with before the view's width and
    // height are read.
    for (int pass = 0; pass < 3; ++pass) _window->check_resize();
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, view.get_allocated_width(),
                                               view.get_allocated_height());
    gtk_widget_draw(GTK_WIDGET(view.gobj()), Cairo::Context::create(surface)->cobj());
    // Cairo may hold back drawing; it must be flushed before the image bytes are read directly.
    surface->flush();
    // Rows can be padded, so the stride is asked for instead of being taken as four bytes times
    // the width.
    const int stride = surface->get_stride();
    // There is no bounds check: x and y must lie inside the view's allocation, and the pointer is
    // valid only while the surface lives.
    auto pixel = [&](int x, int y) { return surface->get_data() + y * stride + x * 4; };

    auto buffer = view.get_buffer();
    Gdk::Rectangle plainArea;
    view.get_iter_location(buffer->begin(), plainArea);
    int plainX = 0, plainY = 0;
    // Iterator locations are in buffer coordinates, which ignore scrolling and margins. The
    // picture is in widget coordinates, so each location is converted before a pixel is read.
    view.buffer_to_window_coords(Gtk::TEXT_WINDOW_WIDGET, plainArea.get_x(), plainArea.get_y(), plainX,
                                 plainY);
    const guint8* plain = pixel(plainX + 1, plainY + 1);
    for (const char* tag : {"diff-added", "diff-removed"}) {
      const std::string where = std::string(tag) + (dark ? ", dark look" : ", light look");
      auto start = buffer->begin();
      // The search skips a toggle at the very start of the buffer. This finds the beginning of the
      // mark only because the text opens with an unmarked word.
      ASSERT_TRUE(start.forward_to_tag_toggle(buffer->get_tag_table()->lookup(tag))) << where;
      Gdk::Rectangle area;
      view.get_iter_location(start, area);
      int x = 0, y = 0;
      view.buffer_to_window_coords(Gtk::TEXT_WINDOW_WIDGET, area.get_x(), area.get_y(), x, y);
      // The mark's own background, at the corner of its first letter's cell, stands out.
      const guint8* mark = pixel(x + 1, y + 1);
      // Sums the differences in blue, green and red, so 15, 15 and 10 would just reach the limit
      // of 40. Alpha is left out.
      int apart = 0;
      for (int channel = 0; channel < 3; ++channel)
        apart += std::abs(int(mark[channel]) - int(plain[channel]));
      EXPECT_GE(apart, 40) << where;  // a tint anyone sees
      const double marked = luminance(mark);
      // Keeps the strongest contrast in the scanned area, because smoothed letter edges blend into
      // the background and only the core of a stroke has the full text colour. Equal colours give
      // 1, the lowest possible ratio; black on white gives 1.05 / 0.05 = 21.
      double best = 1;
      // Scans the height of the first letter and four times its width, so a thin first letter does
      // not decide the result alone.
      for (int row = y; row < y + area.get_height(); ++row)
        for (int column = x; column < x + 4 * area.get_width(); ++column) {
          double other = luminance(pixel(column, row));
          best = std::max(best, (std::max(other, marked) + 0.05) / (std::min(other, marked) + 0.05));
        }
      EXPECT_GE(best, 4.5) << where;
    }
  }
  // Both settings apply to the whole process, so they are put back for the tests that follow.
  settings->property_gtk_application_prefer_dark_theme() = false;
  Theme::setDark(false);
}

TEST_F(SnapshotsPanelTest, TheSummarySaysWhatChanged) {
  // Words are counted, not marked pieces. From "a b c" to "x b y z", "a" gives way to "x" and "c"
  // to "y z": three added, two removed. "Stop." to "Stop!" changes no word but is not the same
  // text either, so it has its own sentence. The noun is said once, with the first number.
  const TextCase cases[] = {
      // snapshot, current text, summary
      {"Same words.", "Same words.", "Same as the current text"},
      {"", "", "Same as the current text"},
      {"One word.", "One more word.", "1 word added"},
      {"Three words gone here.", "here.", "3 words removed"},
      {"Stop.", "Stop!", "Only spacing or punctuation changed"},
      {"a b c", "x b y z", "3 words added, 2 removed"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SnapshotsPanel::summaryOf(WordDiff::compare(c.first, c.second)), c.expected)
        << c.first << " → " << c.second;
}

TEST_F(SnapshotsPanelTest, TakingAsksForAnOptionalNameInAPopover) {
  show({}, "Now.\n");
  _panel->takeButton().clicked();
  ASSERT_TRUE(waitFor([&] { return _panel->namePopover().get_visible(); }, 10s));
  EXPECT_TRUE(_panel->nameEntry().has_focus());
  EXPECT_EQ(_panel->nameEntry().get_accessible()->get_name(), "Snapshot Name");
  // The spaces and the line break around the name must be gone when it reaches the callback.
  _panel->nameEntry().set_text("  Before the rewrite \n");
  _panel->nameEntry().activate();
  EXPECT_EQ(taken, std::vector<std::string>{"Before the rewrite"});
  // Waiting for the popover to close matters for the next round: otherwise the wait after the
  // second click could be met by the popover still open from the first.
  ASSERT_TRUE(waitFor([&] { return !_panel->namePopover().get_visible(); }, 10s));

  // Again, without a name, through the popover's own button; the field starts empty.
  _panel->takeButton().clicked();
  ASSERT_TRUE(waitFor([&] { return _panel->namePopover().get_visible(); }, 10s));
  EXPECT_EQ(_panel->nameEntry().get_text(), "");
  // Searched inside the popover only, because the panel's own button is also known as "Take
  // Snapshot".
  auto buttons = findAll<Gtk::Button>(
      _panel->namePopover(), [](Gtk::Button& button) { return button.get_label() == "Take Snapshot"; });
  ASSERT_EQ(buttons.size(), 1u);
  buttons[0]->clicked();
  // Leaving the name out is allowed and still takes a snapshot, reported as an empty string.
  EXPECT_EQ(taken, (std::vector<std::string>{"Before the rewrite", ""}));
}

// --- The deleted pages dialog ---------------------------------------------------------------

class DeletedPagesTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
    Theme::install();
    _window = std::make_unique<Gtk::Window>();
    Theme::attach(*_window);
    _window->show_all();
  }
  void TearDown() override { _window.reset(); }

  // Starts the dialog and hands back its task without waiting. The caller keeps the task, works
  // the dialog while it is open, and waits for done() before taking the result.
  Task<void> open(std::vector<std::shared_ptr<Snapshot>> pages) {
    DeletedPagesInputs in;
    in.pages = std::move(pages);
    in.onRestore = [this](std::shared_ptr<Snapshot> snapshot) { restored.push_back(snapshot); };
    in.onEmpty = [this] { ++emptied; };
    return DeletedPagesDialog::run(_window.get(), in);
  }
  // Matches the whole visible label, so "Empty" does not also find "Empty Deleted Pages". Returns
  // null when there is no such button.
  Gtk::Button* buttonLabelled(Gtk::Widget& root, const std::string& label) {
    auto found = findAll<Gtk::Button>(root, [&](Gtk::Button& button) { return button.get_label() == label; });
    return found.empty() ? nullptr : found.front();
  }

  std::unique_ptr<Gtk::Window> _window;
  std::vector<std::shared_ptr<Snapshot>> restored;
  int emptied = 0;
};

TEST_F(DeletedPagesTest, ListsTheDeletedPagesAndRestoresTheChosenOne) {
  auto newer =
      makeSnapshot("b", "", Snapshot::Reason::kPageDeleted, "Some words here", "2026-12-12T09:15:00");
  // Titled by its page even though the snapshot has a name. Its reason is not a deletion, so the
  // row speaks of the "last snapshot" where the other says "deleted".
  auto older = makeSnapshot("a", "Kept", Snapshot::Reason::kManual, "Two words", "2026-11-02T18:00:00");
  auto closing = open({newer, older});
  auto* dialog = waitForDialog("Deleted Pages");
  ASSERT_NE(dialog, nullptr);
  auto* list = findByAccessibleName<Gtk::ListBox>(*dialog, "Deleted Pages");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(rowTexts(*list),
            (std::vector<std::vector<std::string>>{
                {"Page b", "In Chapter One \u00b7 deleted 12 December 2026, 09:15 \u00b7 3 words"},
                {"Page a", "In Chapter One \u00b7 last snapshot 2 November 2026, 18:00 \u00b7 2 words"}}));

  // Looked up within the second row, so that the click is tied to the older page; restoring it
  // must also close the dialog.
  auto* restore = findByAccessibleName<Gtk::Button>(*list->get_row_at_index(1), "Restore");
  ASSERT_NE(restore, nullptr);
  restore->clicked();
  ASSERT_TRUE(waitFor([&] { return closing.done(); }));
  closing.takeResult();
  EXPECT_EQ(findWindow("Deleted Pages"), nullptr);
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(restored[0], older);
  EXPECT_EQ(emptied, 0);
}

TEST_F(DeletedPagesTest, EmptyingAsksFirstAndClosingDoesNothing) {
  auto page = makeSnapshot("a", "", Snapshot::Reason::kChapterDeleted, "Words", "2026-12-12T09:15:00");
  auto closing = open({page});
  auto* dialog = waitForDialog("Deleted Pages");
  ASSERT_NE(dialog, nullptr);
  auto* empty = buttonLabelled(*dialog, "Empty Deleted Pages");
  ASSERT_NE(empty, nullptr);

  // Cancelled: nothing happens and the list stays open.
  empty->clicked();
  auto* confirm = waitForDialog("Empty Deleted Pages");
  ASSERT_NE(confirm, nullptr);
  confirm->response(Gtk::RESPONSE_CANCEL);
  // The confirmation must be gone before the next click, or the next waitForDialog could find this
  // one again.
  ASSERT_TRUE(waitFor([&] { return findWindow("Empty Deleted Pages") == nullptr; }));
  // Gives the list a chance to close wrongly before the check that it is still open.
  settle();
  EXPECT_FALSE(closing.done());
  EXPECT_EQ(emptied, 0);

  empty->clicked();
  confirm = waitForDialog("Empty Deleted Pages");
  ASSERT_NE(confirm, nullptr);
  // Confirming ends both dialogs: the task of the list finishes without another click.
  buttonLabelled(*confirm, "Empty")->clicked();
  ASSERT_TRUE(waitFor([&] { return closing.done(); }));
  closing.takeResult();
  EXPECT_EQ(emptied, 1);
  EXPECT_TRUE(restored.empty());

  // Without deleted pages: said so, nothing to empty; closing calls nothing.
  closing = open({});
  dialog = waitForDialog("Deleted Pages");
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(buttonLabelled(*dialog, "Empty Deleted Pages")->is_sensitive());
  auto labels =
      findAll<Gtk::Label>(*dialog, [](Gtk::Label& label) { return label.get_text() == "No deleted pages"; });
  ASSERT_EQ(labels.size(), 1u);
  // Visible alone is not enough: a label on a hidden stack page can be visible without being on
  // screen, while a mapped one is really shown.
  EXPECT_TRUE(labels[0]->is_visible() && labels[0]->get_mapped());
  // The response GTK gives when the window is closed by its frame, so this stands for closing
  // without choosing anything.
  dialog->response(Gtk::RESPONSE_DELETE_EVENT);
  ASSERT_TRUE(waitFor([&] { return closing.done(); }));
  closing.takeResult();
  EXPECT_EQ(emptied, 1);
  EXPECT_TRUE(restored.empty());
}
