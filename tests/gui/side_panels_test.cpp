// The side panels beside the content: where they fold, what stands alone when folded or hidden,
// how narrow the window may get, and when a fold is told.
#include "gui_support.hpp"
#include "widgets/side_panels.hpp"

#include <gtkmm/drawingarea.h>

#include <memory>
#include <utility>
#include <vector>

using namespace plotloom;
using namespace plotloom::test;

namespace {

// A child with the widths it is given: the page's content asks for far more than its least.
class Sized : public Gtk::DrawingArea {
 public:
  Sized(int minimum, int natural) : _minimum(minimum), _natural(natural) {}

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    minimum = _minimum;
    natural = _natural;
  }

 private:
  int _minimum, _natural;
};

constexpr int kPanels = 480;  // the chapter and page panels side by side
constexpr int kContentMinimum = 294;
constexpr int kContentNatural = 1000;

class SidePanelsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
    _window = std::make_unique<Gtk::Window>();
    _window->set_default_size(1200, 600);
    auto* body = Gtk::manage(new SidePanels());
    body->setPanels(*Gtk::manage(new Sized(kPanels, kPanels)));
    body->setContent(*Gtk::manage(new Sized(kContentMinimum, kContentNatural)));
    _window->add(*body);
    _window->show_all();
    resize(1200);
  }

  void resize(int width) {
    _window->resize(width, 600);
    ASSERT_TRUE(waitFor([&] { return body().get_allocated_width() == width; })) << width;
  }
  // Mapped at this left edge and width, or not mapped at all (-1).
  static std::pair<int, int> placed(Gtk::Widget& child) {
    if (!child.get_mapped()) return {-1, -1};
    return {child.get_allocation().get_x(), child.get_allocated_width()};
  }

  SidePanels& body() { return *dynamic_cast<SidePanels*>(_window->get_child()); }
  Gtk::Widget& panels() { return *body().get_children().at(0); }
  Gtk::Widget& content() { return *body().get_children().at(1); }

  std::unique_ptr<Gtk::Window> _window;
};

}  // namespace

// The fold comes where the content would get less than its least width beside the panels, however
// much more the content would like; folded, the panels stand alone at their own width.
TEST_F(SidePanelsTest, FoldsWhereTheContentWouldGetLessThanItsLeastWidthBesideThePanels) {
  const int fold = kPanels + SidePanels::kLeastContentWidth;
  resize(fold);
  EXPECT_FALSE(body().folded());
  EXPECT_EQ(placed(panels()), std::make_pair(0, kPanels));
  EXPECT_EQ(placed(content()), std::make_pair(kPanels, SidePanels::kLeastContentWidth));

  resize(fold - 1);
  EXPECT_TRUE(body().folded());
  EXPECT_EQ(placed(panels()), std::make_pair(0, kPanels));
  EXPECT_EQ(placed(content()), std::make_pair(-1, -1)) << "the page is not shown under the panels";

  // Hidden, folded or not, the content has the whole width.
  body().setPanelsShown(false);
  ASSERT_TRUE(waitFor([&] { return content().get_mapped(); }));
  EXPECT_EQ(placed(content()), std::make_pair(0, fold - 1));
  EXPECT_FALSE(panels().get_mapped());
  EXPECT_TRUE(body().folded()) << "folded goes by the width alone";
  resize(1200);
  EXPECT_FALSE(body().folded());
  EXPECT_EQ(placed(content()), std::make_pair(0, 1200));
  EXPECT_FALSE(panels().get_mapped());

  body().setPanelsShown(true);
  ASSERT_TRUE(waitFor([&] { return panels().get_mapped(); }));
  EXPECT_EQ(placed(content()), std::make_pair(kPanels, 1200 - kPanels));
}

// Hidden panels ask for no room: the window narrows to what the content allows.
TEST_F(SidePanelsTest, TheWindowNarrowsToWhatIsShown) {
  int minimum = 0, natural = 0;
  body().get_preferred_width(minimum, natural);
  EXPECT_EQ(minimum, kPanels) << "shown, folded to the panels alone";
  EXPECT_EQ(natural, kPanels + kContentNatural);

  body().setPanelsShown(false);
  body().get_preferred_width(minimum, natural);
  EXPECT_EQ(minimum, kContentMinimum);
  EXPECT_EQ(natural, kContentNatural);
  resize(kContentMinimum);
  EXPECT_EQ(placed(content()), std::make_pair(0, kContentMinimum));
}

// Told once per change, after the layout that made it: a listener that then hides the panels (as
// the main screen does) gets the content alone in the next layout.
TEST_F(SidePanelsTest, AFoldIsToldOnceAfterItsLayout) {
  std::vector<bool> told;
  body().signalFoldedChanged().connect([&](bool folded) {
    told.push_back(folded);
    EXPECT_EQ(folded, body().folded());
    EXPECT_EQ(content().get_mapped(), !folded) << "the layout that folded or unfolded is done";
    if (folded) body().setPanelsShown(false);
  });
  resize(800);
  ASSERT_TRUE(waitFor([&] { return !told.empty(); }));
  ASSERT_TRUE(waitFor([&] { return content().get_mapped(); }));
  EXPECT_EQ(placed(content()), std::make_pair(0, 800));
  resize(700);
  resize(1200);
  ASSERT_TRUE(waitFor([&] { return told.size() == 2u; }));
  resize(1100);
  settle();
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}
