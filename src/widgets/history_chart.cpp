// HistoryChart: the words written on each of the last 30 or 365 days, as bars.
#include "widgets/history_chart.hpp"

#include <gdkmm/general.h>
#include <gtkmm/stylecontext.h>
#include <pangomm/layout.h>

#include <algorithm>
#include <cmath>

namespace plotloom {

namespace {

// Turns a writing history into bar positions, paints them and sums them up in words. setData()
// stores the figures, updates the accessible description through summary() and asks for a redraw.
// on_draw() then has geometryFor() work out the positions from the stored data and the current
// size; nothing is cached, so a resize needs no extra step. The layout is kept apart from the
// painting, so it can be asked for at a given size.
constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// The smallest of 1, 2 or 5 times a power of ten that cuts `value` into at most `parts` steps.
int64_t niceStep(int64_t value, int parts) {
  // For 1300 in 4 parts, raw is 325 and the magnitude 100; 100 and 200 are too small, so the step
  // is 500.
  const double raw = static_cast<double>(value) / parts;
  // The lower limit of 1 keeps small values in whole words: 2 in 4 parts gives raw 0.5 and a step
  // of 1.
  double magnitude = std::pow(10.0, std::floor(std::log10(std::max(raw, 1.0))));
  for (double multiple : {1.0, 2.0, 5.0, 10.0})
    if (multiple * magnitude >= raw) return std::max<int64_t>(1, static_cast<int64_t>(multiple * magnitude));
  return static_cast<int64_t>(10 * magnitude);
}

void setSource(const Cairo::RefPtr<Cairo::Context>& cr, const Gdk::RGBA& colour, double opacity = 1.0) {
  cr->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(), colour.get_alpha() * opacity);
}

}  // namespace

HistoryChart::HistoryChart() {
  get_style_context()->add_class("history-chart");
  set_size_request(320, 200);
  // A drawing area holds no text a screen reader could find, so the name, the role and the
  // description from setData() stand in for it.
  get_accessible()->set_name("Words per day");
  get_accessible()->set_role(Atk::ROLE_CHART);
}

void HistoryChart::setData(WritingStats stats, DateTime::Date today, int days) {
  _stats = std::move(stats);
  _today = today;
  // The plot's width is divided by this, so it must not be 0.
  _days = std::max(1, days);
  // Comes after the three fields are set, because summary() reads them.
  get_accessible()->set_description(summary());
  queue_draw();
}

std::pair<int, int> HistoryChart::measure(const std::string& text) {
  int width = 0, height = 0;
  create_pango_layout(text)->get_pixel_size(width, height);
  return {width, height};
}

// Gives "12 December" or, in a year other than today's, "12 December 2023"; the short form is "12
// Dec", without a year. The month must be 1 to 12.
std::string HistoryChart::dateText(const DateTime::Date& day, bool withMonthName) const {
  std::string month = kMonths[day.month - 1];
  std::string text = std::to_string(day.day) + " " + (withMonthName ? month : month.substr(0, 3));
  if (withMonthName && day.year != _today.year) text += " " + std::to_string(day.year);
  return text;
}

HistoryChart::Geometry HistoryChart::geometryFor(int width, int height) {
  Geometry g;
  // The target counts towards the scale, so its line stays inside the plot even when no day
  // reached it.
  int64_t highest = _stats.targets.daily.value_or(0);
  for (int back = 0; back < _days; ++back) highest = std::max(highest, _stats.wordsOn(addDays(_today, -back)));
  // An empty history still gets a scale, so that the chart does not look broken.
  const int64_t step = niceStep(highest > 0 ? highest : 100, 4);
  // Rounds up to a whole step: 1300 with step 500 gives 1799 / 500 * 500 = 1500. With no words and
  // no target the rounding gives 0, and the step of 50 is used instead, so yOf() never divides by
  // zero.
  g.scaleTop = std::max<int64_t>(step, (highest + step - 1) / step * step);

  std::vector<std::string> wordTexts;
  int labelWidth = 0;
  // The labels are measured before anything is placed, because the widest decides where the plot
  // begins.
  for (int64_t words = 0; words <= g.scaleTop; words += step) {
    wordTexts.push_back(groupDigits(words));
    labelWidth = std::max(labelWidth, measure(wordTexts.back()).first);
  }
  const int lineHeight = measure("0").second;
  g.left = labelWidth + 8;
  // Half a line of space, as the top label is centred on the top grid line.
  g.top = lineHeight / 2.0 + 2;
  // Keeps the plot at least one pixel wide, and the next line one pixel high, when the widget is
  // tiny.
  g.right = std::max(g.left + 1, width - 4.0);
  g.bottom = std::max(g.top + 1, height - lineHeight - 6.0);
  const double plotHeight = g.bottom - g.top;
  auto yOf = [&](int64_t words) { return g.bottom - plotHeight * static_cast<double>(words) / g.scaleTop; };

  for (size_t i = 0; i < wordTexts.size(); ++i) {
    const double y = yOf(static_cast<int64_t>(i) * step);
    g.gridY.push_back(y);
    g.wordLabels.push_back(Label{g.left - 8 - measure(wordTexts[i]).first, y - lineHeight / 2.0, wordTexts[i]});
  }
  if (_stats.targets.daily) g.targetY = yOf(*_stats.targets.daily);

  const double slot = (g.right - g.left) / _days;
  // A 600 pixel plot over 30 days has slots of 20, gaps of 5 and bars of 15. Below 4 pixels a slot
  // has no gap and the bars touch.
  const double gap = slot >= 4 ? std::max(1.0, slot * 0.25) : 0;
  double labelsEnd = -1e9;
  for (int i = 0; i < _days; ++i) {
    const auto day = addDays(_today, i - (_days - 1));
    const int64_t words = _stats.wordsOn(day);
    // A day with a few words still shows.
    const double barHeight = words > 0 ? std::max(1.0, plotHeight * static_cast<double>(words) / g.scaleTop) : 0;
    const double x = g.left + i * slot + gap / 2;
    g.bars.push_back(Bar{dayKey(day), words, x, g.bottom - barHeight, slot - gap, barHeight});

    // A month's days by the week, counting back from today; a year's months from their first.
    const bool shortRange = _days <= 31;
    // With 30 days the labels fall on today and on 7, 14, 21 and 28 days before.
    if (shortRange ? (_days - 1 - i) % 7 != 0 : day.day != 1) continue;
    std::string text = shortRange ? dateText(day, false) : std::string(kMonths[day.month - 1]).substr(0, 3);
    const int textWidth = measure(text).first;
    // Centred under the bar but kept inside the widget. The inner max() matters when the text is
    // wider than the widget: std::clamp needs an upper bound not below the lower.
    const double textX = std::clamp(x + (slot - gap) / 2 - textWidth / 2.0, 0.0, std::max(0.0, width - 1.0 * textWidth));
    // A label closer than 8 pixels to the last one placed is left out.
    if (textX < labelsEnd + 8) continue;
    g.dateLabels.push_back(Label{textX, g.bottom + 4, std::move(text)});
    labelsEnd = textX + textWidth;
  }
  return g;
}

std::string HistoryChart::summary() const {
  const std::string range = _days == 1 ? "today" : "the last " + std::to_string(_days) + " days";
  const int64_t total = _stats.wordsOver(_today, _days);
  if (total == 0) return "No words written in " + range;
  DateTime::Date best = _today;
  // Below any count, so the oldest day is taken first. The strict comparison then keeps the
  // earlier of two equal days.
  int64_t bestWords = -1;
  for (int back = _days - 1; back >= 0; --back) {
    const auto day = addDays(_today, -back);
    if (_stats.wordsOn(day) > bestWords) {
      best = day;
      bestWords = _stats.wordsOn(day);
    }
  }
  return groupDigits(total) + " words in " + range + ", best day " + dateText(best, true) + ": " +
         groupDigits(bestWords) + " words";
}

bool HistoryChart::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto g = geometry();
  auto style = get_style_context();
  const auto state = get_state_flags();
  auto colourOf = [&](const char* part) {
    // The class is added for one lookup; restoring keeps it from colouring the parts drawn later.
    style->context_save();
    style->add_class(part);
    auto colour = style->get_color(state);
    style->context_restore();
    return colour;
  };
  const Gdk::RGBA text = style->get_color(state);

  cr->set_line_width(1);
  setSource(cr, text, 0.15);
  for (double y : g.gridY) {
    // A one pixel line centred on a half coordinate fills exactly one row of pixels. The two pixel
    // target line below is centred on a whole one for the same reason.
    cr->move_to(g.left, std::round(y) + 0.5);
    cr->line_to(g.right, std::round(y) + 0.5);
  }
  cr->stroke();

  setSource(cr, colourOf("bar"));
  // Over a year a slot can be narrower than a pixel, so bars are drawn at least 1 wide. One fill
  // for the whole path keeps overlaps from showing darker in a translucent colour.
  for (const auto& bar : g.bars)
    if (bar.height > 0) cr->rectangle(bar.x, bar.y, std::max(1.0, bar.width), bar.height);
  cr->fill();

  if (g.targetY) {
    setSource(cr, colourOf("target-line"));
    cr->set_line_width(2);
    cr->set_dash(std::vector<double>{6, 4}, 0);
    cr->move_to(g.left, std::round(*g.targetY));
    cr->line_to(g.right, std::round(*g.targetY));
    cr->stroke();
    cr->unset_dash();
  }

  setSource(cr, text, 0.7);
  for (const auto* labels : {&g.wordLabels, &g.dateLabels})
    for (const auto& label : *labels) {
      cr->move_to(label.x, label.y);
      create_pango_layout(label.text)->show_in_cairo_context(cr);
    }
  return true;
}

}  // namespace plotloom
