// The timeline with real widgets: lanes per point of view, story order along each calendar's
// axis, stacking, the pages without a story time, opening a page, one page's update and zoom.
#include "../unit/test_support.hpp"
#include "gui_support.hpp"
#include "widgets/theme.hpp"
#include "widgets/timeline_axis.hpp"
#include "widgets/timeline_view.hpp"

#include <gtkmm/label.h>

#include <set>

using namespace plotloom;
using namespace plotloom::test;

namespace {

// Makes a story note of any kind, a character unless told otherwise. The id is what a page's
// pointOfViewId refers to, and the name is what the lane shows.
std::shared_ptr<StoryNote> character(const std::string& id, const std::string& name,
                                     StoryNote::Kind kind = StoryNote::Kind::kCharacter) {
  return makeStoryNote(id, kind, name);
}

// A page "title" told from `pov`'s point of view at `time` (none when empty).
std::shared_ptr<Page> page(const std::string& title, const std::string& time, const std::string& pov = "") {
  auto p = std::make_shared<Page>();
  // The id comes from the title, so titles must differ within one novel. It is set once: a page
  // renamed later keeps its first id, and with it its button.
  p->id = "page-" + title;
  p->title = title;
  if (!time.empty()) {
    p->details.storyTime = StoryTime::parse(time);
    // A mistyped time is reported here, where it would otherwise pass for a page without a story
    // time. It cannot be an ASSERT, which needs a function returning void.
    EXPECT_TRUE(p->details.storyTime) << time;
  }
  // Not checked against the notes, so a test can name a character that no longer exists.
  p->details.pointOfViewId = pov;
  return p;
}

// Numbers the pages 0, 1, 2 and so on as they are listed. That is the reading order, which decides
// between pages at the same story time.
std::shared_ptr<Chapter> chapter(const std::string& title, std::vector<std::shared_ptr<Page>> pages) {
  auto c = std::make_shared<Chapter>();
  c->id = "chapter-" + title;
  c->title = title;
  for (size_t i = 0; i < pages.size(); ++i) pages[i]->order = static_cast<int64_t>(i);
  c->pages = std::move(pages);
  return c;
}

// Keeps the order of the section's items, so comparing the result checks the story order as well
// as which pages are there.
std::vector<std::string> titlesOf(const TimelineView::Section& section) {
  std::vector<std::string> titles;
  for (const auto& item : section.items) titles.push_back(item.page->title);
  return titles;
}

std::vector<std::string> laneNamesOf(const TimelineView::Section& section) {
  std::vector<std::string> names;
  for (const auto& lane : section.lanes) names.push_back(lane.name);
  return names;
}

// The reference points into the section's own items, so fetch it again after the view has been
// given a change. A missing title throws, which fails the test with the title in the message.
const TimelineView::Item& itemOf(const TimelineView::Section& section, const std::string& title) {
  for (const auto& item : section.items)
    if (item.page->title == title) return item;
  throw std::runtime_error("no item " + title);
}

// The fixture puts a TimelineView alone in a window, without the application around it. The usual
// path is setNovel(), then allocate(), then comparing the geometry in sections() with the buttons
// really placed. SetUp and TearDown may also be run again within a test, as the one for both looks
// does.
class TimelineViewTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
    Theme::install();
    _window = std::make_unique<Gtk::Window>();
    _view = std::make_unique<TimelineView>();
    Theme::attach(*_window);
    _window->set_default_size(1200, 700);
    _window->add(*_view);
    _window->show_all();
    // Sizes and positions mean something only once the view is on screen, so each test starts from
    // a mapped view.
    ASSERT_TRUE(waitFor([&] { return _view->get_mapped(); }));
    // Stands in for the owner that would open the page. The connection belongs to this view, so a
    // view made anew needs its own.
    _view->signalOpenPage().connect([this](std::shared_ptr<Page> p) { opened.push_back(p); });
  }
  void TearDown() override {
    // The view is not managed by the window but owned here, so it goes first and leaves its
    // container while that still exists.
    _view.reset();
    _window.reset();
  }
  TimelineView& view() { return *_view; }

  // The lane names the view shows, top to bottom, section after section.
  std::vector<std::string> shownLaneNames() {
    // is_visible() takes the parents into account too, so the lane names of a hidden calendar are
    // left out even if the labels themselves are marked visible.
    std::vector<std::string> names;
    for (auto* label : findAll<Gtk::Label>(view(), [](Gtk::Label& label) {
           return label.get_style_context()->has_class("timeline-lane-name") && label.is_visible();
         }))
      names.push_back(label->get_text());
    return names;
  }

  // Lets the layouts allocate what was placed, and the pages brought into sight by that.
  void allocate() {
    for (int pass = 0; pass < 2; ++pass) {
      // Lays the window out now instead of at the next frame. The loop then runs what that queued,
      // without blocking, and the second pass lays out the buttons that appeared meanwhile.
      _window->check_resize();
      while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    }
  }

  std::vector<std::shared_ptr<Page>> opened;
  std::unique_ptr<Gtk::Window> _window;
  std::unique_ptr<TimelineView> _view;
};

}  // namespace

TEST_F(TimelineViewTest, OneLanePerPointOfViewInStoryOrder) {
  // The place stands between the two characters but tells no page, so it must leave no empty lane
  // between theirs.
  StoryNotes notes = {character("maren", "Maren"), character("harbour", "The Harbour", StoryNote::Kind::kPlace),
                      character("tomas", "Tomas")};
  // Reading order differs from story order; a deleted character's page has no point of view.
  auto storm = page("Storm", "2026-03-14 06:00", "maren");
  auto quay = page("Quay", "2026-03-12", "tomas");
  auto letter = page("Letter", "2026-03-13");
  auto dawn = page("Dawn", "2026-03-14", "tomas");
  auto before = page("Before", "2026-03-10", "maren");
  auto lost = page("Lost", "2026-03-20", "someone-deleted");
  view().setNovel({chapter("One", {storm, quay, letter, dawn}), chapter("Two", {before, lost})}, notes);
  allocate();

  // Every page here has a date, so there is no section for day numbers.
  ASSERT_EQ(view().sections().size(), 1u);
  const auto& dates = *view().section(StoryTime::Calendar::kDate);
  EXPECT_EQ(laneNamesOf(dates), (std::vector<std::string>{"Maren", "Tomas", "No point of view"}))
      << "the story notes' order, only lanes with pages, none last";
  EXPECT_EQ(shownLaneNames(), laneNamesOf(dates));
  EXPECT_EQ(titlesOf(dates), (std::vector<std::string>{"Before", "Quay", "Letter", "Dawn", "Storm", "Lost"}));
  // Strictly greater, because no two of these pages share a moment: even Dawn and Storm, on the
  // same day, are six hours apart.
  for (size_t i = 1; i < dates.items.size(); ++i) EXPECT_GT(dates.items[i].x, dates.items[i - 1].x);

  // A time of day places the page within its day: 06:00 a quarter of the way in.
  const auto& stormItem = itemOf(dates, "Storm");
  // Dawn has only a date and so stands at the start of its day, which makes it the point to
  // measure Storm from: 6 of 24 hours is a quarter of pixelsPerDay().
  const auto& dawnItem = itemOf(dates, "Dawn");
  EXPECT_NEAR(stormItem.x - dawnItem.x, dates.axis.pixelsPerDay() / 4, 1.0);

  const char* lanes[] = {"Maren", "Tomas", "No point of view"};
  for (const auto& item : dates.items) {
    SCOPED_TRACE(item.page->title);
    const auto& lane = dates.lanes[item.lane];
    // The whole card must lie inside the band of its lane, not just its top edge.
    EXPECT_GE(item.y, lane.y);
    EXPECT_LE(item.y + item.height, lane.y + lane.height);
    auto* button = view().itemButton(item.page->id);
    ASSERT_NE(button, nullptr);
    // Reachable by its name, focusable, where the geometry says.
    EXPECT_EQ(button->get_accessible()->get_name(),
              item.page->title + ", " + lane.name + ", " + item.page->details.storyTime->toString());
    EXPECT_TRUE(button->get_can_focus());
    // The geometry is in fractions of a pixel while an allocation is whole, and the fraction is
    // cut off, not rounded: an x of 100.7 is expected at 100.
    EXPECT_EQ(button->get_allocation().get_x(), static_cast<int>(item.x));
    EXPECT_EQ(button->get_allocation().get_y(), static_cast<int>(item.y));
    EXPECT_EQ(button->get_allocation().get_height(), static_cast<int>(TimelineView::kItemHeight))
        << "the card's contents fit its height";
  }
  // A point of view that matches no note falls into the last lane, together with Letter, which has
  // none at all.
  EXPECT_EQ(itemOf(dates, "Lost").lane, 2u) << lanes[2];
  EXPECT_EQ(view().itemButton(storm->id)->get_accessible()->get_name(), "Storm, Maren, 2026-03-14 06:00");

  // A character renamed in the story notes renames its lane.
  notes[0]->name = "Maren Holt";
  // The novel is not set again: the new notes alone must rename the lane and the accessible names
  // of the buttons in it.
  view().setStoryNotes(notes);
  EXPECT_EQ(laneNamesOf(*view().section(StoryTime::Calendar::kDate)).front(), "Maren Holt");
  EXPECT_EQ(view().itemButton(storm->id)->get_accessible()->get_name(), "Storm, Maren Holt, 2026-03-14 06:00");
}

TEST_F(TimelineViewTest, DatesAndDayNumbersEachHaveTheirOwnAxis) {
  StoryNotes notes = {character("maren", "Maren")};
  auto dated = page("Dated", "1999-12-30", "maren");
  auto later = page("Later", "2000-01-02 18:00");
  auto day3 = page("Third Day", "Day 3", "maren");
  auto day12 = page("Twelfth Day", "Day 12, 06:00", "maren");
  // The reading order mixes the two calendars and runs against story time in each, so neither the
  // split nor the sorting can come out right by chance.
  view().setNovel({chapter("One", {day12, dated, day3, later})}, notes);
  allocate();

  ASSERT_EQ(view().sections().size(), 2u);
  EXPECT_EQ(view().sections()[0].calendar, StoryTime::Calendar::kDate) << "dates first";
  const auto& dates = *view().section(StoryTime::Calendar::kDate);
  const auto& days = *view().section(StoryTime::Calendar::kDay);
  EXPECT_EQ(titlesOf(dates), (std::vector<std::string>{"Dated", "Later"}));
  EXPECT_EQ(titlesOf(days), (std::vector<std::string>{"Third Day", "Twelfth Day"}));
  EXPECT_EQ(laneNamesOf(dates), (std::vector<std::string>{"Maren", "No point of view"}));
  EXPECT_EQ(laneNamesOf(days), (std::vector<std::string>{"Maren"}));
  // Maren has pages in both calendars and therefore a lane in each, so her name is listed twice.
  EXPECT_EQ(shownLaneNames(), (std::vector<std::string>{"Maren", "No point of view", "Maren"}));

  // Each axis starts at its own first day and speaks its own calendar.
  EXPECT_EQ(dates.axis.firstDay(), TimelineAxis::dayOf(*StoryTime::parse("1999-12-30")));
  // On this axis a day is its own number, 3 for "Day 3", while dates are counted from 1970-01-01
  // as day 0.
  EXPECT_EQ(days.axis.firstDay(), 3);
  ASSERT_FALSE(dates.ticks.empty());
  ASSERT_FALSE(days.ticks.empty());
  for (const auto& tick : dates.ticks) EXPECT_EQ(tick.text.find("Day"), std::string::npos) << tick.text;
  EXPECT_EQ(days.ticks.front().text, "Day 3");
  std::set<std::string> dayLabels;
  // Ticks too close to a label have an empty text, so the labels are gathered into a set and only
  // looked up.
  for (const auto& tick : days.ticks) dayLabels.insert(tick.text);
  EXPECT_TRUE(dayLabels.count("Day 12")) << "each day marked at this scale";
  EXPECT_LT(itemOf(days, "Third Day").x, itemOf(days, "Twelfth Day").x);

  // Both calendars' buttons are in separate canvases, each in view.
  auto* a = view().itemButton(dated->id);
  auto* b = view().itemButton(day3->id);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->get_parent(), b->get_parent());
  EXPECT_TRUE(a->get_mapped() && b->get_mapped());
}

// The owner hands the novel over and then shows everything it holds, as a screen does with a view
// it has just made: a calendar no page uses and a page's button out of use stay hidden.
TEST_F(TimelineViewTest, WhatTheViewHidesStaysHiddenWhenItsOwnerShowsAll) {
  // Lists what is really on screen, first the calendars' headings and then the pages' buttons. It
  // goes by get_mapped(), since a widget can be marked visible inside a parent that is hidden.
  const auto mappedTexts = [&] {
    std::vector<std::string> texts;
    allocate();
    for (auto* label : findAll<Gtk::Label>(view(), [](Gtk::Label& label) { return label.get_mapped(); }))
      if (label->get_text() == "Dates" || label->get_text() == "Day Numbers") texts.push_back(label->get_text());
    for (auto* button : findAll<Gtk::Button>(view(), [](Gtk::Button& button) { return button.get_mapped(); }))
      if (button->get_style_context()->has_class("timeline-item"))
        texts.push_back(button->get_accessible()->get_name());
    return texts;
  };
  auto first = page("First", "Day 1");
  auto second = page("Second", "2026-03-14");
  // First comes earlier in the book but is shown last, because the section of dates stands above
  // that of day numbers.
  view().setNovel({chapter("One", {first, second})}, {});
  EXPECT_EQ(mappedTexts(), (std::vector<std::string>{"Dates", "Day Numbers", "Second, No point of view, 2026-03-14",
                                                     "First, No point of view, Day 1"}));

  struct Case {
    const char* change;
    std::vector<std::shared_ptr<Page>> pages;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"no page with a date", {first}, {"Day Numbers", "First, No point of view, Day 1"}},
      {"no page with a day number", {second}, {"Dates", "Second, No point of view, 2026-03-14"}},
  };
  // Both cases use the same view, one after the other. The second therefore also checks that the
  // dates, hidden by the first, come back when a page needs them.
  for (const auto& c : cases) {
    view().setNovel({chapter("One", c.pages)}, {});
    // show_all() shows every descendant that has not opted out of it, so whatever the view merely
    // hid would reappear here.
    _window->show_all();
    EXPECT_EQ(mappedTexts(), c.shown) << c.change;
  }
}

TEST(TimelineAxis, TicksMakeSenseAtEveryScale) {
  // The date cases are given as offsets from this day. For example, march1 - 59 is 1 January 2026,
  // 31 days of January and 28 of February earlier.
  const int64_t march1 = TimelineAxis::dayOf(*StoryTime::parse("2026-03-01"));
  struct Case {
    const char* what;
    StoryTime::Calendar calendar;
    int64_t first, last;
    double pixelsPerDay;
    std::vector<std::string> firstLabels;  // the first labelled ticks, in order
  };
  const auto date = StoryTime::Calendar::kDate;
  const auto day = StoryTime::Calendar::kDay;
  // A label is left out when it would crowd the one before. At 272 pixels a day, ticks six hours
  // apart are 68 pixels apart, but "1 Mar 2026" needs 78, so 06:00 stays blank and 12:00, at 136,
  // is the next label. Later ticks fall on round values and are not counted from the first day: an
  // axis from day 13 goes on with 100 and 200.
  const Case cases[] = {
      {"hours", date, march1, march1 + 1, 2000, {"1 Mar 2026", "02:00", "03:00"}},
      {"three hours", date, march1, march1 + 1, 600, {"1 Mar 2026", "06:00", "09:00"}},
      {"six hours, the first one after a date unlabelled", date, march1, march1 + 2, 272,
       {"1 Mar 2026", "12:00", "18:00", "2 Mar 2026", "12:00"}},
      {"two hours, after a day number", day, 7, 8, 800, {"Day 7", "04:00", "06:00"}},
      {"days", date, march1, march1 + 40, 120, {"1 Mar 2026", "2 Mar 2026", "3 Mar 2026"}},
      {"five days", date, march1, march1 + 40, 40, {"1 Mar 2026", "6 Mar 2026", "11 Mar 2026"}},
      {"quarters", date, march1 - 59, march1 + 400, 1, {"Jan 2026", "Apr 2026", "Jul 2026"}},
      {"months", date, march1 + 3, march1 + 400, 3, {"4 Mar 2026", "Apr 2026", "May 2026"}},
      {"five years", date, TimelineAxis::dayOf(*StoryTime::parse("2020-01-01")), march1 + 9000, 0.05,
       {"2020", "2025", "2030"}},
      {"day numbers", day, 1, 100, 10, {"Day 1", "Day 10", "Day 20"}},
      {"hours of a numbered day", day, 7, 8, 1000, {"Day 7", "02:00", "04:00"}},
      {"a numbered day starting between ticks", day, 13, 2000, 1, {"Day 13", "Day 100", "Day 200"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The last argument is the margin on the left, which is why the first tick is expected at x
    // 16.
    TimelineAxis axis(c.calendar, c.first, c.last, c.pixelsPerDay, 16);
    auto ticks = axis.ticks();
    std::vector<std::string> labels;
    // Ticks without a text are passed over, and gathering stops at as many labels as the case
    // lists.
    for (const auto& tick : ticks)
      if (!tick.text.empty() && labels.size() < c.firstLabels.size()) labels.push_back(tick.text);
    EXPECT_EQ(labels, c.firstLabels);
    EXPECT_NEAR(ticks.front().x, 16, 0.01) << "the axis says where it starts";
    // Labels never run into each other (about 7 pixels a character, drawn 4 in from the tick,
    // and a gap), and the ticks go left to right inside the axis.
    double lastLabel = -1e9;
    // The distance needed depends on the label to the left, so its text is kept along with its
    // position.
    std::string lastText;
    for (size_t i = 0; i < ticks.size(); ++i) {
      if (i > 0) {
        EXPECT_GT(ticks[i].x, ticks[i - 1].x);
      }
      EXPECT_LE(ticks[i].x, axis.width() + 0.01);
      if (ticks[i].text.empty()) continue;
      // After "1 Mar 2026", 10 characters, the next label must be at least 78 pixels on. After
      // "06:00" the sum is only 43, so the minimum of 50 counts. The first label passes because
      // lastLabel starts far to the left.
      EXPECT_GE(ticks[i].x - lastLabel, std::max(50.0, 7.0 * double(lastText.size()) + 8)) << lastText << " then "
                                                                                           << ticks[i].text;
      lastLabel = ticks[i].x;
      lastText = ticks[i].text;
    }
  }
  EXPECT_EQ(TimelineAxis::dayOf(*StoryTime::parse("1970-01-01")), 0);
  // From 28 February to 1 March 2000 is two days, because a century year divisible by 400 has a 29
  // February.
  EXPECT_EQ(TimelineAxis::dayOf(*StoryTime::parse("2000-03-01")) - TimelineAxis::dayOf(*StoryTime::parse("2000-02-28")),
            2)
      << "a leap day";
  // A day long before 1970 has a negative number and must still turn back into the same date, here
  // another leap day in a century year.
  EXPECT_EQ(TimelineAxis::dateText(TimelineAxis::dayOf(*StoryTime::parse("1600-02-29")), true), "29 Feb 1600");
}

TEST_F(TimelineViewTest, PagesAtTheSameTimeStackAndNeverOverlap) {
  StoryNotes notes = {character("maren", "Maren"), character("tomas", "Tomas")};
  auto a = page("A", "Day 5, 12:00", "maren");
  auto b = page("B", "Day 5, 12:00", "maren");
  auto c = page("C", "Day 5, 12:00", "maren");
  auto d = page("D", "Day 5, 12:00", "tomas");  // same time, other lane
  auto e = page("E", "Day 5, 12:10", "maren");  // close after: still in the way of the first row
  auto f = page("F", "Day 40", "maren");        // far after: back on the first row
  // C comes before A and B in the chapter, so the order expected at the shared time is the book's
  // and not that of the titles.
  view().setNovel({chapter("One", {c, a, b, d, e, f})}, notes);
  allocate();

  const auto& days = *view().section(StoryTime::Calendar::kDay);
  EXPECT_EQ(titlesOf(days), (std::vector<std::string>{"C", "A", "B", "D", "E", "F"}))
      << "at one time, as the book reads";
  // E is not in this table; its row is checked separately below.
  struct Expect {
    const char* title;
    int row;
  };
  // Rows are counted within each lane, so D starts again at 0 although it shares its time with C.
  // F is far enough from the others to use row 0 again.
  for (auto [title, row] : {Expect{"C", 0}, Expect{"A", 1}, Expect{"B", 2}, Expect{"D", 0}, Expect{"F", 0}}) {
    EXPECT_EQ(itemOf(days, title).row, row) << title;
  }
  EXPECT_EQ(itemOf(days, "A").x, itemOf(days, "C").x);
  // Ten minutes are much narrower than a card at this scale, so E cannot go back to the row of C.
  // With C, A and B in rows 0 to 2, E makes the fourth row that the height below counts.
  EXPECT_GE(itemOf(days, "E").row, 1);
  // Each row takes a card's height and 6 pixels, and the lane has 6 more once.
  EXPECT_EQ(days.lanes[0].height, 4 * (TimelineView::kItemHeight + 6) + 6) << "four rows in Maren's lane";

  // No two buttons share a pixel.
  std::vector<Gdk::Rectangle> areas;
  // These are the places the buttons were really given, in both lanes, and not the computed
  // geometry.
  for (const auto& item : days.items) areas.push_back(view().itemButton(item.page->id)->get_allocation());
  for (size_t i = 0; i < areas.size(); ++i)
    for (size_t j = i + 1; j < areas.size(); ++j) EXPECT_FALSE(areas[i].intersects(areas[j])) << i << " and " << j;
}

TEST_F(TimelineViewTest, PagesWithoutAStoryTimeAreListedByChapterAndOpen) {
  auto placed = page("Placed", "2026-01-01");
  auto first = page("First", "");
  auto second = page("Second", "");
  auto third = page("Third", "");
  view().setNovel({chapter("One", {first, placed, second}), chapter("Two", {page("Also Placed", "Day 1")}),
                   chapter("Three", {third})},
                  {});
  allocate();

  auto& list = view().unplacedList();
  EXPECT_EQ(list.get_accessible()->get_name(), "No story time");
  auto model = list.get_model();
  std::vector<std::string> shown;
  // Path length tells the levels apart: 1 is a chapter, 2 a page, which is indented here so that
  // one list shows both. Returning false goes on to the next row.
  model->foreach_path([&](const Gtk::TreeModel::Path& path) {
    Glib::ustring text;
    model->get_iter(path)->get_value(0, text);
    shown.push_back(std::string(path.size() == 1 ? "" : "  ") + text.raw());
    return false;
  });
  EXPECT_EQ(shown, (std::vector<std::string>{"One", "  First", "  Second", "Three", "  Third"}))
      << "a chapter whose pages all have a time is not listed";
  EXPECT_EQ(view().itemButton(first->id), nullptr);

  // A row opens its page on a single click or Enter (both activate it); a chapter's row opens nothing.
  list.row_activated(Gtk::TreeModel::Path("0:1"), *list.get_column(0));
  // If the chapter's row opened anything, opened would hold two pages and the next check would
  // fail.
  list.row_activated(Gtk::TreeModel::Path("0"), *list.get_column(0));
  ASSERT_EQ(opened.size(), 1u);
  // Path 0:1 is the second listed page of the first chapter. That is Second, since Placed, which
  // stands between the two in the book, has a time and no row.
  EXPECT_EQ(opened[0], second);
  EXPECT_TRUE(list.get_activate_on_single_click());

  // Every page placed: the list says so.
  for (auto& p : {first, second, third}) p->details.storyTime = StoryTime::parse("Day 2");
  view().setNovel({chapter("One", {first, second, third})}, {});
  EXPECT_EQ(list.get_model()->children().size(), 0u);
}

TEST_F(TimelineViewTest, AClickOrEnterOnAPageOpensIt) {
  auto one = page("One", "2026-05-01");
  auto two = page("Two", "2026-05-02");
  view().setNovel({chapter("Only", {one, two})}, {});
  allocate();
  auto* button = view().itemButton(one->id);
  ASSERT_NE(button, nullptr);
  // A copy, to show at the end that opening a page leaves its details alone.
  const PageDetails before = one->details;

  // The click is tried only where a pointer can be driven; the keyboard half below runs either
  // way.
  if (havePointerTool()) {
    // The pointer goes to a place on the screen, so the button must be there with a real size
    // first.
    ASSERT_TRUE(waitFor([&] { return button->get_mapped() && button->get_allocated_width() > 0; }));
    pointTo(*button, 20, 10);
    xdotool("click 1");
    ASSERT_TRUE(waitFor([&] { return !opened.empty(); }));
    EXPECT_EQ(opened.back(), one);
  }

  // Forgets the page opened by the click, or the wait below would end before Enter had done
  // anything.
  opened.clear();
  auto* other = view().itemButton(two->id);
  other->grab_focus();
  ASSERT_TRUE(other->has_focus());
  // Keys reach the window first, as the keyboard's do.
  sendKey(*_window, GDK_KEY_Return);
  ASSERT_TRUE(waitFor([&] { return !opened.empty(); }));
  EXPECT_EQ(opened.back(), two);
  EXPECT_EQ(one->details, before) << "the view changes no record";
}

TEST_F(TimelineViewTest, UpdatingOnePageMovesItAndNothingIsMadeAgain) {
  StoryNotes notes = {character("maren", "Maren"), character("tomas", "Tomas")};
  auto a = page("A", "2026-03-01", "maren");
  auto b = page("B", "2026-03-05", "maren");
  auto c = page("C", "2026-03-09", "maren");
  auto loose = page("Loose", "");
  view().setNovel({chapter("One", {a, b, c, loose})}, notes);
  allocate();
  // Kept to compare after each update: the same pointer means that the button was moved and not
  // replaced.
  Gtk::Button* buttonA = view().itemButton(a->id);
  Gtk::Button* buttonB = view().itemButton(b->id);
  Gtk::Button* buttonC = view().itemButton(c->id);
  ASSERT_TRUE(buttonA && buttonB && buttonC);

  // A later time: the same button moves after the others.
  a->details.storyTime = StoryTime::parse("2026-03-12 20:00");
  view().updatePage(a);
  allocate();
  // Looked up again after each update that may change the sections, instead of relying on the
  // earlier pointer.
  auto* dates = view().section(StoryTime::Calendar::kDate);
  EXPECT_EQ(titlesOf(*dates), (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(view().itemButton(a->id), buttonA);
  EXPECT_EQ(view().itemButton(b->id), buttonB);
  EXPECT_EQ(buttonA->get_allocation().get_x(), static_cast<int>(itemOf(*dates, "A").x));
  EXPECT_EQ(buttonA->get_accessible()->get_name(), "A, Maren, 2026-03-12 20:00");

  // Another point of view: a lane for it, and the button in it.
  b->details.pointOfViewId = "tomas";
  // The id stays "page-B", so the view can still find the page and its button under the new title.
  b->title = "B renamed";
  view().updatePage(b);
  allocate();
  dates = view().section(StoryTime::Calendar::kDate);
  EXPECT_EQ(laneNamesOf(*dates), (std::vector<std::string>{"Maren", "Tomas"}));
  EXPECT_EQ(shownLaneNames(), (std::vector<std::string>{"Maren", "Tomas"}));
  // The new lane goes where the story notes have Tomas, after Maren.
  EXPECT_EQ(itemOf(*dates, "B renamed").lane, 1u);
  EXPECT_EQ(view().itemButton(b->id), buttonB);
  EXPECT_EQ(buttonB->get_allocation().get_y(), static_cast<int>(itemOf(*dates, "B renamed").y));
  EXPECT_EQ(buttonB->get_accessible()->get_name(), "B renamed, Tomas, 2026-03-05");

  // A day number: over to the other axis.
  c->details.storyTime = StoryTime::parse("Day 4");
  view().updatePage(c);
  allocate();
  // section() gives null for a calendar that no page uses, so this one exists only since the
  // update.
  ASSERT_NE(view().section(StoryTime::Calendar::kDay), nullptr);
  EXPECT_EQ(titlesOf(*view().section(StoryTime::Calendar::kDay)), (std::vector<std::string>{"C"}));
  EXPECT_EQ(view().itemButton(c->id), buttonC);
  EXPECT_TRUE(buttonC->get_mapped());

  // No time any more: off the axis and onto the list; a time given: the other way.
  const auto listed = [&] {
    std::vector<std::string> titles;
    view().unplacedList().get_model()->foreach_iter([&](const Gtk::TreeModel::iterator& row) {
      // Only a page's row has a parent. The chapters' headings are left out.
      if (row->parent()) {
        Glib::ustring text;
        row->get_value(0, text);
        titles.push_back(text);
      }
      return false;
    });
    return titles;
  };
  EXPECT_EQ(listed(), (std::vector<std::string>{"Loose"}));
  c->details.storyTime.reset();
  // No allocate() is needed before looking at the list: its model is already up to date when
  // updatePage() returns.
  view().updatePage(c);
  EXPECT_EQ(listed(), (std::vector<std::string>{"C", "Loose"})) << "in its place in the book";
  loose->details.storyTime = StoryTime::parse("2026-02-01");
  view().updatePage(loose);
  allocate();
  EXPECT_EQ(view().itemButton(c->id), nullptr);
  // C was the only page with a day number, so its axis goes with it.
  EXPECT_EQ(view().section(StoryTime::Calendar::kDay), nullptr) << "no day numbers left";
  EXPECT_EQ(listed(), (std::vector<std::string>{"C"}));
  ASSERT_NE(view().itemButton(loose->id), nullptr);
  // 1 February is before every other date here, so the new page must come first and not simply be
  // added at the end.
  EXPECT_EQ(titlesOf(*view().section(StoryTime::Calendar::kDate)).front(), "Loose");

  // A listed page renamed: its row follows.
  c->title = "C again";
  view().updatePage(c);
  EXPECT_EQ(listed(), (std::vector<std::string>{"C again"}));

  // The chapter's heading goes with its last listed page and comes back with the next.
  c->details.storyTime = StoryTime::parse("2026-03-02");
  // Loose has a time by now, so C is the chapter's last listed page.
  view().updatePage(c);
  EXPECT_EQ(view().unplacedList().get_model()->children().size(), 0u);
  c->details.storyTime.reset();
  view().updatePage(c);
  ASSERT_EQ(view().unplacedList().get_model()->children().size(), 1u);
  EXPECT_EQ(listed(), (std::vector<std::string>{"C again"}));
  // The heading is a new row, and a collapsed one would hide the page just listed under it.
  EXPECT_TRUE(view().unplacedList().row_expanded(Gtk::TreeModel::Path("0")));
}

TEST_F(TimelineViewTest, ZoomDoublesTheScaleAboutTheMiddle) {
  std::vector<std::shared_ptr<Page>> pages;
  // One page for each day of February 2026. Days below 10 get a leading zero to make a full date,
  // as in 2026-02-07.
  for (int d = 1; d <= 28; ++d)
    pages.push_back(page("Day " + std::to_string(d), "2026-02-" + std::string(d < 10 ? "0" : "") + std::to_string(d)));
  view().setNovel({chapter("February", pages)}, {});
  allocate();
  // The scale before any zooming, which the steps below are measured against.
  const double fitted = view().section(StoryTime::Calendar::kDate)->axis.pixelsPerDay();

  view().zoomInButton().clicked();
  allocate();
  EXPECT_NEAR(view().section(StoryTime::Calendar::kDate)->axis.pixelsPerDay(), fitted * 2, 1e-6);
  view().zoomOutButton().clicked();
  // The first click undoes the zoom in and the second goes one step below the starting scale,
  // hence half of it.
  view().zoomOutButton().clicked();
  allocate();
  EXPECT_NEAR(view().section(StoryTime::Calendar::kDate)->axis.pixelsPerDay(), fitted / 2, 1e-6);

  // Ctrl+wheel up zooms in; the wheel alone scrolls.
  auto* button = view().itemButton(pages[10]->id);
  // The button lies directly on the canvas and the canvas directly in the scrolled window, so two
  // parents up is what scrolls. Another container in between would break this.
  auto* scroller = button->get_parent()->get_parent();
  ASSERT_NE(scroller, nullptr);
  auto wheel = [&](GdkScrollDirection direction, guint state) {
    GdkEvent* event = gdk_event_new(GDK_SCROLL);
    // Freeing the event gives up a reference to its window, so the event must be given one of its
    // own.
    event->scroll.window = GDK_WINDOW(g_object_ref(scroller->get_window()->gobj()));
    event->scroll.direction = direction;
    event->scroll.state = state;
    event->scroll.send_event = TRUE;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(GTK_WIDGET(scroller->gobj()), event);
    gdk_event_free(event);
  };
  wheel(GDK_SCROLL_UP, GDK_CONTROL_MASK);
  wheel(GDK_SCROLL_UP, GDK_CONTROL_MASK);
  // The buttons left the zoom at step -1, and two steps in from there make 1.
  EXPECT_EQ(view().zoomStep(), 1);
  wheel(GDK_SCROLL_UP, 0);
  EXPECT_EQ(view().zoomStep(), 1);

  // Zoomed in, the middle of what was shown stays in the middle.
  allocate();
  // The scroller and its adjustment stay the same through the zoom, so both readings of the middle
  // can use this one.
  auto adjustment = dynamic_cast<Gtk::ScrolledWindow*>(scroller)->get_hadjustment();
  const auto& dates = *view().section(StoryTime::Calendar::kDate);
  // The middle is kept as a moment on the axis, because its position in pixels changes with the
  // scale.
  const double middle = dates.axis.momentAt(adjustment->get_value() + adjustment->get_page_size() / 2);
  view().zoomIn();
  allocate();
  EXPECT_EQ(view().zoomStep(), 2);
  const auto& closer = *view().section(StoryTime::Calendar::kDate);
  // The new position and the new scale together must give the same moment. Half a unit is allowed
  // for rounding.
  EXPECT_NEAR(closer.axis.momentAt(adjustment->get_value() + adjustment->get_page_size() / 2), middle, 0.5);

  // At the closest scale the button gives up.
  for (int i = 0; i < 30; ++i) view().zoomIn();
  // Thirty doublings would multiply the scale about a billion times, so the limit is surely met on
  // the way; further calls must leave the scale within it.
  EXPECT_FALSE(view().zoomInButton().get_sensitive());
  EXPECT_LE(view().section(StoryTime::Calendar::kDate)->axis.pixelsPerDay(), TimelineAxis::kMaxPixelsPerDay);
}

TEST_F(TimelineViewTest, ALongNovelMakesButtonsOnlyForWhatIsInSight) {
  StoryNotes notes = {character("maren", "Maren"), character("tomas", "Tomas")};
  std::vector<std::shared_ptr<Chapter>> chapters;
  std::vector<std::shared_ptr<Page>> all;
  for (int c = 0; c < 200; ++c) {
    std::vector<std::shared_ptr<Page>> pages;
    for (int p = 0; p < 10; ++p) {
      // Pages are numbered through the whole novel, so page 7 of chapter 3 is 37 and falls on Day
      // 37. Odd numbers are Maren's and even ones Tomas's, which fills both lanes evenly.
      const int n = c * 10 + p;
      auto pg = page("Page " + std::to_string(n), "Day " + std::to_string(n), n % 2 ? "maren" : "tomas");
      pages.push_back(pg);
      all.push_back(pg);
    }
    chapters.push_back(chapter("Chapter " + std::to_string(c), pages));
  }
  view().setNovel(chapters, notes);
  allocate();
  // Counts only the buttons marked visible, so one that is kept but out of use does not add to the
  // number.
  const auto buttons = [&] {
    return findAll<Gtk::Button>(view(), [](Gtk::Button& b) {
      return b.get_style_context()->has_class("timeline-item") && b.get_visible();
    });
  };
  EXPECT_LT(buttons().size(), 200u) << "of 2,000 pages";
  ASSERT_NE(view().itemButton(all.front()->id), nullptr);
  // The page is still an item of its section; it has no button only because it is out of sight.
  EXPECT_EQ(view().itemButton(all.back()->id), nullptr);

  // Scrolled to the end, the last pages are there, and the first ones went.
  auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(view().itemButton(all.front()->id)->get_parent()->get_parent());
  ASSERT_NE(scroller, nullptr);
  auto adjustment = scroller->get_hadjustment();
  // The value is the left edge of what is shown, so the farthest it can go is the whole width less
  // one page.
  adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
  // Scrolling brings the buttons in through the main loop, so the last one may not be there at
  // once.
  ASSERT_TRUE(waitFor([&] { return view().itemButton(all.back()->id) != nullptr; }));
  allocate();
  EXPECT_TRUE(view().itemButton(all.back()->id)->get_mapped());
  EXPECT_EQ(view().itemButton(all.front()->id), nullptr);
  EXPECT_LT(buttons().size(), 200u);

  // Left and Right walk the pages in story order, scrolling to those not yet in sight.
  adjustment->set_value(0);
  allocate();
  // The first page lost its button when it went out of sight, so the button is asked for again and
  // not remembered from before.
  auto* first = view().itemButton(all.front()->id);
  ASSERT_NE(first, nullptr);
  first->grab_focus();
  sendKey(*_window, GDK_KEY_Left);
  EXPECT_TRUE(first->has_focus()) << "nothing before the first";
  // The keys follow each other without an allocate() between them, so the walk must make and focus
  // the next button by itself.
  for (int i = 0; i < 40; ++i) sendKey(*_window, GDK_KEY_Right);
  // Forty steps from index 0 end at index 40.
  auto* fortieth = view().itemButton(all[40]->id);
  ASSERT_NE(fortieth, nullptr);
  EXPECT_TRUE(fortieth->has_focus());
  // The button's place is measured on the canvas, in the same pixels as the adjustment, so the two
  // can be compared directly. The whole card must be in sight, not just its left edge.
  EXPECT_GE(fortieth->get_allocation().get_x(), adjustment->get_value());
  EXPECT_LE(fortieth->get_allocation().get_x() + fortieth->get_allocation().get_width(),
            adjustment->get_value() + adjustment->get_page_size());
  sendKey(*_window, GDK_KEY_Return);
  ASSERT_TRUE(waitFor([&] { return !opened.empty(); }));
  EXPECT_EQ(opened.back(), all[40]);
}

namespace {

// Relative luminance as WCAG defines it, from 0 for black to 1 for white. Each channel is made
// linear first, and green weighs most.
double luminanceOf(const Gdk::RGBA& colour) {
  auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(colour.get_red()) + 0.7152 * channel(colour.get_green()) +
         0.0722 * channel(colour.get_blue());
}

// Reads the style for the state the widget is in now, so a hovered or focused widget may give
// another colour. The property must be one that holds a colour.
Gdk::RGBA colourOf(Gtk::Widget& widget, const char* property) {
  Glib::Value<Gdk::RGBA> value;
  value.init(Glib::Value<Gdk::RGBA>::value_type());
  gtk_style_context_get_property(widget.get_style_context()->gobj(), property,
                                 static_cast<GtkStateFlags>(widget.get_state_flags()), value.gobj());
  return value.get();
}

}  // namespace

TEST_F(TimelineViewTest, ReadsInBothLooks) {
  StoryNotes notes = {character("maren", "Maren")};
  auto storm = page("Storm", "2026-03-14 06:00", "maren");
  view().setNovel({chapter("One", {storm, page("Loose", "")})}, notes);
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // A window made in the look takes it at once; one that switches fades over 200 ms.
    TearDown();
    // Set between the two calls, so that the new window is attached in this look from the start.
    Theme::setDark(dark);
    SetUp();
    // SetUp made a new view, which knows nothing of the novel given to the one before.
    view().setNovel({chapter("One", {storm, page("Loose", "")})}, notes);
    allocate();
    auto* button = view().itemButton(storm->id);
    ASSERT_NE(button, nullptr);
    const auto card = colourOf(*button, "background-color");
    const auto canvas = colourOf(*button->get_parent(), "background-color");
    // Works both ways: the canvas must be dark in the dark look and must not be in the light one.
    EXPECT_EQ(dark, luminanceOf(canvas) < 0.1) << "the lanes lie on the look's surface";
    // The ratio runs from 1 for equal colours to 21 for black and white, 1.05 over 0.05, whichever
    // of the two comes first.
    auto contrast = [](const Gdk::RGBA& a, const Gdk::RGBA& b) {
      const double x = luminanceOf(a), y = luminanceOf(b);
      return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
    };
    for (auto* label : findAll<Gtk::Label>(*button)) {
      // 4.5 is what WCAG asks of text of normal size. The text on a card is measured against the
      // card and not the canvas behind it.
      EXPECT_GE(contrast(colourOf(*label, "color"), card), 4.5) << label->get_text();
    }
    for (const auto& name : shownLaneNames()) EXPECT_EQ(name, "Maren");
    auto lanes = findAll<Gtk::Label>(view(), [](Gtk::Label& label) {
      return label.get_style_context()->has_class("timeline-lane-name");
    });
    ASSERT_FALSE(lanes.empty());
    // The lane names are measured against the canvas colour, not a card's.
    EXPECT_GE(contrast(colourOf(*lanes[0], "color"), canvas), 4.5);
  }
  // The look belongs to the whole process and not to this fixture, so the light one is put back
  // for the tests that follow.
  Theme::setDark(false);
}
