// The look: both colour schemes in one style sheet, and windows following the desktop.
#include "gui_support.hpp"
#include "widgets/theme.hpp"

#include <gtkmm/settings.h>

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
