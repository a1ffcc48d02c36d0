// The look: both colour schemes in one style sheet, and windows following the desktop.
#include "gui_support.hpp"
#include "services/services.hpp"
#include "widgets/editor_widget.hpp"
#include "widgets/theme.hpp"

#include <cairomm/surface.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>

#include <cmath>
#include <utility>

using namespace plotloom;
using namespace plotloom::test;

TEST(Theme, StyleSheetHoldsBothLooksOfTheScheme) {
  if (!initGtk()) GTEST_SKIP() << "no display";
  std::string css = Theme::styleSheet();
  EXPECT_EQ(css.find('$'), std::string::npos) << "every role is filled in";
  // The seed's primary role in each brightness, on the title.
  EXPECT_NE(css.find(".light .display-title {\n  font-size: 57px;\n  font-weight: bold;\n  color: #904b40;"),
            std::string::npos);
  EXPECT_NE(css.find(".dark .display-title {\n  font-size: 57px;\n  font-weight: bold;\n  color: #ffb4a8;"),
            std::string::npos);
  EXPECT_NE(css.find("transition: background-color 200ms"), std::string::npos);
  EXPECT_NE(css.find("border-radius: 12px"), std::string::npos) << "cards";
  EXPECT_NE(css.find("border-radius: 8px"), std::string::npos) << "text fields";
}

TEST(Theme, WindowsFollowTheDesktopPreference) {
  if (!initGtk()) GTEST_SKIP() << "no display";
  Theme::install();
  auto settings = Gtk::Settings::get_default();
  settings->property_gtk_application_prefer_dark_theme() = false;
  settle();
  Gtk::Window window;
  Theme::attach(window);
  auto classes = [&] { return window.get_style_context()->list_classes(); };
  auto has = [&](const char* name) {
    auto list = classes();
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  EXPECT_TRUE(has("light"));
  EXPECT_FALSE(has("dark"));

  // No settings portal answers in the test session, so GTK's own setting is the desktop's.
  settings->property_gtk_application_prefer_dark_theme() = true;
  ASSERT_TRUE(waitFor([&] { return has("dark"); }));
  EXPECT_FALSE(has("light"));
  EXPECT_TRUE(Theme::isDark());
  settings->property_gtk_application_prefer_dark_theme() = false;
  ASSERT_TRUE(waitFor([&] { return has("light"); }));
}

namespace {

double luminance(const guint8* pixel) {  // ARGB32 in memory: B, G, R, A
  auto channel = [](guint8 value) {
    double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(pixel[2]) + 0.7152 * channel(pixel[1]) + 0.0722 * channel(pixel[0]);
}

// The luminance of the page's background, at its corner, and the strongest contrast (as WCAG
// counts it) between it and any pixel of what is drawn on it.
std::pair<double, double> backgroundAndContrast(Gtk::Widget& view) {
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, view.get_allocated_width(),
                                             view.get_allocated_height());
  auto cr = Cairo::Context::create(surface);
  gtk_widget_draw(view.gobj(), cr->cobj());
  surface->flush();
  const guint8* data = surface->get_data();
  const int stride = surface->get_stride();
  const double background = luminance(data + 4 * stride + 4 * 4);
  double best = 1;
  for (int y = 0; y < surface->get_height(); ++y)
    for (int x = 0; x < surface->get_width(); ++x) {
      double other = luminance(data + y * stride + x * 4);
      best = std::max(best, (std::max(other, background) + 0.05) / (std::min(other, background) + 0.05));
    }
  return {background, best};
}

}  // namespace

// Run twice: as the desktop has it, and (its own ctest entry) with GTK_THEME=Adwaita:dark forced,
// whichever look the application is in.
TEST(Theme, ThePageIsLegibleInBothLooksWhateverTheGtkTheme) {
  if (!initGtk()) GTEST_SKIP() << "no display";
  Theme::install();
  Services services;
  auto page = std::make_shared<Page>();
  page->id = "page";
  page->content = "Legible words on the page, in either look.\n";
  for (bool dark : {false, true}) {
    Theme::setDark(dark);
    Gtk::Window window;
    Theme::attach(window);
    window.set_default_size(700, 300);
    auto* editor = Gtk::manage(new EditorWidget(services.completion));
    window.add(*editor);
    window.show_all();
    editor->setDocument(PageDocument::create(page));
    ASSERT_TRUE(waitFor([&] { return editor->textView().get_mapped(); }));
    // Laid out now, not after a guessed wait: a busy machine may not have come to it yet. The
    // page's margins follow its width, so a second pass settles what the first one changed.
    for (int pass = 0; pass < 3; ++pass) window.check_resize();
    auto [background, contrast] = backgroundAndContrast(editor->textView());
    const std::string where = std::string(dark ? "dark" : "light") + " look, GTK_THEME=" +
                              (g_getenv("GTK_THEME") ? g_getenv("GTK_THEME") : "");
    EXPECT_GE(contrast, 7.0) << where;
    // The page is in the application's look, not the GTK theme's.
    if (dark)
      EXPECT_LT(background, 0.1) << where;
    else
      EXPECT_GT(background, 0.8) << where;
  }
  Theme::setDark(false);
}
