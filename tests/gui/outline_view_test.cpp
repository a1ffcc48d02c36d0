// The outline with real widgets: each column edited in place, sorted, filtered, rows dropped
// into a new order, and a page opened from its row.
#include "widgets/outline_view.hpp"

#include "../unit/test_support.hpp"
#include "gui_support.hpp"

#include <gtkmm/combobox.h>
#include <gtkmm/entry.h>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;
using Column = OutlineView::Column;

namespace {

// Leaving out `details` gives a page with no synopsis, status, point of view or story time. p3 and
// q1 are made that way, and the sort, filter and edit tests rely on them as the rows without
// values.
std::shared_ptr<Page> page(const std::string& id, const std::string& title, int64_t order, int64_t words,
                           PageDetails details = {}) {
  auto made = std::make_shared<Page>();
  made->id = id;
  made->title = title;
  made->order = order;
  made->wordCount = words;
  made->details = std::move(details);
  return made;
}

// A null `time` leaves the story time unset and keeps the null pointer away from the parser, which
// is handed text only.
PageDetails details(std::string synopsis, std::string status, std::string pointOfView, const char* time) {
  PageDetails made;
  made.synopsis = std::move(synopsis);
  made.statusId = std::move(status);
  made.pointOfViewId = std::move(pointOfView);
  if (time) made.storyTime = StoryTime::parse(time);
  return made;
}

std::shared_ptr<StoryNote> character(const std::string& id, const std::string& name) {
  return makeStoryNote(id, StoryNote::Kind::kCharacter, name);
}

// The fixture owns the chapters and pages, and the view is given the same objects through shared
// pointers. A test therefore changes a record first and then calls an update method on the view.
// What the view reports about details lands in `detailsOf` and `changedTo`.
class OutlineViewTest : public testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so `view` is not dereferenced while
    // it is still null.
    if (!initGtk()) GTEST_SKIP() << "no display";
    // Each column orders these four differently (reading order: p1, p2, p3, p4).
    beginning->id = "beginning";
    beginning->title = "Beginning";
    beginning->order = 0;
    beginning->pages = {page("p1", "Page 10", 0, 50, details("Storm", "final", "bram", "Day 3")),
                        page("p2", "Page 9", 1, 300, details("Arrival", "to-do", "ada", "2026-03-14 06:00")),
                        page("p3", "Page 11", 2, 10),
                        page("p4", "Attic", 3, 300, details("Bells", "revised", "ada", "2026-03-14"))};
    another->id = "another";
    another->title = "Another";
    another->order = 1;
    another->pages = {page("q1", "Quay", 0, 5)};
    window = std::make_unique<Gtk::Window>();
    // A managed widget belongs to the container it is added to. The window destroys the view, and
    // `view` is only a borrowed pointer.
    view = Gtk::manage(new OutlineView());
    window->set_default_size(1100, 500);
    window->add(*view);
    view->setStoryNotes({character("ada", "Ada"), character("bram", "Bram")});
    // Only one chapter gets a target, so both forms of the total can be checked: "660" without one
    // and "5 / 2000" with one.
    view->setChapterTargets({{"another", 2000}});
    // Given out of order: shown by their order.
    view->setChapters({another, beginning});
    window->show_all();
    // Opening a cell editor and asking for cell areas need rows in the model and a window on
    // screen, hence both conditions. A timeout is a fatal failure here, so the body is not run on
    // a half-built view.
    ASSERT_TRUE(waitFor([&] { return view->filled() && window->get_mapped(); }));
    // The handler records the change and does not write it into the page. The page keeps its old
    // details, so one edit does not build on the one before it.
    view->signalDetailsChanged().connect([this](std::shared_ptr<Page> page, PageDetails changed) {
      detailsOf = page->id;
      changedTo = changed;
    });
  }

  // Searches the chapters as they are now, so a page is still found after a test has moved it. An
  // unknown id gives null, which the callers don't check: pass only ids that exist.
  std::shared_ptr<Page> pageOf(const std::string& id) {
    for (const auto& chapter : {beginning, another})
      for (const auto& each : chapter->pages)
        if (each->id == id) return each;
    return nullptr;
  }

  // Edits the cell of the record `id` as the writer does: the cell's editor opened on its row,
  // `enter` changes what it holds, and the edit is done.
  void editCell(const std::string& id, Column column, const std::function<void(Gtk::CellEditable&)>& enter) {
    auto path = view->pathOf(id);
    ASSERT_TRUE(path) << id;
    auto* cell = view->column(column).get_first_cell();
    Gtk::CellEditable* editing = nullptr;
    // The tree view creates the editor itself, and this signal is where the test can get hold of
    // it. The handler writes to a local by reference, so it has to be disconnected before the
    // method returns.
    auto started = cell->signal_editing_started().connect(
        [&](Gtk::CellEditable* editable, const Glib::ustring&) { editing = editable; });
    // The last argument asks for editing to start, and the signal fires during this call. If the
    // cell can't be edited, `editing` is still null afterwards.
    view->tree().set_cursor(*path, view->column(column), true);
    started.disconnect();
    ASSERT_NE(editing, nullptr) << "the cell of " << id << " is not editable";
    enter(*editing);
    // The order matters: `editing_done` lets the renderer read the new value out of the editor,
    // and `remove_widget` then takes the editor out of the tree.
    editing->editing_done();
    editing->remove_widget();
    settle(20ms);
  }
  void typeInCell(const std::string& id, Column column, const std::string& text) {
    // The cast to a reference throws if the column's editor is not an entry, so a wrong kind of
    // editor fails the test instead of being passed over.
    editCell(id, column, [&](Gtk::CellEditable& editable) { dynamic_cast<Gtk::Entry&>(editable).set_text(text); });
  }
  void chooseInCell(const std::string& id, Column column, const std::string& choice) {
    editCell(id, column, [&](Gtk::CellEditable& editable) {
      auto& combo = dynamic_cast<Gtk::ComboBox&>(editable);
      // Picks by the text in the model's first column, which has to hold a string. If no row has
      // that text, nothing is set and the edit ends with the choice it opened with.
      for (const auto& row : combo.get_model()->children()) {
        Glib::ustring name;
        row.get_value(0, name);
        if (name == choice) combo.set_active(row);
      }
    });
  }

  std::shared_ptr<Chapter> beginning = std::make_shared<Chapter>();
  std::shared_ptr<Chapter> another = std::make_shared<Chapter>();
  std::unique_ptr<Gtk::Window> window;
  // Valid as long as `window` lives. `window` is declared after the chapters and so is destroyed
  // before them, taking the view along.
  OutlineView* view = nullptr;
  std::string detailsOf;
  PageDetails changedTo;
};

TEST_F(OutlineViewTest, ShowsChaptersWithTheirPagesTotalsAndTargets) {
  // The chapters were handed over as Another, Beginning and come out by their `order`. Two leading
  // spaces mark a page's row, which lets one flat list show the nesting as well.
  EXPECT_EQ(view->shownTitles(), (std::vector<std::string>{"Beginning", "  Page 10", "  Page 9", "  Page 11",
                                                            "  Attic", "Another", "  Quay"}));
  std::vector<std::string> titles;
  for (auto* column : view->tree().get_columns()) titles.push_back(column->get_title());
  EXPECT_EQ(titles, (std::vector<std::string>{"Title", "Synopsis", "Status", "Point of View", "Story Time", "Words"}));
  // What a cell shows, as the table draws it.
  auto shown = [&](const std::string& id, Column column) {
    auto& treeColumn = view->column(column);
    // A renderer is shared by all rows of its column and holds the values of one at a time. This
    // call loads the wanted row into it; without it the text read below would belong to whichever
    // row was loaded last.
    treeColumn.cell_set_cell_data(view->tree().get_model(), view->tree().get_model()->get_iter(*view->pathOf(id)),
                                  false, false);
    return std::string(dynamic_cast<Gtk::CellRendererText*>(treeColumn.get_first_cell())->property_text().get_value());
  };
  EXPECT_EQ(shown("p2", Column::kSynopsis), "Arrival");
  EXPECT_EQ(shown("p2", Column::kStatus), "To Do");
  EXPECT_EQ(shown("p2", Column::kPointOfView), "Ada");
  EXPECT_EQ(shown("p2", Column::kStoryTime), "2026-03-14 06:00");
  EXPECT_EQ(shown("p2", Column::kWords), "300");
  // 50 + 300 + 10 + 300 = 660, from the word counts of the four pages.
  EXPECT_EQ(shown("beginning", Column::kWords), "660") << "the chapter's total";
  EXPECT_EQ(shown("another", Column::kWords), "5 / 2000") << "with its target";
  EXPECT_EQ(shown("p3", Column::kStatus), "");
}

TEST_F(OutlineViewTest, EachColumnIsEditedInPlace) {
  std::vector<std::pair<std::string, std::string>> renamed;
  // Pages and chapters are renamed through separate signals. Both write to one list, so the
  // comparison also shows that no rename was told twice or through the other signal.
  view->signalRenamePage().connect([&](std::shared_ptr<Page> page, std::string title) { renamed.emplace_back(page->id, title); });
  view->signalRenameChapter().connect(
      [&](std::shared_ptr<Chapter> chapter, std::string title) { renamed.emplace_back(chapter->id, title); });

  typeInCell("p3", Column::kTitle, "The Bell Tower");
  typeInCell("another", Column::kTitle, "Elsewhere");
  EXPECT_EQ(renamed, (std::vector<std::pair<std::string, std::string>>{{"p3", "The Bell Tower"}, {"another", "Elsewhere"}}));

  struct Case {
    const char* what;
    std::function<void()> edit;
    PageDetails expected;
  };
  const PageDetails p3;
  // Builds an expected value from empty details, as p3 has, plus a single change. Comparing whole
  // records then also proves that the edit left the other fields alone.
  auto with = [&](const std::function<void(PageDetails&)>& change) {
    PageDetails changed = p3;
    change(changed);
    return changed;
  };
  // Two cases go beyond plain entry: the synopsis has to keep its line break, and the story time
  // is typed with blanks around it yet has to equal the one parsed without them.
  const Case cases[] = {
      {"Synopsis", [&] { typeInCell("p3", Column::kSynopsis, "The bell rings\nat noon"); },
       with([](PageDetails& d) { d.synopsis = "The bell rings\nat noon"; })},
      {"Status", [&] { chooseInCell("p3", Column::kStatus, "Revised"); },
       with([](PageDetails& d) { d.statusId = "revised"; })},
      {"Point of View", [&] { chooseInCell("p3", Column::kPointOfView, "Bram"); },
       with([](PageDetails& d) { d.pointOfViewId = "bram"; })},
      {"Story Time, a day and a time", [&] { typeInCell("p3", Column::kStoryTime, " Day 12, 06:00 "); },
       with([](PageDetails& d) { d.storyTime = StoryTime::parse("Day 12, 06:00"); })},
  };
  for (const auto& c : cases) {
    // `changedTo` keeps its last value between edits, so only an emptied `detailsOf` can show that
    // this edit was reported.
    detailsOf.clear();
    c.edit();
    EXPECT_EQ(detailsOf, "p3") << c.what;
    EXPECT_EQ(changedTo, c.expected) << c.what;
  }

  // Cleared: no status, no point of view, no story time.
  auto p2 = pageOf("p2");
  // These choices stand for an empty id. p2 has both a status and a point of view, so choosing
  // them is a real change and has to be reported.
  for (auto [column, choice] : {std::pair{Column::kStatus, "No Status"}, std::pair{Column::kPointOfView, "No Point of View"}}) {
    detailsOf.clear();
    chooseInCell("p2", column, choice);
    EXPECT_EQ(detailsOf, "p2") << choice;
  }
  // `changedTo` holds the latest report only, which is the point of view, the second of the two
  // edits above.
  EXPECT_TRUE(changedTo.pointOfViewId.empty());
  typeInCell("p2", Column::kStoryTime, "");
  // An emptied cell is a valid entry meaning no story time; it is not treated as text that failed
  // to parse.
  EXPECT_FALSE(changedTo.storyTime);

  // A story time that is none: nothing changes, and the writer is told what would be one.
  detailsOf.clear();
  typeInCell("p2", Column::kStoryTime, "30 February");
  EXPECT_EQ(detailsOf, "");
  EXPECT_NE(view->problem().find("\u201c30 February\u201d is not a story time"), std::string::npos) << view->problem();
  // A valid date is reported and also clears the message left by the bad one. It differs from p2's
  // own 2026-03-14 06:00, so it counts as a change.
  typeInCell("p2", Column::kStoryTime, "2026-02-28");
  EXPECT_EQ(detailsOf, "p2");
  EXPECT_EQ(view->problem(), "");

  // The same value again is no change; a chapter has no details, and words are counted.
  detailsOf.clear();
  typeInCell("p1", Column::kSynopsis, "Storm");
  EXPECT_EQ(detailsOf, "");
  // `editCell` can't be used here because it fails when no editor opens, and that is the result
  // wanted. The same request to start editing is made by hand, and the flag must stay false.
  for (auto [id, column] : {std::pair{"beginning", Column::kSynopsis}, std::pair{"p1", Column::kWords}}) {
    auto* cell = view->column(column).get_first_cell();
    bool started = false;
    auto connection =
        cell->signal_editing_started().connect([&](Gtk::CellEditable*, const Glib::ustring&) { started = true; });
    view->tree().set_cursor(*view->pathOf(id), view->column(column), true);
    connection.disconnect();
    EXPECT_FALSE(started) << id;
  }
}

TEST_F(OutlineViewTest, SortsByEachColumnWithinChaptersAndBackToReadingOrder) {
  struct Case {
    Column column;
    bool ascending;
    std::vector<std::string> expected;
  };
  // Chapters sort by their title and total, otherwise they keep reading order; rows without a
  // value come last either way, equals in reading order.
  const Case cases[] = {
      {Column::kTitle, true, {"Another", "  Quay", "Beginning", "  Attic", "  Page 9", "  Page 10", "  Page 11"}},
      {Column::kSynopsis, true, {"Beginning", "  Page 9", "  Attic", "  Page 10", "  Page 11", "Another", "  Quay"}},
      // By the labels' order, not their names.
      {Column::kStatus, true, {"Beginning", "  Page 9", "  Attic", "  Page 10", "  Page 11", "Another", "  Quay"}},
      {Column::kStatus, false, {"Beginning", "  Page 10", "  Attic", "  Page 9", "  Page 11", "Another", "  Quay"}},
      {Column::kPointOfView, true, {"Beginning", "  Page 9", "  Attic", "  Page 10", "  Page 11", "Another", "  Quay"}},
      // Dates before day numbers, a day before the same day with a time.
      {Column::kStoryTime, true, {"Beginning", "  Attic", "  Page 9", "  Page 10", "  Page 11", "Another", "  Quay"}},
      {Column::kStoryTime, false, {"Beginning", "  Page 10", "  Page 9", "  Attic", "  Page 11", "Another", "  Quay"}},
      {Column::kWords, true, {"Another", "  Quay", "Beginning", "  Page 11", "  Page 10", "  Page 9", "  Attic"}},
  };
  for (const auto& c : cases) {
    view->sortBy(c.column, c.ascending);
    EXPECT_EQ(view->shownTitles(), c.expected) << view->column(c.column).get_title() << (c.ascending ? " up" : " down");
  }
  // A changed status moves its row.
  view->sortBy(Column::kStatus);
  // p1 now shares "to-do" with p2. Equal values fall back to reading order, so Page 10 comes
  // before Page 9 although its row was below until now.
  pageOf("p1")->details.statusId = "to-do";
  view->updatePage(pageOf("p1"));
  EXPECT_EQ(view->shownTitles().at(1), "  Page 10");
  EXPECT_EQ(view->shownTitles().at(2), "  Page 9");
  // Renamed labels in a new order sort by that order.
  auto labels = StatusLabel::defaults();
  std::reverse(labels.begin(), labels.end());
  // The sort by status is still on, so new labels must reorder the rows without another call.
  // Reversed, "revised" comes before "to-do", and with p1 no longer "final" that puts Attic first.
  view->setStatusLabels(labels);
  EXPECT_EQ(view->shownTitles().at(1), "  Attic");

  // The header: ascending, descending, then reading order again.
  view->sortBy(std::nullopt);
  auto& words = view->column(Column::kWords);
  words.clicked();
  EXPECT_EQ(view->sortColumn(), Column::kWords);
  EXPECT_TRUE(view->sortAscending());
  EXPECT_TRUE(words.get_sort_indicator());
  words.clicked();
  EXPECT_FALSE(view->sortAscending());
  // Descending by total, Beginning (660) is now above Another (5), so index 1 is its first page.
  // Page 9 and Attic both have 300, and reading order puts Page 9 first even when descending.
  EXPECT_EQ(view->shownTitles().at(1), "  Page 9");
  words.clicked();
  // The sort column is optional, and empty means reading order. The third click has to clear the
  // header's arrow along with it.
  EXPECT_FALSE(view->sortColumn());
  EXPECT_FALSE(words.get_sort_indicator());
  EXPECT_EQ(view->shownTitles(), (std::vector<std::string>{"Beginning", "  Page 10", "  Page 9", "  Page 11",
                                                            "  Attic", "Another", "  Quay"}));
}

TEST_F(OutlineViewTest, FiltersByStatusAndPointOfView) {
  struct Case {
    std::string status, pointOfView;
    std::vector<std::string> expected;
  };
  // A page must match both filters, and a chapter with no matching page loses its own row too:
  // "revised" with "bram" matches nothing and leaves an empty list. `kNone` picks the pages
  // without a value, here p3 and q1, whereas `kAny` does not filter at all.
  const Case cases[] = {
      {"final", OutlineView::kAny, {"Beginning", "  Page 10"}},
      {OutlineView::kAny, "ada", {"Beginning", "  Page 9", "  Attic"}},
      {"revised", "ada", {"Beginning", "  Attic"}},
      {"revised", "bram", {}},
      {OutlineView::kNone, OutlineView::kAny, {"Beginning", "  Page 11", "Another", "  Quay"}},
      {OutlineView::kAny, OutlineView::kNone, {"Beginning", "  Page 11", "Another", "  Quay"}},
      {OutlineView::kAny, OutlineView::kAny, {"Beginning", "  Page 10", "  Page 9", "  Page 11", "  Attic", "Another", "  Quay"}},
  };
  for (const auto& c : cases) {
    // Each call sets both filters, so no case depends on the one before. The last one sets both to
    // `kAny`, which is the state the choices below start from.
    view->filterBy(c.status, c.pointOfView);
    EXPECT_EQ(view->shownTitles(), c.expected) << c.status << " / " << c.pointOfView;
  }
  // From the filters' choices, as the writer picks them; a page whose status changes follows.
  view->statusFilter().set_active_text("Revised");
  EXPECT_EQ(view->shownTitles(), (std::vector<std::string>{"Beginning", "  Attic"}));
  // q1 had no status and its chapter was hidden. Once it is revised, the update has to bring back
  // the page's row and the chapter's row together.
  pageOf("q1")->details.statusId = "revised";
  view->updatePage(pageOf("q1"));
  EXPECT_EQ(view->shownTitles(), (std::vector<std::string>{"Beginning", "  Attic", "Another", "  Quay"}));
  // The filters combine: Attic is revised but belongs to Ada, which leaves only Quay.
  view->pointOfViewFilter().set_active_text("No Point of View");
  EXPECT_EQ(view->shownTitles(), (std::vector<std::string>{"Another", "  Quay"}));
  // A character no longer there lets every page through again.
  view->pointOfViewFilter().set_active_text("Bram");
  view->setStoryNotes({character("ada", "Ada")});
  // The choice falls back to "Anyone" because the note it pointed to is gone. The status filter
  // stays on "Revised", so the list is p4 and q1 with their chapters, not every page.
  EXPECT_EQ(view->pointOfViewFilter().get_active_text(), "Anyone");
  EXPECT_EQ(view->shownTitles(), (std::vector<std::string>{"Beginning", "  Attic", "Another", "  Quay"}));
}

TEST_F(OutlineViewTest, RowsDroppedAreToldAsReordersAndMoves) {
  std::vector<std::string> told;
  // A generic lambda, since pages and chapters both have an `id`; the ids are joined by commas in
  // the order received.
  auto ids = [](const auto& records) {
    std::string list;
    for (const auto& record : records) list += (list.empty() ? "" : ",") + record->id;
    return list;
  };
  // The view only tells what was asked for and leaves the records as they are. That is why all the
  // cases below can start from the same rows, with p1 to p4 in place.
  view->signalReorderPages().connect([&](std::vector<std::shared_ptr<Page>> pages) { told.push_back("pages " + ids(pages)); });
  view->signalReorderChapters().connect(
      [&](std::vector<std::shared_ptr<Chapter>> chapters) { told.push_back("chapters " + ids(chapters)); });
  view->signalMovePage().connect([&](std::shared_ptr<Page> page, std::shared_ptr<Chapter> chapter, size_t index) {
    told.push_back("move " + page->id + " to " + chapter->id + " at " + std::to_string(index));
  });
  struct Case {
    const char* dragged;
    const char* onto;
    Gtk::TreeViewDropPosition position;
    const char* expected;  // nullptr: nothing changes
  };
  // The index of a move counts within the receiving chapter: after q1 is 1, onto the chapter's own
  // row is 0, and just above Another is 4, the end of Beginning's four pages. When the page
  // already belongs to the chapter it lands in, the whole new order is told instead. A chapter
  // dropped on a page is placed by that page's chapter.
  const Case cases[] = {
      {"p3", "p1", Gtk::TREE_VIEW_DROP_BEFORE, "pages p3,p1,p2,p4"},
      {"p1", "p4", Gtk::TREE_VIEW_DROP_INTO_OR_AFTER, "pages p2,p3,p4,p1"},
      {"p2", "p1", Gtk::TREE_VIEW_DROP_AFTER, nullptr},
      {"p2", "beginning", Gtk::TREE_VIEW_DROP_INTO_OR_AFTER, "pages p2,p1,p3,p4"},
      // Between chapters: a move, at its place among the other chapter's pages.
      {"p1", "q1", Gtk::TREE_VIEW_DROP_AFTER, "move p1 to another at 1"},
      {"p1", "another", Gtk::TREE_VIEW_DROP_INTO_OR_BEFORE, "move p1 to another at 0"},
      // Just above a chapter's row: last in the chapter above.
      {"q1", "another", Gtk::TREE_VIEW_DROP_BEFORE, "move q1 to beginning at 4"},
      {"p1", "another", Gtk::TREE_VIEW_DROP_BEFORE, "pages p2,p3,p4,p1"},
      {"another", "beginning", Gtk::TREE_VIEW_DROP_BEFORE, "chapters another,beginning"},
      {"beginning", "q1", Gtk::TREE_VIEW_DROP_AFTER, "chapters another,beginning"},
      {"beginning", "another", Gtk::TREE_VIEW_DROP_BEFORE, nullptr},
  };
  for (const auto& c : cases) {
    told.clear();
    view->dropRow(*view->pathOf(c.dragged), *view->pathOf(c.onto), c.position);
    // A drop that changes something has to give exactly one message, and one that leaves the row
    // where it was has to give none.
    EXPECT_EQ(told, c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{})
        << c.dragged << " onto " << c.onto;
  }
  // Sorted by a column there is no reading order to drop into.
  view->sortBy(Column::kTitle);
  told.clear();
  // The same drop as the first case above, which was told as a reorder while the rows were in
  // reading order.
  view->dropRow(*view->pathOf("p3"), *view->pathOf("p1"), Gtk::TREE_VIEW_DROP_BEFORE);
  EXPECT_TRUE(told.empty());
  view->sortBy(std::nullopt);

  // The owner moves the page and hands back both chapters: the rows follow.
  auto moved = pageOf("p1");
  // p1 is the first page of Beginning, so erasing the first entry takes out that page; `moved`
  // keeps it alive in between. The pages left keep the orders 1, 2 and 3, so the view has to cope
  // with orders that don't start at 0.
  beginning->pages.erase(beginning->pages.begin());
  moved->order = 1;
  another->pages.push_back(moved);
  // The chapter that gained p1 is updated first, while the view still has p1 under Beginning. The
  // second update then must not take away the new row, which the last check of `pathOf` confirms.
  view->updatePages(another);
  view->updatePages(beginning);
  EXPECT_EQ(view->shownTitles(), (std::vector<std::string>{"Beginning", "  Page 9", "  Page 11", "  Attic", "Another",
                                                            "  Quay", "  Page 10"}));
  EXPECT_TRUE(view->pathOf("p1"));
}

// With the real pointer: pressed on a row, moved, let go over the top of another.
TEST_F(OutlineViewTest, ARowDraggedWithThePointerIsToldWhereItWasDropped) {
  if (!havePointerTool()) GTEST_SKIP() << "no xdotool";
  std::vector<std::string> told;
  view->signalReorderPages().connect([&](std::vector<std::shared_ptr<Page>> pages) {
    for (const auto& each : pages) told.push_back(each->id);
  });
  // Gives a point in a row, `height` being the fraction of the way down. Cell areas are measured
  // in the tree's inner window, below the headers, so they are converted to the widget's
  // coordinates that `pointTo` works from.
  auto at = [&](const char* id, double height) {
    Gdk::Rectangle area;
    view->tree().get_cell_area(*view->pathOf(id), view->column(Column::kSynopsis), area);
    int x = 0, y = 0;
    view->tree().convert_bin_window_to_widget_coords(area.get_x() + 20,
                                                     area.get_y() + static_cast<int>(area.get_height() * height), x, y);
    return std::pair{x, y};
  };
  auto [fromX, fromY] = at("p3", 0.5);
  // A fifth of the way down lies in the upper part of p1's row, which means a drop before it; a
  // point further down could mean onto or after the row.
  auto [toX, toY] = at("p1", 0.2);
  pointTo(view->tree(), fromX, fromY);
  xdotool("mousedown 1");
  // GTK starts a drag only after the pressed pointer has moved past a threshold, so the way is
  // made in six small moves. The last one reaches `toY` exactly, 12 pixels to the right of the
  // start.
  for (int step = 1; step <= 6; ++step)
    pointTo(view->tree(), fromX + step * 2, fromY + (toY - fromY) * step / 6);
  xdotool("mouseup 1");
  // The pointer events travel through the display and the drop finishes in the main loop, so the
  // result can't be checked straight after the button is let go.
  ASSERT_TRUE(waitFor([&] { return !told.empty(); }, 5s));
  EXPECT_EQ(told, (std::vector<std::string>{"p3", "p1", "p2", "p4"}));
}

TEST_F(OutlineViewTest, EnterOrADoubleClickOpensAPage) {
  std::vector<std::string> opened;
  view->signalOpenPage().connect([&](std::shared_ptr<Page> page) { opened.push_back(page->id); });
  // The key has to reach the tree, and Return activates the row at the cursor, so focus and cursor
  // are both set first.
  view->tree().grab_focus();
  view->tree().set_cursor(*view->pathOf("p4"));
  sendKey(view->tree(), GDK_KEY_Return);
  EXPECT_EQ(opened, std::vector<std::string>{"p4"}) << "Enter";

  // A double-click on the row's words.
  Gdk::Rectangle area;
  view->tree().get_cell_area(*view->pathOf("p2"), view->column(Column::kWords), area);
  // This is the sequence GDK sends for a double-click: the second press comes first as an ordinary
  // press and then again as a double one.
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE, GDK_BUTTON_PRESS, GDK_2BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // Freeing the event drops a reference to its window, so the event must be given one of its
    // own. The window is the inner one that cell areas are measured in, hence no conversion of the
    // coordinates here.
    event->button.window = GDK_WINDOW(g_object_ref(view->tree().get_bin_window()->gobj()));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.button = 1;
    event->button.x = area.get_x() + area.get_width() / 2.0;
    event->button.y = area.get_y() + area.get_height() / 2.0;
    // GTK's handling of button events asks the event for its device, which a newly made event does
    // not have.
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    // Delivered straight to the widget without passing through the display, so `opened` can be
    // checked right after the loop.
    gtk_widget_event(GTK_WIDGET(view->tree().gobj()), event);
    gdk_event_free(event);
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"p4", "p2"})) << "a double-click";

  // A chapter's row folds its pages away instead.
  view->tree().row_activated(*view->pathOf("beginning"), view->column(Column::kTitle));
  // `shownTitles` also lists the pages under a folded chapter, so the count stays 7; the folding
  // itself shows only in `row_expanded`.
  EXPECT_EQ(view->shownTitles().size(), 7u);
  EXPECT_FALSE(view->tree().row_expanded(*view->pathOf("beginning")));
  EXPECT_EQ(opened.size(), 2u);
}

}  // namespace
