// The corkboard with real widgets under the headless display: what the cards show and under
// which chapter, a board handed again or one page changed, dragging cards with the real pointer,
// the keyboard's moves, opening a page, the card's menu and its synopsis in place, and a board of
// thousands of cards made a slice at a time.
#include "../unit/test_support.hpp"
#include "gui_support.hpp"
#include "widgets/corkboard_view.hpp"
#include "widgets/theme.hpp"

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gtkmm/button.h>
#include <gtkmm/checkmenuitem.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/menuitem.h>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<Page> makePage(const std::string& id, int64_t order, int64_t words = 0) {
  auto page = std::make_shared<Page>();
  page->id = id;
  page->title = "Page " + id;
  page->order = order;
  page->wordCount = words;
  return page;
}

// A chapter whose pages are named by `ids`, in that order.
std::shared_ptr<Chapter> makeChapter(const std::string& id, int64_t order, const std::vector<std::string>& ids) {
  auto chapter = std::make_shared<Chapter>();
  chapter->id = id;
  chapter->title = "Chapter " + id;
  chapter->order = order;
  for (size_t i = 0; i < ids.size(); ++i) chapter->pages.push_back(makePage(ids[i], int64_t(i)));
  return chapter;
}

std::shared_ptr<StoryNote> makeNote(const std::string& id, const std::string& name,
                                    StoryNote::Kind kind = StoryNote::Kind::kCharacter) {
  return makeStoryNote(id, kind, name);
}

template <typename T>
std::vector<std::string> idsOf(const std::vector<std::shared_ptr<T>>& records) {
  std::vector<std::string> ids;
  for (const auto& record : records) ids.push_back(record->id);
  return ids;
}

using Board = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The texts of a widget's visible labels, in the order they are packed.
std::vector<std::string> labelsOf(Gtk::Widget& widget) {
  std::vector<std::string> texts;
  for (auto* label : findAll<Gtk::Label>(widget, [](Gtk::Label& label) { return label.is_visible(); }))
    if (!label->get_text().empty()) texts.push_back(label->get_text());
  return texts;
}

// The entry named `name` in `menu` or its submenus.
// `widget` painted as it is on screen.
Cairo::RefPtr<Cairo::ImageSurface> painted(Gtk::Widget& widget) {
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, widget.get_allocated_width(),
                                             widget.get_allocated_height());
  auto cr = Cairo::Context::create(surface);
  gtk_widget_draw(GTK_WIDGET(widget.gobj()), cr->cobj());
  surface->flush();
  return surface;
}

uint32_t pixelOf(const Cairo::RefPtr<Cairo::ImageSurface>& surface, int x, int y) {
  const auto* row = surface->get_data() + y * surface->get_stride();
  return reinterpret_cast<const uint32_t*>(row)[x] & 0xffffff;
}

// The pixels inside a card's border that are not its background: its texts.
int inkedPixels(const Cairo::RefPtr<Cairo::ImageSurface>& surface) {
  const int width = surface->get_width(), height = surface->get_height();
  const uint32_t background = pixelOf(surface, 4, height / 2);
  int inked = 0;
  for (int y = 8; y < height - 4; ++y)
    for (int x = 4; x < width - 4; ++x) inked += pixelOf(surface, x, y) != background;
  return inked;
}

Gtk::MenuItem* findItem(Gtk::Menu& menu, const std::string& name) {
  if (auto* item = findByAccessibleName<Gtk::MenuItem>(menu, name)) return item;
  for (auto* item : findAll<Gtk::MenuItem>(menu))
    if (auto* submenu = item->get_submenu())
      if (auto* found = findItem(*submenu, name)) return found;
  return nullptr;
}

Gtk::MenuItem& itemOf(Gtk::Menu& menu, const std::string& name) {
  auto* item = findItem(menu, name);
  EXPECT_NE(item, nullptr) << name;
  return *item;
}

// Chooses an entry, of the menu or one of its submenus, as a click on it would: the menus
// close, then the entry runs.
void choose(Gtk::Menu& menu, const std::string& entry) {
  auto* item = findItem(menu, entry);
  ASSERT_NE(item, nullptr) << entry;
  auto* shell = dynamic_cast<Gtk::Menu*>(item->get_parent());
  ASSERT_NE(shell, nullptr);
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(shell->gobj()), GTK_WIDGET(item->gobj()), TRUE);
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu.gobj()));
  settle();
}

// The board in a window, fed as the workspace will feed it: every signal recorded and, when
// `follow` holds, carried out on the records, which are then handed back.
class CorkboardTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
    Theme::install();
    _window = std::make_unique<Gtk::Window>();
    Theme::attach(*_window);
    _window->set_default_size(1000, 720);
    _view = Gtk::manage(new CorkboardView());
    _window->add(*_view);
    _view->signalOpenPage().connect([this](std::shared_ptr<Page> page) { opened.push_back(page); });
    _view->signalReorder().connect([this](std::shared_ptr<Chapter> chapter, std::vector<std::shared_ptr<Page>> pages) {
      reorders.emplace_back(chapter, pages);
      if (!follow) return;
      chapter->pages = pages;
      renumber(*chapter);
      show();
    });
    _view->signalMove().connect([this](std::shared_ptr<Page> page, std::shared_ptr<Chapter> to, size_t index) {
      moves.push_back({page, to, index});
      if (!follow) return;
      for (auto& chapter : chapters) {
        auto& pages = chapter->pages;
        pages.erase(std::remove(pages.begin(), pages.end(), page), pages.end());
        renumber(*chapter);
      }
      to->pages.insert(to->pages.begin() + std::ptrdiff_t(index), page);
      renumber(*to);
      show();
    });
    _view->signalDetailsChanged().connect(
        [this](std::shared_ptr<Page> page, PageDetails details) { changes.emplace_back(page, details); });
    _window->show_all();
  }
  void TearDown() override { _window.reset(); }

  static void renumber(Chapter& chapter) {
    for (size_t i = 0; i < chapter.pages.size(); ++i) chapter.pages[i]->order = int64_t(i);
  }
  void show() {
    _view->setNovel(chapters, labels, notes);
    ASSERT_TRUE(waitFor([&] { return !_view->building(); }));
    settle();
  }
  std::shared_ptr<Page> page(const std::string& id) {
    for (const auto& chapter : chapters)
      for (const auto& each : chapter->pages)
        if (each->id == id) return each;
    return nullptr;
  }
  Gtk::FlowBoxChild& card(const std::string& id) {
    auto* found = _view->cardOf(id);
    EXPECT_NE(found, nullptr) << id;
    return *found;
  }
  void noSignals() {
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(reorders.empty());
    EXPECT_TRUE(moves.empty());
    EXPECT_TRUE(changes.empty());
  }

  // Presses on the card of `id`, moves in small steps to (x, y) in `target` and lets go once the
  // board has marked a place (a release before that cancels the drag).
  void drag(const std::string& id, Gtk::Widget& target, int x, int y) {
    auto& from = card(id);
    pointTo(from, from.get_allocated_width() / 2, from.get_allocated_height() / 2);
    xdotool("mousedown 1");
    int fromX = 0, fromY = 0;
    from.translate_coordinates(target, from.get_allocated_width() / 2, from.get_allocated_height() / 2, fromX,
                               fromY);
    const int steps = 10;
    for (int i = 1; i <= steps; ++i)
      pointTo(target, fromX + (x - fromX) * i / steps, fromY + (y - fromY) * i / steps);
    EXPECT_TRUE(waitFor([&] { return !_view->dropMark().first.empty(); }, 5s)) << "no drop mark";
    settle(100ms);
    marks.push_back(_view->dropMark());
    xdotool("mouseup 1");
    settle(200ms);
  }

  std::unique_ptr<Gtk::Window> _window;
  CorkboardView* _view = nullptr;
  std::vector<std::shared_ptr<Chapter>> chapters;
  std::vector<StatusLabel> labels;
  StoryNotes notes;
  bool follow = true;

  struct Move {
    std::shared_ptr<Page> page;
    std::shared_ptr<Chapter> to;
    size_t index;
  };
  std::vector<std::shared_ptr<Page>> opened;
  std::vector<std::pair<std::shared_ptr<Chapter>, std::vector<std::shared_ptr<Page>>>> reorders;
  std::vector<Move> moves;
  std::vector<std::pair<std::shared_ptr<Page>, PageDetails>> changes;
  std::vector<std::pair<std::string, std::string>> marks;
};

}  // namespace

TEST_F(CorkboardTest, CardsShowTheirPagesGroupedUnderTheirChapters) {
  _view->setNovel({}, {}, {});
  EXPECT_NE(findAll<Gtk::Label>(*_view, [](Gtk::Label& l) { return l.get_text() == "No chapters yet" && l.get_mapped(); }).size(), 0u);

  // Chapters and pages by their order, whatever the lists' own order.
  auto two = makeChapter("two", 2, {"c"});
  auto one = makeChapter("one", 1, {"a", "b"});
  auto empty = makeChapter("empty", 3, {});
  std::swap(one->pages[0]->order, one->pages[1]->order);
  chapters = {two, empty, one};
  notes = {makeNote("maren", "Maren"), makeNote("lamp", "The lamp", StoryNote::Kind::kThing)};
  auto a = page("a"), b = page("b"), c = page("c");
  a->title = "The harbour at night";
  a->wordCount = 1200;
  a->details.synopsis = "Maren rows out alone.\nThe lamp fails.";
  a->details.statusId = "first-draft";
  a->details.pointOfViewId = "maren";
  one->wordCount = 1250;
  b->wordCount = 50;
  b->details.statusId = "gone";  // a label no longer there: no status
  c->details.pointOfViewId = "nobody";
  show();

  EXPECT_EQ(_view->shownIds(), (Board{{"one", {"b", "a"}}, {"two", {"c"}}, {"empty", {}}}));
  EXPECT_EQ(idsOf(one->pages), (std::vector<std::string>{"a", "b"})) << "the records untouched";
  auto face = _view->faceOf("a");
  EXPECT_EQ(face.title, "The harbour at night");
  EXPECT_EQ(face.synopsis, "Maren rows out alone.\nThe lamp fails.");
  EXPECT_EQ(face.status, "First Draft");
  EXPECT_EQ(face.colour, "#e0a030");
  EXPECT_EQ(face.pointOfView, "Maren");
  EXPECT_EQ(face.words, "1200 words");
  // What is painted: the band in the status's colour, and the texts (more of them on A).
  auto paintedA = painted(card("a")), paintedB = painted(card("b"));
  EXPECT_EQ(pixelOf(paintedA, CorkboardView::kCardWidth / 2, 2), 0xe0a030u);
  EXPECT_NE(pixelOf(paintedB, CorkboardView::kCardWidth / 2, 2), 0xe0a030u);
  EXPECT_GT(inkedPixels(paintedA), inkedPixels(paintedB));
  EXPECT_GT(inkedPixels(paintedB), 100);
  auto b2 = _view->faceOf("b");
  EXPECT_EQ(std::vector<std::string>({b2.title, b2.synopsis, b2.status, b2.pointOfView, b2.words}),
            std::vector<std::string>({"Page b", "", "", "", "50 words"}));
  EXPECT_EQ(_view->faceOf("b").colour, "");
  EXPECT_EQ(_view->faceOf("c").pointOfView, "") << "an entry that is not there names no one";

  // Every card the same size, in its chapter's grid.
  EXPECT_GE(card("a").get_allocated_width(), CorkboardView::kCardWidth);
  EXPECT_EQ(card("a").get_allocated_width(), card("c").get_allocated_width());
  EXPECT_EQ(card("a").get_allocated_height(), card("c").get_allocated_height());
  EXPECT_GE(card("a").get_allocated_height(), CorkboardView::kCardHeight);
  EXPECT_EQ(card("a").get_parent(), _view->cardsOf("one"));

  // Headings, the empty chapter's text, and the names a screen reader reads.
  EXPECT_EQ(_view->headingOf("one"), (std::pair<std::string, std::string>{"Chapter one", "2 pages · 1250 words"}));
  EXPECT_EQ(_view->headingOf("two").second, "1 page · 0 words");
  auto* emptyGroup = _view->cardsOf("empty")->get_parent();
  EXPECT_EQ(labelsOf(*emptyGroup), (std::vector<std::string>{"Chapter empty", "0 pages · 0 words", "No pages"}));
  EXPECT_EQ(labelsOf(*_view->cardsOf("one")->get_parent()),
            (std::vector<std::string>{"Chapter one", "2 pages · 1250 words"}))
      << "no \"No pages\"; the cards paint their own texts";
  EXPECT_EQ(card("a").get_accessible()->get_name(), "The harbour at night");
  EXPECT_EQ(card("a").get_accessible()->get_description(),
            "First Draft · Point of view: Maren · 1200 words. Maren rows out alone. The lamp fails.");
  EXPECT_EQ(_view->cardsOf("one")->get_accessible()->get_name(), "Chapter one");
  EXPECT_EQ(emptyGroup->get_accessible()->get_name(), "Chapter empty");
  EXPECT_EQ(_view->get_accessible()->get_name(), "Corkboard");

  // The novel's own labels, renamed and recoloured.
  labels = {{"first-draft", "Rough", "#123456"}};
  show();
  EXPECT_EQ(_view->faceOf("a").status, "Rough");
  EXPECT_EQ(_view->faceOf("a").colour, "#123456");
  noSignals();
}

TEST_F(CorkboardTest, HandedAgainItRemakesOnlyWhatChangedAndUpdatePageOneCard) {
  auto one = makeChapter("one", 0, {"a", "b", "c"});
  auto two = makeChapter("two", 1, {"d"});
  auto three = makeChapter("three", 2, {"e"});
  chapters = {one, two, three};
  show();
  auto* cardA = _view->cardOf("a");
  auto* cardD = _view->cardOf("d");
  auto* groupOne = _view->cardsOf("one");

  // The same novel again: the same cards. A new order of a chapter moves them.
  std::swap(one->pages[0], one->pages[2]);
  renumber(*one);
  show();
  EXPECT_EQ(_view->shownIds(), (Board{{"one", {"c", "b", "a"}}, {"two", {"d"}}, {"three", {"e"}}}));
  EXPECT_EQ(_view->cardOf("a"), cardA);
  EXPECT_EQ(_view->cardsOf("one"), groupOne);

  // A page moved to another chapter, one deleted, a chapter gone and another new, chapters in
  // another order.
  auto b = page("b");
  one->pages.erase(one->pages.begin() + 1);
  two->pages.push_back(b);
  renumber(*one);
  renumber(*two);
  one->pages.erase(one->pages.begin());  // c
  renumber(*one);
  auto four = makeChapter("four", 3, {"f"});
  one->order = 5;
  chapters = {one, two, four};
  show();
  EXPECT_EQ(_view->shownIds(), (Board{{"two", {"d", "b"}}, {"four", {"f"}}, {"one", {"a"}}}));
  EXPECT_EQ(_view->cardOf("a"), cardA);
  EXPECT_EQ(_view->cardOf("d"), cardD);
  EXPECT_EQ(_view->cardOf("c"), nullptr);
  EXPECT_EQ(_view->cardOf("e"), nullptr);
  EXPECT_EQ(_view->cardsOf("three"), nullptr);
  EXPECT_EQ(_view->cardOf("b")->get_parent(), _view->cardsOf("two"));

  // One page changed as it is typed elsewhere: its card, and its chapter's heading, follow; no
  // other card is touched.
  auto d = page("d");
  const size_t filled = _view->filled();
  d->title = "Renamed";
  d->wordCount = 42;
  two->wordCount = 42;
  d->details.synopsis = "Now with a synopsis";
  d->details.statusId = "final";
  _view->updatePage(d);
  EXPECT_EQ(_view->filled(), filled + 1);
  EXPECT_EQ(_view->faceOf("d").title, "Renamed");
  EXPECT_EQ(_view->faceOf("d").words, "42 words");
  EXPECT_EQ(_view->faceOf("d").status, "Final");
  EXPECT_EQ(_view->faceOf("d").synopsis, "Now with a synopsis");
  EXPECT_EQ(_view->headingOf("two").second, "2 pages · 42 words");
  EXPECT_EQ(card("d").get_accessible()->get_name(), "Renamed");
  _view->updatePage(makePage("nowhere", 0));
  EXPECT_EQ(_view->filled(), filled + 1);
  noSignals();
}

TEST_F(CorkboardTest, DraggingACardReordersItsChapterOrMovesItIntoAnother) {
  if (!havePointerTool()) GTEST_SKIP() << "no xdotool";
  auto one = makeChapter("one", 0, {"a", "b", "c"});
  auto two = makeChapter("two", 1, {"d", "e"});
  auto three = makeChapter("three", 2, {});
  chapters = {one, two, three};
  show();

  // A after C: let go over C's right half.
  auto& c = card("c");
  drag("a", c, c.get_allocated_width() * 3 / 4, c.get_allocated_height() / 2);
  ASSERT_TRUE(waitFor([&] { return reorders.size() == 1; }));
  EXPECT_EQ(marks.back(), (std::pair<std::string, std::string>{"c", "after"}));
  EXPECT_EQ(reorders[0].first, one);
  EXPECT_EQ(idsOf(reorders[0].second), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(_view->shownIds()[0], (std::pair<std::string, std::vector<std::string>>{"one", {"b", "c", "a"}}));
  EXPECT_TRUE(opened.empty()) << "a drag is not an activation";

  // C into the second chapter, between D and E: over E's left half.
  auto& e = card("e");
  drag("c", e, e.get_allocated_width() / 4, e.get_allocated_height() / 2);
  ASSERT_TRUE(waitFor([&] { return moves.size() == 1; }));
  EXPECT_EQ(marks.back(), (std::pair<std::string, std::string>{"e", "before"}));
  EXPECT_EQ(moves[0].page, page("c"));
  EXPECT_EQ(moves[0].to, two);
  EXPECT_EQ(moves[0].index, 1u);
  EXPECT_EQ(_view->shownIds()[1], (std::pair<std::string, std::vector<std::string>>{"two", {"d", "c", "e"}}));

  // D into the empty chapter: anywhere in its group, which is outlined.
  auto& emptyGroup = *_view->cardsOf("three")->get_parent();
  drag("d", emptyGroup, 40, emptyGroup.get_allocated_height() / 2);
  ASSERT_TRUE(waitFor([&] { return moves.size() == 2; }));
  EXPECT_EQ(marks.back(), (std::pair<std::string, std::string>{"three", "into"}));
  EXPECT_EQ(moves[1].to, three);
  EXPECT_EQ(moves[1].index, 0u);

  // Let go where it was: nothing to report. Every mark is gone after a drop.
  auto& b = card("b");
  drag("b", b, b.get_allocated_width() * 3 / 4, b.get_allocated_height() / 2);
  settle(200ms);
  EXPECT_EQ(reorders.size(), 1u);
  EXPECT_EQ(moves.size(), 2u);
  EXPECT_TRUE(_view->dropMark().first.empty());
  EXPECT_TRUE(findAll<Gtk::Widget>(*_view, [](Gtk::Widget& w) {
                auto style = w.get_style_context();
                return style->has_class("drop-before") || style->has_class("drop-after") ||
                       style->has_class("drop-into") || style->has_class("dragging");
              }).empty());
}

TEST_F(CorkboardTest, TheKeyboardMovesCardsAndEnterOpensThePage) {
  auto one = makeChapter("one", 0, {"a", "b"});
  auto two = makeChapter("two", 1, {"c"});
  chapters = {one, two};
  show();
  auto* cards = _view->cardsOf("one");

  // Alt+Right: one place later, the card keeps the keyboard.
  ASSERT_TRUE(_view->focusPage(page("a")));
  sendKey(*_window, GDK_KEY_Right, nullptr, GDK_MOD1_MASK);
  ASSERT_EQ(reorders.size(), 1u);
  EXPECT_EQ(idsOf(reorders[0].second), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(card("a").is_focus());

  // Over the chapter's edge: to the start of the next chapter, then back to the end of this one.
  sendKey(*_window, GDK_KEY_Right, nullptr, GDK_MOD1_MASK);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].to, two);
  EXPECT_EQ(moves[0].index, 0u);
  EXPECT_EQ(_view->shownIds(), (Board{{"one", {"b"}}, {"two", {"a", "c"}}}));
  EXPECT_TRUE(card("a").is_focus()) << "the card made in its new chapter";
  sendKey(*_window, GDK_KEY_Left, nullptr, GDK_MOD1_MASK);
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[1].to, one);
  EXPECT_EQ(moves[1].index, 1u);
  EXPECT_TRUE(card("a").is_focus());

  // At the very start or end of the board nothing moves.
  ASSERT_TRUE(_view->focusPage(page("b")));
  sendKey(*_window, GDK_KEY_Left, nullptr, GDK_MOD1_MASK);
  ASSERT_TRUE(_view->focusPage(page("c")));
  sendKey(*_window, GDK_KEY_Right, nullptr, GDK_MOD1_MASK);
  EXPECT_EQ(reorders.size(), 1u);
  EXPECT_EQ(moves.size(), 2u);

  // Enter opens the focused card's page.
  ASSERT_TRUE(_view->focusPage(page("b")));
  sendKey(*_window, GDK_KEY_Return);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], page("b"));
  EXPECT_NE(cards, nullptr);
}

TEST_F(CorkboardTest, ADoubleClickOpensThePageAndARightClickTheCardsMenu) {
  if (!havePointerTool()) GTEST_SKIP() << "no xdotool";
  chapters = {makeChapter("one", 0, {"a", "b"})};
  show();
  auto& b = card("b");
  pointTo(b, b.get_allocated_width() / 2, b.get_allocated_height() / 2);
  xdotool("click 1");
  settle(100ms);
  EXPECT_TRUE(opened.empty()) << "one click only chooses";
  EXPECT_TRUE(b.is_selected());
  xdotool("click --repeat 2 --delay 80 1");
  ASSERT_TRUE(waitFor([&] { return !opened.empty(); }, 5s));
  EXPECT_EQ(opened[0], page("b"));

  xdotool("click 3");
  ASSERT_TRUE(waitFor([&] { return _view->cardMenu().get_mapped(); }, 5s));
  choose(_view->cardMenu(), "Open Page");
  EXPECT_EQ(opened.back(), page("b"));
}

TEST_F(CorkboardTest, TheCardsMenuMovesAndSetsTheStatusAndPointOfView) {
  auto one = makeChapter("one", 0, {"a", "b"});
  auto two = makeChapter("two", 1, {"c"});
  chapters = {one, two};
  notes = {makeNote("maren", "Maren"), makeNote("ansel", "Ansel"), makeNote("lamp", "Lamp", StoryNote::Kind::kThing)};
  page("a")->details.synopsis = "kept";
  page("a")->details.statusId = "to-do";
  show();
  follow = false;

  auto* menu = _view->openCardMenu(page("a"));
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(waitFor([&] { return menu->get_mapped(); }, 5s));
  EXPECT_FALSE(itemOf(*menu, "Move Earlier").is_sensitive()) << "the first card of the board";
  EXPECT_TRUE(itemOf(*menu, "Move Later").is_sensitive());
  // The status: the labels in order, the page's own checked.
  auto* statuses = itemOf(*menu, "Status").get_submenu();
  ASSERT_NE(statuses, nullptr);
  std::vector<std::string> names;
  for (auto* item : findAll<Gtk::CheckMenuItem>(*statuses))
    names.push_back(item->get_accessible()->get_name() + (item->get_active() ? "*" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"None", "To Do*", "First Draft", "Revised", "Final"}));
  choose(*menu, "Final");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].first, page("a"));
  EXPECT_EQ(changes[0].second.statusId, "final");
  EXPECT_EQ(changes[0].second.synopsis, "kept") << "the other details as they are";

  // The point of view: characters only.
  menu = _view->openCardMenu(page("a"));
  names.clear();
  for (auto* item : findAll<Gtk::CheckMenuItem>(*itemOf(*menu, "Point of View").get_submenu()))
    names.push_back(item->get_accessible()->get_name() + (item->get_active() ? "*" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"None*", "Maren", "Ansel"}));
  choose(*menu, "Ansel");
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].second.pointOfViewId, "ansel");
  EXPECT_EQ(changes[1].second.statusId, "to-do");
  // The one checked already changes nothing.
  menu = _view->openCardMenu(page("a"));
  choose(*menu, "To Do");
  EXPECT_EQ(changes.size(), 2u);

  // Move to Chapter: the other chapters, the page going at the end.
  menu = _view->openCardMenu(page("a"));
  auto* chaptersMenu = itemOf(*menu, "Move to Chapter").get_submenu();
  ASSERT_NE(chaptersMenu, nullptr);
  EXPECT_EQ(findByAccessibleName<Gtk::MenuItem>(*chaptersMenu, "Chapter one"), nullptr);
  choose(*menu, "Chapter two");
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].page, page("a"));
  EXPECT_EQ(moves[0].to, two);
  EXPECT_EQ(moves[0].index, 1u);

  menu = _view->openCardMenu(page("c"));
  EXPECT_FALSE(itemOf(*menu, "Move Later").is_sensitive()) << "the last card of the board";
  choose(*menu, "Move Earlier");
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[1].to, one);
  EXPECT_EQ(moves[1].index, 2u);
  EXPECT_TRUE(reorders.empty());
  EXPECT_TRUE(opened.empty());
}

TEST_F(CorkboardTest, TheSynopsisIsEditedOnItsCard) {
  chapters = {makeChapter("one", 0, {"a", "b"})};
  auto a = page("a");
  a->details.synopsis = "Before";
  a->details.statusId = "revised";
  show();
  auto buffer = _view->synopsisText().get_buffer();
  auto open = [&](const std::shared_ptr<Page>& which) {
    ASSERT_TRUE(_view->focusPage(which));
    sendKey(*_window, GDK_KEY_F2);
    ASSERT_TRUE(waitFor([&] { return _view->synopsisEditor().get_mapped(); }, 5s));
    EXPECT_EQ(_view->synopsisEditor().get_relative_to(), &card(which->id));
  };

  // F2 opens it on the card, filled; Done keeps what was typed, as the page's details.
  open(a);
  EXPECT_EQ(buffer->get_text(), "Before");
  EXPECT_TRUE(_view->synopsisText().is_focus());
  buffer->set_text("After,\non two lines");
  auto* done = findByAccessibleName<Gtk::Button>(_view->synopsisEditor(), "Done");
  ASSERT_NE(done, nullptr);
  done->clicked();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].first, a);
  EXPECT_EQ(changes[0].second.synopsis, "After,\non two lines");
  EXPECT_EQ(changes[0].second.statusId, "revised");
  EXPECT_EQ(a->details.synopsis, "Before") << "the owner changes the record";
  ASSERT_TRUE(waitFor([&] { return !_view->synopsisEditor().get_visible(); }, 5s));
  EXPECT_TRUE(card("a").is_focus()) << "the keyboard back on the card";

  // Escape leaves it as it was; so does an unchanged text kept.
  open(a);
  buffer->set_text("Thrown away");
  sendKey(*_window, GDK_KEY_Escape);
  ASSERT_TRUE(waitFor([&] { return !_view->synopsisEditor().get_visible(); }, 5s));
  open(a);
  sendKey(*_window, GDK_KEY_Return, nullptr, GDK_CONTROL_MASK);
  ASSERT_TRUE(waitFor([&] { return !_view->synopsisEditor().get_visible(); }, 5s)) << "Ctrl+Enter keeps it";
  EXPECT_EQ(changes.size(), 1u);

  // Closed any other way (a click elsewhere), the text is kept; the menu opens it too.
  auto b = page("b");
  auto* menu = _view->openCardMenu(b);
  ASSERT_NE(menu, nullptr);
  choose(*menu, "Edit Synopsis…");
  ASSERT_TRUE(waitFor([&] { return _view->synopsisEditor().get_mapped(); }, 5s));
  buffer->set_text("For B");
  _view->synopsisEditor().popdown();
  ASSERT_TRUE(waitFor([&] { return changes.size() == 2; }, 5s));
  EXPECT_EQ(changes[1].first, b);
  EXPECT_EQ(changes[1].second.synopsis, "For B");
  EXPECT_TRUE(opened.empty());
}

TEST_F(CorkboardTest, ABoardOfThousandsOfCardsIsMadeASliceAtATime) {
  for (int c = 0; c < 20; ++c) {
    std::vector<std::string> ids;
    for (int p = 0; p < 150; ++p) ids.push_back(std::to_string(c) + "-" + std::to_string(p));
    chapters.push_back(makeChapter("chapter-" + std::to_string(c), c, ids));
  }
  _view->setNovel(chapters, labels, notes);
  EXPECT_TRUE(_view->building()) << "3,000 cards are not made at once";
  ASSERT_TRUE(waitFor([&] { return _view->cardOf("0-0") != nullptr; }));
  EXPECT_EQ(_view->cardOf("19-149"), nullptr) << "the top of the board comes first";
  EXPECT_TRUE(_view->building());
  ASSERT_TRUE(waitFor([&] { return !_view->building(); }));
  auto shown = _view->shownIds();
  ASSERT_EQ(shown.size(), 20u);
  EXPECT_EQ(shown[19].second.size(), 150u);
  EXPECT_EQ(shown[19].second.back(), "19-149");

  // Handed again part way through, it goes on from the new novel, keeping the cards it made.
  auto* first = _view->cardOf("0-0");
  std::reverse(chapters.begin(), chapters.end());
  for (size_t c = 0; c < chapters.size(); ++c) chapters[c]->order = int64_t(c);
  _view->setNovel(chapters, labels, notes);
  chapters.pop_back();  // chapter-0
  _view->setNovel(chapters, labels, notes);
  ASSERT_TRUE(waitFor([&] { return !_view->building(); }));
  shown = _view->shownIds();
  ASSERT_EQ(shown.size(), 19u);
  EXPECT_EQ(shown[0].first, "chapter-19");
  EXPECT_EQ(_view->cardOf("0-0"), nullptr);
  EXPECT_NE(first, _view->cardOf("1-0"));
}

// A card asked for before it is made takes the keyboard when it comes, but not once the board has
// left the screen meanwhile (the writer went back to the page: the keyboard is the page's).
TEST_F(CorkboardTest, ACardStillToComeTakesTheKeyboardOnlyWhileTheBoardIsShown) {
  auto* field = Gtk::manage(new Gtk::Entry());
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  _view->reference();
  _window->remove();
  box->pack_start(*field, Gtk::PACK_SHRINK);
  box->pack_start(*_view, Gtk::PACK_EXPAND_WIDGET);
  _view->unreference();
  _window->add(*box);
  _window->show_all();
  for (int c = 0; c < 20; ++c) {
    std::vector<std::string> ids;
    for (int p = 0; p < 150; ++p) ids.push_back(std::to_string(c) + "-" + std::to_string(p));
    chapters.push_back(makeChapter("chapter-" + std::to_string(c), c, ids));
  }
  for (bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "hidden");
    _view->setNovel({}, labels, notes);
    ASSERT_TRUE(waitFor([&] { return !_view->building(); }));
    _view->show();
    field->grab_focus();
    _view->setNovel(chapters, labels, notes);
    ASSERT_TRUE(_view->building());
    EXPECT_FALSE(_view->focusPage(page("19-149"))) << "not made yet";
    // Hidden (and shown again, so that the board goes on making its cards).
    if (!shown) {
      _view->hide();
      _view->show();
    }
    ASSERT_TRUE(waitFor([&] { return !_view->building(); }));
    ASSERT_NE(_view->cardOf("19-149"), nullptr);
    settle();
    EXPECT_EQ(_view->cardOf("19-149")->has_focus(), shown);
    EXPECT_EQ(field->has_focus(), !shown);
  }
}

// Far down a board of many chapters, where the cards are not shown until the view gets near, a
// card still takes the keyboard and is scrolled into view.
TEST_F(CorkboardTest, AFarCardTakesTheKeyboardAndComesIntoView) {
  for (int c = 0; c < 60; ++c) {
    std::vector<std::string> ids;
    for (int p = 0; p < 10; ++p) ids.push_back(std::to_string(c) + "-" + std::to_string(p));
    chapters.push_back(makeChapter("chapter-" + std::to_string(c), c, ids));
  }
  show();
  auto& far = card("55-3");
  ASSERT_FALSE(far.get_mapped()) << "far from the view";

  ASSERT_TRUE(_view->focusPage(page("55-3")));
  ASSERT_TRUE(waitFor([&] {
    int x = 0, y = 0;
    return far.get_mapped() && far.has_focus() && far.translate_coordinates(_view->scroller(), 0, 0, x, y) &&
           y >= 0 && y < _view->scroller().get_allocated_height();
  })) << "focused and in view";
  EXPECT_EQ(labelsOf(*_view->cardsOf("chapter-55")->get_parent()),
            (std::vector<std::string>{"Chapter chapter-55", "10 pages · 0 words"}));

  // From the keyboard over its chapter's edge, into the next chapter's cards.
  ASSERT_TRUE(_view->focusPage(page("55-9")));
  sendKey(*_window, GDK_KEY_Right, nullptr, GDK_MOD1_MASK);
  ASSERT_EQ(moves.size(), 1u);
  ASSERT_TRUE(waitFor([&] { return _view->cardOf("55-9") && _view->cardOf("55-9")->has_focus(); }));
  EXPECT_EQ(_view->cardOf("55-9")->get_parent(), _view->cardsOf("chapter-56"));
}
