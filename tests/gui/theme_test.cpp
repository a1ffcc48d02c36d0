// The look: both colour schemes in one style sheet, and windows following the desktop.
#include "widgets/theme.hpp"
#include "gui_support.hpp"
#include "services/services.hpp"
#include "widgets/editor_widget.hpp"

#include <cairomm/surface.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/image.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/separator.h>
#include <gtkmm/settings.h>
#include <gtkmm/togglebutton.h>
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
    const std::string where = std::string(dark ? "dark" : "light") +
                              " look, GTK_THEME=" + (g_getenv("GTK_THEME") ? g_getenv("GTK_THEME") : "");
    EXPECT_GE(contrast, 7.0) << where;
    // The page is in the application's look, not the GTK theme's.
    if (dark)
      EXPECT_LT(background, 0.1) << where;
    else
      EXPECT_GT(background, 0.8) << where;
  }
  Theme::setDark(false);
}

namespace {

// The background colour that `widget` stands on: the first one of it and its parents that
// paints one.
Gdk::RGBA backgroundUnder(Gtk::Widget& widget) {
  for (Gtk::Widget* each = &widget; each; each = each->get_parent()) {
    auto context = each->get_style_context();
    GdkRGBA* colour = nullptr;
    gtk_style_context_get(context->gobj(), gtk_style_context_get_state(context->gobj()), "background-color",
                          &colour, nullptr);
    Gdk::RGBA found(colour, true);
    gdk_rgba_free(colour);
    if (found.get_alpha() > 0.99) return found;
  }
  return Gdk::RGBA("#000000");
}

// What `widget` draws, from its own origin, over the background it stands on.
Cairo::RefPtr<Cairo::ImageSurface> render(Gtk::Widget& widget) {
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, widget.get_allocated_width(),
                                             widget.get_allocated_height());
  auto cr = Cairo::Context::create(surface);
  gdk_cairo_set_source_rgba(cr->cobj(), backgroundUnder(widget).gobj());
  cr->paint();
  gtk_widget_draw(widget.gobj(), cr->cobj());
  surface->flush();
  return surface;
}

const guint8* pixelAt(const Cairo::RefPtr<Cairo::ImageSurface>& surface, int x, int y) {
  return surface->get_data() + y * surface->get_stride() + x * 4;
}

double contrastOf(double one, double other) {
  return (std::max(one, other) + 0.05) / (std::min(one, other) + 0.05);
}

// An editor with a page, in a window of the current look, laid out.
struct EditorWindow {
  explicit EditorWindow(Services& services) {
    Theme::attach(window);
    window.set_default_size(900, 400);
    editor = Gtk::manage(new EditorWidget(services.completion));
    window.add(*editor);
    window.show_all();
    auto page = std::make_shared<Page>();
    page->id = "page";
    page->content = "Words.\n";
    editor->setDocument(PageDocument::create(page));
  }
  bool laidOut() {
    if (!waitFor([&] { return editor->textView().get_mapped(); })) return false;
    for (int pass = 0; pass < 3; ++pass) window.check_resize();
    return true;
  }
  Gtk::Window window;
  EditorWidget* editor = nullptr;
};

// Runs `check` on an editor shown in each look; the light one is on again after.
void inEachLook(const std::function<void(EditorWindow&)>& check) {
  Theme::install();
  Services services;
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark look" : "light look");
    Theme::setDark(dark);
    EditorWindow shown(services);
    ASSERT_TRUE(shown.laidOut());
    check(shown);
  }
  Theme::setDark(false);
}

}  // namespace

TEST(Theme, TheBlockQuoteButtonShowsASymbolicIconInTheToolbarsColour) {
  if (!initGtk()) GTEST_SKIP() << "no display";
  inEachLook([](EditorWindow& shown) {
    auto* quote = findByAccessibleName<Gtk::ToggleButton>(*shown.editor, "Block quote");
    ASSERT_NE(quote, nullptr);
    EXPECT_TRUE(quote->get_label().empty()) << "a character, not an icon";
    auto* image = dynamic_cast<Gtk::Image*>(quote->get_image());
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->get_storage_type(), Gtk::IMAGE_ICON_NAME);
    const Glib::ustring name = image->property_icon_name();
    auto icon = Gtk::IconTheme::get_default()->lookup_icon(name, 16);
    ASSERT_TRUE(icon) << name << " is in no icon theme";
    EXPECT_TRUE(icon.is_symbolic()) << name;

    // Drawn, in the colour of the button's text.
    const Gdk::RGBA colour = image->get_style_context()->get_color(image->get_style_context()->get_state());
    auto drawn = render(*image);
    int inColour = 0;
    for (int y = 0; y < drawn->get_height(); ++y)
      for (int x = 0; x < drawn->get_width(); ++x) {
        const guint8* pixel = pixelAt(drawn, x, y);  // B, G, R, A, premultiplied
        if (pixel[3] < 250) continue;
        if (std::abs(pixel[2] - colour.get_red() * 255) < 8 &&
            std::abs(pixel[1] - colour.get_green() * 255) < 8 &&
            std::abs(pixel[0] - colour.get_blue() * 255) < 8)
          ++inColour;
      }
    EXPECT_GE(inColour, 20) << "the icon is not drawn in the toolbar's colour";
  });
}

TEST(Theme, TheToolbarsGroupsAreSeparatedByVisibleLines) {
  if (!initGtk()) GTEST_SKIP() << "no display";
  inEachLook([](EditorWindow& shown) {
    // The toolbar's own separators, and those of its "More formatting" rows.
    auto* more = findByAccessibleName<Gtk::MenuButton>(*shown.editor, "More formatting");
    ASSERT_NE(more, nullptr);
    more->set_active(true);
    auto* popover = more->get_popover();
    ASSERT_TRUE(waitFor([&] { return popover->get_mapped() && popover->get_allocated_height() > 1; }));
    struct Place {
      Gtk::Widget* drawn;  // what is drawn to see the separators
      std::vector<Gtk::Separator*> separators;
    };
    auto vertical = [](Gtk::Separator& separator) {
      return separator.get_orientation() == Gtk::ORIENTATION_VERTICAL;
    };
    const Place places[] = {{shown.editor, findAll<Gtk::Separator>(*shown.editor, vertical)},
                            {popover->get_child(), findAll<Gtk::Separator>(*popover, vertical)}};
    for (const auto& place : places) {
      ASSERT_FALSE(place.separators.empty());
      auto drawn = render(*place.drawn);
      for (auto* separator : place.separators) {
        int x = 0, y = 0;
        ASSERT_TRUE(separator->translate_coordinates(*place.drawn, 0, 0, x, y));
        const int height = separator->get_allocated_height();
        EXPECT_GE(height, 16) << "at x " << x;
        // Each row of the line against the background beside it, in the separator's margin.
        int visible = 0;
        for (int row = y; row < y + height; ++row) {
          const double line = luminance(pixelAt(drawn, x + separator->get_allocated_width() / 2, row));
          const double beside = luminance(pixelAt(drawn, x - 2, row));
          if (contrastOf(line, beside) >= 1.4) ++visible;
        }
        EXPECT_GE(visible, 16) << "the separator at x " << x << " is hardly seen";
      }
    }
    more->set_active(false);
  });
}
