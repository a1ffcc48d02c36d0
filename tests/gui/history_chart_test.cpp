// Targets and history with real widgets: the chart's bars, line and labels, its look in both
// themes, the slim target bar, and the two dialogs.
#include "../unit/test_support.hpp"
#include "gui_support.hpp"
#include "services/writing_stats_service.hpp"
#include "widgets/history_chart.hpp"
#include "widgets/history_dialog.hpp"
#include "widgets/target_progress.hpp"
#include "widgets/targets_dialog.hpp"
#include "widgets/theme.hpp"

#include <cairomm/surface.h>
#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/spinbutton.h>

#include <cmath>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

// Fixed rather than read from the clock, because the label texts, best-day sentences and day
// counts expected below are worked out from this one day.
const DateTime::Date kToday{2026, 12, 14};

// Builds the key under which a day's words are stored, counting backwards: 0 is today, so a range
// of n days runs from n - 1 down to 0.
std::string daysBefore(int back) {
  return dayKey(addDays(kToday, -back));
}

// Words on days inside and just outside both ranges.
WritingStats someHistory() {
  // The entries sit on the edges of the ranges, so an error of one day shows in the sums: 30 days
  // give 600 + 300 + 150 = 1050, and 365 days add 999 and 50 for 2099.
  WritingStats stats;
  stats.days[daysBefore(0)] = 600;
  stats.days[daysBefore(3)] = 300;
  stats.days[daysBefore(29)] = 150;
  stats.days[daysBefore(30)] = 999;  // the 31st day back: in the year only
  stats.days[daysBefore(364)] = 50;
  stats.days[daysBefore(365)] = 7777;  // before the year shown
  return stats;
}

class HistoryChartTest : public testing::Test {
 protected:
  // A skip here keeps the test body from running, but TearDown still follows, so it has to cope
  // with a window and chart that were never made.
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
    Theme::install();
    openWindow();
  }
  // A new window takes the current look at once; one that switches fades over 200 ms.
  void openWindow() {
    // The old chart goes before the window that holds it. This matters on a second call, when a
    // test opens a fresh window after changing the theme.
    _chart.reset();
    _window = std::make_unique<Gtk::Window>();
    _chart = std::make_unique<HistoryChart>();
    Theme::attach(window());
    window().set_default_size(800, 400);
    window().add(chart());
    window().show_all();
    ASSERT_TRUE(waitFor([&] { return chart().get_mapped(); }));
    // Carries out any outstanding layout now, so that the geometry a test reads next belongs to
    // the final size.
    window().check_resize();
  }
  void TearDown() override {
    _chart.reset();
    _window.reset();
  }
  Gtk::Window& window() { return *_window; }
  HistoryChart& chart() { return *_chart; }

  // The result refers into `geometry`, so callers keep that in a local variable for as long as
  // they use the bar. A day without a bar throws, which fails the test at once instead of
  // comparing against a made-up bar.
  const HistoryChart::Bar& barOf(const HistoryChart::Geometry& geometry, const std::string& day) {
    for (const auto& bar : geometry.bars)
      if (bar.day == day) return bar;
    throw std::runtime_error("no bar for " + day);
  }

  std::unique_ptr<Gtk::Window> _window;
  std::unique_ptr<HistoryChart> _chart;
};

// Relative luminance from 0 for black to 1 for white: each channel is made linear first, then
// weighted by how bright it looks. Alpha is ignored, so the pixel should be opaque.
double luminance(const guint8* pixel) {  // ARGB32 in memory: B, G, R, A
  auto channel = [](guint8 value) {
    double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(pixel[2]) + 0.7152 * channel(pixel[1]) + 0.0722 * channel(pixel[0]);
}

// Contrast ratio, the same whichever colour comes first. Adding 0.05 keeps the divisor above zero:
// white on black gives 1.05 / 0.05 = 21, equal colours give 1.
double contrast(double a, double b) {
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

}  // namespace

TEST_F(HistoryChartTest, BarsFollowTheDataOverThirtyAndThreeHundredSixtyFiveDays) {
  struct Case {
    int days;
    std::vector<std::pair<int, int64_t>> shown;  // days back, words
    int64_t total;
  };
  // The pair {1, 0} covers a day with no entry, which must still have a bar, of no height. The
  // totals catch days leaking in from outside: the 31st day would turn 1050 into 2049.
  const Case cases[] = {
      {30, {{0, 600}, {3, 300}, {29, 150}, {1, 0}}, 1050},
      {365, {{0, 600}, {3, 300}, {29, 150}, {30, 999}, {364, 50}}, 2099},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    chart().setData(someHistory(), kToday, c.days);
    auto geometry = chart().geometry();
    ASSERT_EQ(geometry.bars.size(), static_cast<size_t>(c.days));
    EXPECT_EQ(geometry.bars.front().day, daysBefore(c.days - 1));
    EXPECT_EQ(geometry.bars.back().day, daysBefore(0)) << "the last bar is today";
    int64_t total = 0;
    for (size_t i = 0; i < geometry.bars.size(); ++i) {
      const auto& bar = geometry.bars[i];
      total += bar.words;
      EXPECT_GE(bar.x, geometry.left - 0.01);
      EXPECT_LE(bar.x + bar.width, geometry.right + 0.01);
      // y grows downwards, so a bar's foot is its y plus its height, and it has to meet the axis
      // whatever the number of words.
      EXPECT_NEAR(bar.y + bar.height, geometry.bottom, 0.01) << "bars stand on the axis";
      if (i > 0) {
        EXPECT_GT(bar.x, geometry.bars[i - 1].x) << "oldest first";
      }
    }
    EXPECT_EQ(total, c.total);
    for (auto [back, words] : c.shown) {
      const auto& bar = barOf(geometry, daysBefore(back));
      EXPECT_EQ(bar.words, words) << back << " days back";
      // Height is the day's share of the scale: if the scale ended at 600, a day of 300 would fill
      // half of the plot. One unit of tolerance allows for rounding.
      EXPECT_NEAR(bar.height, words == 0 ? 0 : (geometry.bottom - geometry.top) * words / geometry.scaleTop, 1.0);
    }
    EXPECT_GT(geometry.bars.back().width, 0);
    // The scale reaches over the best day, and its labels run from 0 to its top.
    EXPECT_GE(geometry.scaleTop, c.days == 30 ? 600 : 999);
    ASSERT_GE(geometry.wordLabels.size(), 2u);
    EXPECT_EQ(geometry.wordLabels.front().text, "0");
    EXPECT_EQ(geometry.wordLabels.back().text, groupDigits(geometry.scaleTop));
    // Dates along the bottom, none on top of another.
    ASSERT_FALSE(geometry.dateLabels.empty());
    for (size_t i = 1; i < geometry.dateLabels.size(); ++i)
      EXPECT_GT(geometry.dateLabels[i].x, geometry.dateLabels[i - 1].x + 8);
    // The short range labels single days, the long one only months.
    EXPECT_EQ(geometry.dateLabels.back().text, c.days == 30 ? "14 Dec" : "Dec");
  }
}

TEST_F(HistoryChartTest, TheDailyTargetIsALineAcrossAndTheSummaryTellsTheBestDay) {
  auto stats = someHistory();
  chart().setData(stats, kToday, 30);
  // Without a daily target the line's position is empty, so it must be tested before it is
  // dereferenced, as is done further down.
  EXPECT_FALSE(chart().geometry().targetY);
  EXPECT_EQ(chart().get_accessible()->get_description(),
            "1,050 words in the last 30 days, best day 14 December: 600 words");

  stats.targets.daily = 450;
  chart().setData(stats, kToday, 30);
  auto geometry = chart().geometry();
  ASSERT_TRUE(geometry.targetY);
  const auto& today = barOf(geometry, daysBefore(0));
  const auto& threeDaysBack = barOf(geometry, daysBefore(3));
  // Higher on the chart means a smaller y, so a line above the bar's top compares as less.
  EXPECT_LT(*geometry.targetY, threeDaysBack.y) << "450 is above a day of 300";
  EXPECT_GT(*geometry.targetY, today.y) << "and below a day of 600";

  // A target beyond every day lifts the scale so that its line stays in sight.
  stats.targets.daily = 5000;
  chart().setData(stats, kToday, 30);
  geometry = chart().geometry();
  EXPECT_GE(geometry.scaleTop, 5000);
  EXPECT_GE(*geometry.targetY, geometry.top - 0.01);

  chart().setData(WritingStats(), kToday, 365);
  EXPECT_EQ(chart().summary(), "No words written in the last 365 days");
  // Starting again from the plain history drops the 5000 target and leaves 999 as the best day,
  // until 2000 words are added. The total is then 2099 + 2000 = 4099.
  stats = someHistory();
  stats.days[daysBefore(40)] = 2000;
  chart().setData(stats, kToday, 365);
  EXPECT_EQ(chart().summary(), "4,099 words in the last 365 days, best day 4 November: 2,000 words");
  // This day beats the 2000 and lies in the previous calendar year, which is when the sentence has
  // to name the year as well.
  stats.days[daysBefore(360)] = 3000;
  chart().setData(stats, kToday, 365);
  EXPECT_NE(chart().summary().find("best day 19 December 2025: 3,000 words"), std::string::npos) << chart().summary();
}

TEST_F(HistoryChartTest, ReadsInBothLooks) {
  auto stats = someHistory();
  stats.targets.daily = 450;
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // The theme is switched before the window is opened, since a window already open would still
    // be fading when its pixels are read.
    Theme::setDark(dark);
    openWindow();
    chart().setData(stats, kToday, 30);
    auto geometry = chart().geometry();
    // As large as the window, so one window coordinate is one pixel and the chart's geometry can
    // be used to find pixels.
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, window().get_allocated_width(),
                                               window().get_allocated_height());
    auto cr = Cairo::Context::create(surface);
    gtk_widget_draw(GTK_WIDGET(window().gobj()), cr->cobj());
    ASSERT_EQ(cairo_status(cr->cobj()), CAIRO_STATUS_SUCCESS);
    // Cairo may hold back drawing, so the surface is flushed before its memory is read directly.
    surface->flush();
    // Turns chart coordinates into a pixel's address: the chart's offset in the window is added,
    // rows are stepped by the stride, which can be wider than the picture, and a pixel takes four
    // bytes.
    auto pixel = [&](double x, double y) {
      auto area = chart().get_allocation();
      return surface->get_data() + static_cast<int>(area.get_y() + y) * surface->get_stride() +
             static_cast<int>(area.get_x() + x) * 4;
    };
    const auto& today = barOf(geometry, daysBefore(0));
    const auto& empty = barOf(geometry, daysBefore(1));
    // Three quarters of the way down the bar keeps clear of the target line: 450 of 600 words
    // crosses it only a quarter of the way down.
    const double barMiddle = luminance(pixel(today.x + today.width / 2, today.y + today.height * 0.75));
    // Yesterday has no words, so its column shows bare background. Four units above the axis
    // avoids the axis itself and lies far below the target line.
    const double background = luminance(pixel(empty.x + empty.width / 2, geometry.bottom - 4));
    EXPECT_GE(contrast(barMiddle, background), 3.0);
    if (dark)
      EXPECT_LT(background, 0.1);
    else
      EXPECT_GT(background, 0.6);
    // The target's line is drawn where it is said to be.
    const double onLine = luminance(pixel(geometry.left + 2, *geometry.targetY));
    EXPECT_GE(contrast(onLine, background), 2.0);
  }
  // The theme outlives this window, so the light look is put back for the tests that follow.
  Theme::setDark(false);
}

TEST(TargetProgress, HidesWithoutATargetAndShowsHowFarTheWordsHaveCome) {
  if (!initGtk()) GTEST_SKIP() << "no display";
  Gtk::Window window;
  TargetProgress progress("Novel target");
  window.add(progress);
  window.show_all();
  EXPECT_FALSE(progress.get_visible()) << "no target yet, even after show_all";

  struct Case {
    int64_t words;
    std::optional<int64_t> target;
    bool visible;
    double fraction;
    const char* label;
    const char* tooltip;
  };
  // The percentage is rounded down, so 999 of 1,000 reads 99% and not 100%. Past the target the
  // bar stops at 1.0 while the tooltip goes on to 250%. The last row has no texts because the loop
  // leaves it once visibility is checked.
  const Case cases[] = {
      {1234, 80000, true, 1234.0 / 80000, "1,234 of 80,000 words", "Novel target: 1%"},
      {999, 1000, true, 0.999, "999 of 1,000 words", "Novel target: 99%"},
      {1000, 1000, true, 1.0, "1,000 of 1,000 words", "Novel target: 100%"},
      {2500, 1000, true, 1.0, "2,500 of 1,000 words", "Novel target: 250%"},
      {0, 500, true, 0.0, "0 of 500 words", "Novel target: 0%"},
      {1234, std::nullopt, false, 0, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.words) + " of " + (c.target ? std::to_string(*c.target) : "none"));
    progress.setProgress(c.words, c.target);
    EXPECT_EQ(progress.get_visible(), c.visible);
    if (!c.visible) continue;
    EXPECT_NEAR(progress.fraction(), c.fraction, 1e-9);
    EXPECT_EQ(progress.label().get_text(), c.label);
    EXPECT_EQ(progress.get_tooltip_text(), c.tooltip);
    EXPECT_EQ(progress.get_accessible()->get_name(), "Novel target");
    // The description joins the label to the percentage, which is cut from the tooltip by dropping
    // its prefix: "999 of 1,000 words, 99%".
    EXPECT_EQ(progress.get_accessible()->get_description(),
              std::string(c.label) + ", " + (std::string(c.tooltip).substr(std::string("Novel target: ").size())));
    // Reaching the target exactly counts as met. The target can be dereferenced because the row
    // without one has already been left.
    EXPECT_EQ(progress.bar().get_style_context()->has_class("met"), c.words >= *c.target);
  }
}

class TargetsAndHistoryDialogs : public testing::Test {
 protected:
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
    _window = std::make_unique<Gtk::Window>();
    _window->show_all();
  }

  std::unique_ptr<Gtk::Window> _window;
};

// Each call hands back a task that is still pending. The dialog comes up while waitForDialog runs
// the main loop, and runUntilDone collects the answer after a button or key has ended it.
TEST_F(TargetsAndHistoryDialogs, TheTargetDialogsReturnWhatWasChosen) {
  auto asking = TargetsDialog::askNovelTargets(_window.get(), 80000, std::nullopt);
  auto* dialog = waitForDialog("Word Targets");
  ASSERT_NE(dialog, nullptr);
  auto* novel = findByAccessibleName<Gtk::SpinButton>(*dialog, "Novel target");
  auto* daily = findByAccessibleName<Gtk::SpinButton>(*dialog, "Daily target");
  ASSERT_TRUE(novel && daily);
  EXPECT_EQ(novel->get_value(), 80000);
  EXPECT_EQ(daily->get_value(), 0) << "no daily target: 0";
  // Setting the text does not change the spin button's value by itself, so this checks that OK
  // also takes in a number still being typed.
  daily->set_text("1500");  // typed, not yet taken in
  dynamic_cast<Gtk::Button*>(dialog->get_widget_for_response(Gtk::RESPONSE_OK))->clicked();
  auto chosen = runUntilDone(std::move(asking));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->novel, 80000);
  EXPECT_EQ(chosen->daily, 1500);

  auto cancelled = TargetsDialog::askNovelTargets(_window.get(), std::nullopt, 300);
  dialog = waitForDialog("Word Targets");
  ASSERT_NE(dialog, nullptr);
  sendKey(*dialog, GDK_KEY_Escape);
  // Cancelling yields no value at all, which callers can tell apart from a target set to 0.
  EXPECT_FALSE(runUntilDone(std::move(cancelled)));

  auto chapter = TargetsDialog::askChapterTarget(_window.get(), "The Storm", 4000);
  dialog = waitForDialog("Chapter Target");
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(findAll<Gtk::Label>(*dialog, [](Gtk::Label& label) {
                 return std::string(label.get_text()).find("\u201CThe Storm\u201D") != std::string::npos;
               }).empty())
      << "the dialog names the chapter";
  auto* field = findByAccessibleName<Gtk::SpinButton>(*dialog, "Chapter target");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->get_value(), 4000);
  field->set_value(0);
  dynamic_cast<Gtk::Button*>(dialog->get_widget_for_response(Gtk::RESPONSE_OK))->clicked();
  EXPECT_EQ(runUntilDone(std::move(chapter)), std::optional<int64_t>(0)) << "0: the target is cleared";
}

TEST_F(TargetsAndHistoryDialogs, TheHistoryShowsTheChartTheTotalsAndFollowsTheWriter) {
  TempDir dir;
  // The recorder's clock reads this variable by reference, so it is declared first and outlives
  // the recorder. Holding the time still keeps "Today" on the day that has 600 words.
  DateTime now = DateTime::parse("2026-12-14T10:00:00");
  auto stats = someHistory();
  stats.targets.daily = 250;
  auto recorder = std::make_shared<WritingStatsRecorder>(dir.path(), stats, std::nullopt,
                                                         WritingStatsRecorder::Options([&] { return now; }));
  auto closing = HistoryDialog::open(_window.get(), recorder);
  auto* dialog = dynamic_cast<HistoryDialog*>(waitForDialog("Writing History"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->chart().days(), 30);
  // With a target of 250, the days of 600 and 300 meet it and the day of 150 does not, hence 2.
  // The last seven days hold 600 + 300 = 900.
  EXPECT_EQ(dialog->totals().get_text(),
            "Today: 600 words \u00B7 This session: 0 words \u00B7 Last 7 days: 900 words \u00B7 Daily target met on 2 of "
            "the last 30 days");

  // The count rises from 100 to 110, so ten words are added to today and to the session, and the
  // open dialog has to show them without being reopened.
  recorder->recordEdit(100, 110);
  EXPECT_NE(std::string(dialog->totals().get_text()).find("Today: 610 words \u00B7 This session: 10 words"), std::string::npos)
      << dialog->totals().get_text();

  auto* year = findByAccessibleName<Gtk::RadioButton>(*dialog, "365 Days");
  ASSERT_NE(year, nullptr);
  year->clicked();
  EXPECT_EQ(dialog->chart().days(), 365);
  EXPECT_EQ(dialog->chart().geometry().bars.size(), 365u);
  // The longer range brings in the day of 999 as a third success. The day of 50 falls short, and
  // the 7777 lies one day too far back.
  EXPECT_NE(std::string(dialog->totals().get_text()).find("Daily target met on 3 of the last 365 days"), std::string::npos);

  // At its usual size the chart has most of the room and the totals fit beneath it.
  dialog->resize(800, 600);
  // A resize is only a request, so the test waits for both dimensions to arrive before it measures
  // anything.
  ASSERT_TRUE(waitFor([&] { return dialog->get_allocated_width() == 800 && dialog->get_allocated_height() == 600; }));
  dialog->check_resize();
  EXPECT_GE(dialog->chart().get_allocated_width(), 600);
  EXPECT_GE(dialog->chart().get_allocated_height(), 300);
  EXPECT_EQ(dialog->totals().get_layout()->get_line_count(), 1) << dialog->totals().get_text();

  // The order matters: the response ends the dialog, its task is then run to completion, and last
  // the recorder is flushed while its temporary directory still exists. `dialog` is not used after
  // this.
  dialog->response(Gtk::RESPONSE_CLOSE);
  runUntilDone(std::move(closing));
  runUntilDone(recorder->flush());
}
