// One look whatever GTK theme is forced: every screen, dialog and menu in the colours of the
// scheme, its text legible, nothing left of the GTK theme's own colours (its blue, its gradients).
// Run as the desktop has it and, as ctest entries of their own, with GTK_THEME=Adwaita:dark and
// GTK_THEME=Adwaita forced; each test in both looks of the application.
#include "../unit/test_support.hpp"
#include "app/plotloom_app.hpp"
#include "gui_support.hpp"
#include "screens/main_screen.hpp"
#include "screens/settings_screen.hpp"
#include "services/project_service.hpp"
#include "services/services.hpp"
#include "widgets/corkboard_view.hpp"
#include "widgets/deleted_pages_dialog.hpp"
#include "widgets/dialogs.hpp"
#include "widgets/editor_widget.hpp"
#include "widgets/restore_backup_dialog.hpp"
#include "widgets/shortcuts.hpp"
#include "widgets/story_notes_panel.hpp"
#include "widgets/move_to_chapter_dialog.hpp"
#include "widgets/page_details_dialog.hpp"
#include "widgets/status_labels_dialog.hpp"
#include "widgets/targets_dialog.hpp"
#include "widgets/theme.hpp"

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gtkmm/button.h>
#include <gtkmm/cellview.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/menu.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/spinbutton.h>
#include <gtkmm/treeview.h>
#include <simdjson.h>

#include <cmath>
#include <sstream>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

// --- Colours as GTK computes them ----------------------------------------------------------------

Gdk::RGBA colourOf(const Glib::RefPtr<Gtk::StyleContext>& context, const char* property) {
  // Asks for the property in the context's current state, so a caller can set another state first
  // and read what would show then. GTK hands out an allocated value: it is copied into the result
  // before it is freed. The closing null ends the argument list.
  GdkRGBA* value = nullptr;
  gtk_style_context_get(context->gobj(), gtk_style_context_get_state(context->gobj()), property, &value,
                        nullptr);
  Gdk::RGBA colour(value, true);
  gdk_rgba_free(value);
  return colour;
}

// A gradient, as a GTK theme draws its buttons and check boxes. (A plain colour as an image is
// the scheme's own layer over a hovered or pressed button.)
bool hasGradient(const Glib::RefPtr<Gtk::StyleContext>& context) {
  // GTK leaves this null when there is no background image. Otherwise the pattern is ours to
  // release, so its type is read first. Linear and radial patterns count as gradients; a solid one
  // does not.
  cairo_pattern_t* image = nullptr;
  gtk_style_context_get(context->gobj(), gtk_style_context_get_state(context->gobj()), "background-image",
                        &image, nullptr);
  if (!image) return false;
  const auto type = cairo_pattern_get_type(image);
  cairo_pattern_destroy(image);
  return type == CAIRO_PATTERN_TYPE_LINEAR || type == CAIRO_PATTERN_TYPE_RADIAL;
}

// Ordinary alpha blending, with an opaque result, so `bottom` has to be opaque already. Black at
// 0.5 over white gives 0 * 0.5 + 1 * 0.5 = 0.5 in each channel, a middle grey.
Gdk::RGBA over(const Gdk::RGBA& top, const Gdk::RGBA& bottom) {
  const double a = top.get_alpha();
  Gdk::RGBA mixed;
  mixed.set_rgba(top.get_red() * a + bottom.get_red() * (1 - a),
                 top.get_green() * a + bottom.get_green() * (1 - a),
                 top.get_blue() * a + bottom.get_blue() * (1 - a), 1);
  return mixed;
}

double luminance(const Gdk::RGBA& colour) {
  auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(colour.get_red()) + 0.7152 * channel(colour.get_green()) +
         0.0722 * channel(colour.get_blue());
}

// As WCAG counts it: 1 for the same colour, 21 for black on white.
double contrast(const Gdk::RGBA& one, const Gdk::RGBA& other) {
  // The lighter one goes on top, so the order of the arguments does not matter. The 0.05 keeps
  // black from dividing by zero: white on black is 1.05 / 0.05 = 21.
  const double a = luminance(one), b = luminance(other);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// GTK's accent: a saturated hue between cyan and violet. No role of the scheme is one.
bool isBlue(const Gdk::RGBA& colour) {
  // A colour that is all but transparent does not show, whatever its hue.
  if (colour.get_alpha() < 0.05) return false;
  const double r = colour.get_red(), g = colour.get_green(), b = colour.get_blue();
  const double high = std::max({r, g, b}), low = std::min({r, g, b});
  // Near-black and greyish colours have no hue worth judging. The test for darkness comes first,
  // so that the saturation is not divided by zero, and a colour that passes has high above low,
  // which the divisions below need.
  if (high < 0.15 || (high - low) / high < 0.25) return false;
  // The usual hue in degrees, reckoned from the strongest channel. For (0.2, 0.5, 0.9) blue leads:
  // 60 * ((0.2 - 0.5) / 0.7 + 4) is about 214, within the range. For (0.9, 0.2, 0.5) red leads and
  // gives about -26, which becomes 334 and is not blue.
  double hue = 0;
  if (high == r)
    hue = 60 * std::fmod((g - b) / (high - low), 6);
  else if (high == g)
    hue = 60 * ((b - r) / (high - low) + 2);
  else
    hue = 60 * ((r - g) / (high - low) + 4);
  if (hue < 0) hue += 360;
  return hue >= 180 && hue <= 270;
}

std::string hex(const Gdk::RGBA& colour) {
  // The channels are 16 bits wide and are cut to their upper 8. The text takes 12 characters, as
  // in "#ffffff/1.00", so the buffer has room to spare.
  char text[16];
  std::snprintf(text, sizeof text, "#%02x%02x%02x/%.2f", colour.get_red_u() >> 8, colour.get_green_u() >> 8,
                colour.get_blue_u() >> 8, colour.get_alpha());
  return text;
}

// Goes by the CSS name and not the C++ type, which also works for GTK's own parts that gtkmm has
// no class for, such as the colour swatch.
std::string cssNameOf(Gtk::Widget& widget) {
  return gtk_widget_class_get_css_name(GTK_WIDGET_GET_CLASS(widget.gobj()));
}

// Where a widget is: its CSS path, and what it shows.
std::string describe(Gtk::Widget& widget) {
  // The string is allocated for the caller and is freed once copied; the path itself stays the
  // widget's. A label's text is added because many labels share the same path.
  gchar* path = gtk_widget_path_to_string(gtk_widget_get_path(widget.gobj()));
  std::string text = path;
  g_free(path);
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) text += " \"" + label->get_text() + "\"";
  return text;
}

// The colour `widget` stands on: its own background and its parents', each over the next, down
// to the first opaque one. A gradient on the way is a problem: its colours are the GTK theme's.
Gdk::RGBA backgroundOf(Gtk::Widget& widget, std::vector<std::string>& problems) {
  std::vector<Gdk::RGBA> layers;
  // Stays black only when no parent up to the window has an opaque background.
  Gdk::RGBA base("#000000");
  for (Gtk::Widget* each = &widget; each; each = each->get_parent()) {
    auto context = each->get_style_context();
    // Checked before the loop can stop, so the opaque widget itself is looked at as well. The walk
    // then goes on: a gradient does not spoil the colour that is returned.
    if (hasGradient(context)) problems.push_back("a gradient of the GTK theme on " + describe(*each));
    const Gdk::RGBA colour = colourOf(context, "background-color");
    if (colour.get_alpha() > 0.99) {
      base = colour;
      break;
    }
    if (colour.get_alpha() > 0) layers.push_back(colour);
  }
  // The layers were gathered from the inside out and have to be painted from the outside in. Over
  // white, a parent of black at 0.5 gives grey 0.5, and a child of white at 0.5 on top of that
  // gives 0.75; the other way round it would be 0.5.
  for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) base = over(*layer, base);
  return base;
}

// Says whether a widget has text or an icon to compare with its background. An empty label or
// image has not. Entries, tree views and cell views count whatever they hold, while boxes and
// other containers are left to the search for blue.
bool showsSomething(Gtk::Widget& widget) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) return !label->get_text().empty();
  if (auto* image = dynamic_cast<Gtk::Image*>(&widget)) return image->get_storage_type() != Gtk::IMAGE_EMPTY;
  return dynamic_cast<Gtk::Entry*>(&widget) || dynamic_cast<Gtk::TreeView*>(&widget) ||
         dynamic_cast<Gtk::CellView*>(&widget);
}

// Whatever is wrong with the look of what `root` shows: text or an icon that does not stand out
// from its background (3:1 at the least, which a theme's white on our near-white misses by far),
// a GTK theme's gradient, or its blue in any state a widget may take.
std::vector<std::string> problemsUnder(Gtk::Widget& root) {
  std::vector<std::string> problems;
  const std::pair<Gtk::StateFlags, const char*> states[] = {
      {Gtk::STATE_FLAG_NORMAL, "shown"},    {Gtk::STATE_FLAG_PRELIGHT, "hovered"},
      {Gtk::STATE_FLAG_ACTIVE, "pressed"},  {Gtk::STATE_FLAG_SELECTED, "selected"},
      {Gtk::STATE_FLAG_FOCUSED, "focused"}, {Gtk::STATE_FLAG_CHECKED, "checked"}};
  const char* properties[] = {
      "color",        "background-color", "border-top-color", "border-left-color", "border-bottom-color",
      "outline-color"};
  for (auto* widget : findAll(root)) {
    // A widget that is not mapped is passed over without a word. Whoever calls this has to wait
    // until the root is on screen, or the list comes back empty with nothing checked.
    if (!widget->get_is_drawable()) continue;
    // A colour swatch shows the writer's colour, whatever it is.
    if (cssNameOf(*widget) == "colorswatch") continue;
    auto context = widget->get_style_context();
    for (const auto& [state, name] : states) {
      context->context_save();
      // The state is added to what the widget already has, and set on a saved context. The widget
      // does not really become hovered or pressed, and restoring brings its true style back for
      // the contrast check below.
      context->set_state(context->get_state() | state);
      for (const char* property : properties)
        if (const auto colour = colourOf(context, property); isBlue(colour))
          problems.push_back(std::string(property) + " " + hex(colour) + " when " + name + ": " +
                             describe(*widget));
      context->context_restore();
    }
    // Greyed widgets are faint on purpose and are let off the contrast check. They have been
    // searched for blue by this point, as have the containers that show nothing themselves.
    if (!widget->is_sensitive() || !showsSomething(*widget)) continue;
    const Gdk::RGBA background = backgroundOf(*widget, problems);
    // Text may be translucent too, so it is mixed with its background first. The contrast is then
    // that of the colour seen, not of the one the style names.
    const Gdk::RGBA text = over(colourOf(context, "color"), background);
    if (const double ratio = contrast(text, background); ratio < 3.0) {
      std::ostringstream problem;
      problem << "contrast " << ratio << " (" << hex(text) << " on " << hex(background)
              << "): " << describe(*widget);
      problems.push_back(problem.str());
    }
  }
  return problems;
}

// The backgrounds of a look: its surfaces, light or dark as the look is.
void expectSurfaceOfTheLook(Gtk::Widget& widget, bool dark, const std::string& what) {
  // Gradients found on the way are dropped here, because the caller's list of problems is where
  // they belong.
  std::vector<std::string> ignored;
  // The limits leave a wide gap between the looks: a middle grey, with a luminance of about 0.21,
  // passes as neither a dark surface nor a light one.
  const double light = luminance(backgroundOf(widget, ignored));
  if (dark)
    EXPECT_LT(light, 0.1) << what << " is not on a dark surface";
  else
    EXPECT_GT(light, 0.7) << what << " is not on a light surface";
}

// Puts the problems into one message, a line for each, so that a single run shows what is wrong
// across the whole root. The root has to be mapped by now. A failure does not end the test, and
// the screens after it are still checked.
void expectInTheScheme(Gtk::Widget& root, bool dark, const std::string& what) {
  const auto problems = problemsUnder(root);
  std::string all;
  for (const auto& problem : problems) all += "\n  " + problem;
  EXPECT_TRUE(problems.empty()) << what << ":" << all;
  expectSurfaceOfTheLook(root, dark, what);
}

// The scheme's colour of `role` in the look.
Gdk::RGBA role(bool dark, const char* name) {
  // The bundled scheme is loaded on the first call and kept for the rest. Its bytes are copied
  // into a string with their length, as the data need not end in a zero.
  static const std::string json = [] {
    auto bytes = Gio::Resource::lookup_data_global("/org/plotloom/plotloom/colour-scheme.json");
    gsize size = 0;
    const char* data = static_cast<const char*>(bytes->get_data(size));
    return std::string(data, size);
  }();
  simdjson::dom::parser parser;
  // The view points into the parser's memory and is copied into a string before the parser goes. A
  // name the scheme does not have makes value() throw, so a misspelt role fails the test at once.
  std::string_view value = parser.parse(json)[dark ? "dark" : "light"][name].get_string().value();
  return Gdk::RGBA(std::string(value));
}

// The tolerance of 0.01 allows for rounding to 8 bits, where one step is about 0.004: two steps
// pass, three do not. The colour found must also be opaque, since a translucent one would look
// different on each background.
void expectColour(const Gdk::RGBA& found, const Gdk::RGBA& wanted, const std::string& what) {
  EXPECT_TRUE(std::abs(found.get_red() - wanted.get_red()) < 0.01 &&
              std::abs(found.get_green() - wanted.get_green()) < 0.01 &&
              std::abs(found.get_blue() - wanted.get_blue()) < 0.01 && found.get_alpha() > 0.99)
      << what << ": " << hex(found) << ", the scheme's is " << hex(wanted);
}

// A novel with a chapter of two pages in a fresh documents folder, the one recent project.
struct Novel {
  Novel() {
    // Comes before the project is made, which is then written below this folder. The members are
    // already built when this body runs, so the folder exists by now.
    setDocumentsDirectory(root / "Documents");
    project = runUntilDone(services.projects.createProject("The Harbour Lamp"));
    chapter = runUntilDone(services.projects.createChapter(project, "One"));
    runUntilDone(services.projects.createPage(project, chapter, "Two"));
    // The preferences read once, as the running application has them by the time a novel
    // opens: the screens' reads of them are then over before a test ends.
    runUntilDone(services.preferences.getString("unread"));
  }
  // Declared before the services and so removed after them, while nothing is left that could still
  // read or write there.
  TempDir root;
  Services services;
  std::shared_ptr<NovelProject> project;
  std::shared_ptr<Chapter> chapter;
};

// The application's view in a window of its own, as the desktop host shows it.
struct AppWindow {
  AppWindow(Services& services, int width, int height) {
    // The theme is attached before the window is first shown, so that what is on screen has the
    // scheme's style from the start.
    Theme::attach(window);
    window.set_default_size(width, height);
    // Managed: the window owns the view and destroys it, and `app` may be used just as long as the
    // window lives. The services are held by the caller, which is why the tests declare the Novel
    // before the AppWindow.
    app = Gtk::manage(new PlotloomApp(services));
    window.add(*app);
    window.show_all();
  }
  Gtk::Window window;
  PlotloomApp* app = nullptr;
};

Gtk::Window* waitForWindow(const std::string& title) {
  // Existing is not enough: a window that is not mapped yet has no drawable widgets, and the
  // checks would find nothing to complain of.
  if (!waitFor([&] { return findWindow(title) && findWindow(title)->get_mapped(); })) return nullptr;
  return findWindow(title);
}

// Answers a dialog as its Cancel button does.
void cancel(Gtk::Window& dialog) {
  // The cast to a reference throws for a window that is no Gtk::Dialog, so this is for real
  // dialogs alone. The shortcuts window is closed in another way below.
  dynamic_cast<Gtk::Dialog&>(dialog).response(Gtk::RESPONSE_CANCEL);
}

// A menu once it is on screen, in a window of its own.
Gtk::Menu* shownMenu(Gtk::Menu& menu) {
  // GTK gives a widget a height of 1 until it is laid out. Waiting for more than that makes sure
  // the items have their places.
  if (!waitFor([&] { return menu.get_mapped() && menu.get_allocated_height() > 1; })) return nullptr;
  return &menu;
}

// Each test runs twice, the parameter being whether the look is dark. The look belongs to the
// whole application and not to a window, so it is set before a test and put back to light after
// it.
class Look : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
    Theme::install();
    Theme::setDark(dark());
  }
  void TearDown() override {
    // A dialog left open by a failed check is answered, so that the next test starts clean.
    for (auto* window : Gtk::Window::list_toplevels())
      if (auto* dialog = dynamic_cast<Gtk::Dialog*>(window); dialog && dialog->get_visible())
        dialog->response(Gtk::RESPONSE_CANCEL);
    // Lets the answered dialogs close and the work that waited for them end before the next look
    // is set.
    settle();
    Theme::setDark(false);
  }
  bool dark() const { return GetParam(); }
  std::string look() const { return dark() ? "the dark look" : "the light look"; }
};

}  // namespace

TEST_P(Look, EveryScreenIsLegibleAndInTheScheme) {
  Novel novel;
  AppWindow shown(novel.services, 1280, 720);
  auto* app = shown.app;
  auto* welcome = app->currentScreen();
  // The recent novels are read after the screen is shown. Checking sooner would look at a screen
  // without its list, whose rows are the part most worth checking.
  ASSERT_TRUE(waitFor([&] { return !findAll<Gtk::ListBoxRow>(*welcome).empty(); })) << "the recent list";
  ASSERT_TRUE(waitFor([&] { return welcome->get_mapped(); }));
  expectInTheScheme(*welcome, dark(), "the welcome screen in " + look());

  app->replace("/editor", novel.project);
  auto* main = dynamic_cast<MainScreen*>(app->currentScreen());
  ASSERT_TRUE(main && main->editor());
  ASSERT_TRUE(waitFor([&] { return main->editor()->textView().get_mapped(); }));
  expectInTheScheme(*main, dark(), "the workspace in " + look());

  // The story notes beside the page: the list under its headings, then one entry's form.
  main->showStoryNotes();
  auto* notes = main->storyNotesPanel();
  auto lamp = std::make_shared<StoryNote>();
  lamp->id = "lamp";
  lamp->kind = StoryNote::Kind::kThing;
  lamp->name = "The lamp";
  lamp->summary = "lit every night since 1890";
  // The notes are handed straight to the panel and touch no file. The entry opened next and the
  // mentions after it are matched to this note by its id, "lamp".
  notes->setNotes({lamp});
  ASSERT_TRUE(waitFor([&] { return notes->entryList().get_row_at_index(0)->get_mapped(); }));
  expectInTheScheme(*notes, dark(), "the story notes in " + look());
  notes->openEntry("lamp");
  StoryNoteMention mention;
  mention.chapterTitle = "One";
  mention.pageTitle = "Two";
  mention.count = 2;
  // One mention is enough to fill the list at the foot of the form; without it there would be no
  // row there to check.
  notes->showMentions("lamp", {mention});
  ASSERT_TRUE(waitFor([&] { return notes->nameEntry().get_mapped() && notes->mentionList().get_mapped(); }));
  expectInTheScheme(*notes, dark(), "an entry of the story notes in " + look());

  app->push("/settings");
  auto* settings = app->currentScreen();
  ASSERT_TRUE(waitFor([&] { return settings->get_mapped(); }));
  expectInTheScheme(*settings, dark(), "the settings in " + look());
}

TEST_P(Look, EveryDialogAndMenuIsLegibleAndInTheScheme) {
  Novel novel;
  AppWindow shown(novel.services, 1000, 700);
  auto* app = shown.app;
  auto& window = shown.window;
  ASSERT_TRUE(waitFor([&] { return window.get_mapped(); }));

  // The welcome screen's menu, a menu of its own window.
  auto* menuButton = findByAccessibleName<Gtk::MenuButton>(*app, "Main menu");
  ASSERT_NE(menuButton, nullptr);
  menuButton->set_active(true);
  auto* menu = shownMenu(*menuButton->get_popup());
  ASSERT_NE(menu, nullptr);
  expectInTheScheme(*menu, dark(), "the welcome screen's menu in " + look());
  menuButton->set_active(false);

  {
    // The pattern of the blocks below: start the question, wait for its dialog, look at it, cancel
    // it, then run the task to its end. Without that last step the coroutine would still be under
    // way when the next dialog opens.
    auto asking = Dialogs::askText(&window, TextDialogOptions("New Chapter", "Chapter Title", "", "Create"));
    auto* dialog = waitForWindow("New Chapter");
    ASSERT_NE(dialog, nullptr);
    expectInTheScheme(*dialog, dark(), "a text dialog in " + look());
    cancel(*dialog);
    runUntilDone(std::move(asking));
  }
  {
    auto answer =
        Dialogs::confirm(&window, ConfirmDialogOptions("Delete Chapter", "Its pages go too.", "Delete"));
    auto* dialog = waitForWindow("Delete Chapter");
    ASSERT_NE(dialog, nullptr);
    expectInTheScheme(*dialog, dark(), "a confirmation in " + look());
    cancel(*dialog);
    runUntilDone(std::move(answer));
  }
  {
    Shortcuts::showWindow(&window);
    auto* shortcuts = waitForWindow("Keyboard Shortcuts");
    ASSERT_NE(shortcuts, nullptr);
    expectInTheScheme(*shortcuts, dark(), "the shortcuts window in " + look());
    // This window asks nothing, so there is no task to finish and no Cancel to answer. It is
    // destroyed directly, or it would stay open over the rest of the test.
    gtk_widget_destroy(GTK_WIDGET(shortcuts->gobj()));
  }
  {
    auto asking = TargetsDialog::askNovelTargets(&window, 80000, std::nullopt);
    auto* dialog = waitForWindow("Word Targets");
    ASSERT_NE(dialog, nullptr);
    expectInTheScheme(*dialog, dark(), "the word targets in " + look());
    cancel(*dialog);
    runUntilDone(std::move(asking));
  }
  {
    PageDetails details;
    details.storyTime = StoryTime::parse("Day 12, 06:00");
    auto asking = PageDetailsDialog::ask(&window, "Gulls", details, StatusLabel::defaults(), {}, nullptr);
    auto* dialog = waitForWindow("Page Details");
    ASSERT_NE(dialog, nullptr);
    expectInTheScheme(*dialog, dark(), "the page details in " + look());
    cancel(*dialog);
    runUntilDone(std::move(asking));
  }
  {
    auto asking = StatusLabelsDialog::ask(&window, StatusLabel::defaults(), {});
    auto* dialog = waitForWindow("Status Labels");
    ASSERT_NE(dialog, nullptr);
    expectInTheScheme(*dialog, dark(), "the status labels in " + look());
    cancel(*dialog);
    runUntilDone(std::move(asking));
  }
  {
    auto one = std::make_shared<Chapter>(), two = std::make_shared<Chapter>();
    // The chapters are made by hand and are not in the novel: the dialog needs no more than their
    // ids, titles and order. Two are given so that there is another chapter to choose.
    one->id = "one", one->title = "One", two->id = "two", two->title = "Two", two->order = 1;
    auto asking = MoveToChapterDialog::ask(&window, "Gulls", {one, two}, "one");
    auto* dialog = waitForWindow("Move to Chapter");
    ASSERT_NE(dialog, nullptr);
    expectInTheScheme(*dialog, dark(), "the choice of chapter in " + look());
    cancel(*dialog);
    runUntilDone(std::move(asking));
  }
  {
    const auto time = DateTime::parse("2026-12-12T09:15:00");
    // Built here and not awaited, so it closes as the block ends. One archive can be restored and
    // the other carries an error instead of a summary, which puts both kinds of row on screen for
    // the check.
    RestoreBackupDialog dialog(
        &window,
        {BackupArchive("/b/one.zip", time, BackupSummary("id", "Winter", 3, 1200, std::string(64, 'a'), time),
                       ""),
         BackupArchive("/b/two.zip", time, std::nullopt, "The archive is damaged")},
        true);
    dialog.present();
    ASSERT_TRUE(waitFor([&] { return dialog.get_mapped(); }));
    expectInTheScheme(dialog, dark(), "the restore dialog, a backup chosen, in " + look());
  }
  {
    // A snapshot that lives in memory alone. It needs the titles, the reason and the time, which
    // are what the list has to show of a deleted page.
    auto page = std::make_shared<Snapshot>();
    page->pageTitle = "Gulls";
    page->chapterTitle = "One";
    page->reason = Snapshot::Reason::kPageDeleted;
    page->takenAt = DateTime::now();
    DeletedPagesDialog dialog(&window, {page});
    dialog.present();
    ASSERT_TRUE(waitFor([&] { return dialog.get_mapped(); }));
    expectInTheScheme(dialog, dark(), "the deleted pages in " + look());
  }
  {
    auto choosing = Dialogs::chooseExport(&window, "Novel", novel.services.preferences);
    auto* dialog = waitForWindow("Export Manuscript");
    ASSERT_NE(dialog, nullptr);
    expectInTheScheme(*dialog, dark(), "the export chooser in " + look());
    auto* format = findByAccessibleName<Gtk::ComboBoxText>(*dialog, "Format");
    ASSERT_NE(format, nullptr);
    // Its list of formats, the one shown selected.
    format->popup();
    // The popup is no child of the combo box and has no getter, but its accessible object leads to
    // it. It is a menu only while the combo box is not styled to open as a list, hence the check
    // before it is wrapped.
    auto* popup = gtk_accessible_get_widget(
        GTK_ACCESSIBLE(gtk_combo_box_get_popup_accessible(GTK_COMBO_BOX(format->gobj()))));
    ASSERT_TRUE(GTK_IS_MENU(popup));
    auto* list = shownMenu(*Glib::wrap(GTK_MENU(popup)));
    ASSERT_NE(list, nullptr);
    expectInTheScheme(*list, dark(), "the list of formats in " + look());
    // The list goes first: an open menu holds the pointer and the keyboard, and the dialog under
    // it is to be answered next.
    format->popdown();
    cancel(*dialog);
    runUntilDone(std::move(choosing));
  }
}

// The corkboard: its headings legible, each card on the scheme's card colour (a chosen one on its
// selection colour), the texts it paints itself standing out from it.
TEST_P(Look, TheCorkboardIsLegibleAndInTheScheme) {
  Gtk::Window window;
  Theme::attach(window);
  window.set_default_size(900, 600);
  auto* board = Gtk::manage(new CorkboardView());
  window.add(*board);
  window.show_all();
  auto chapter = std::make_shared<Chapter>();
  chapter->id = "one";
  chapter->title = "One";
  // Two pages alike but for id and order, so that the cards differ in one thing only, that one is
  // chosen. The synopsis, the status, the point of view and the word count give the card something
  // to paint in each of its places.
  for (int i = 0; i < 2; ++i) {
    auto page = std::make_shared<Page>();
    page->id = "page-" + std::to_string(i);
    page->title = "The harbour at night";
    page->order = i;
    page->wordCount = 1200;
    page->details.synopsis = "Maren rows out alone and the lamp fails behind her.";
    page->details.statusId = "revised";
    page->details.pointOfViewId = "maren";
    chapter->pages.push_back(page);
  }
  auto maren = std::make_shared<StoryNote>();
  // The id the pages give as their point of view; the board needs this note to turn it into a
  // name.
  maren->id = "maren";
  maren->name = "Maren";
  board->setNovel({chapter}, {}, {maren});
  // The cards come a slice at a time.
  ASSERT_TRUE(waitFor([&] { return board->cardOf("page-1") && board->cardOf("page-1")->get_mapped(); }));
  auto* chosen = board->cardOf("page-1");
  board->cardsOf("one")->select_child(*chosen);
  settle();
  expectInTheScheme(*board, dark(), "the corkboard in " + look());
  for (auto [id, background] : {std::pair<const char*, const char*>{"page-0", "surfaceContainerLow"},
                                {"page-1", "secondaryContainer"}}) {
    auto& card = *board->cardOf(id);
    const std::string what = std::string("the card ") + (id == std::string("page-1") ? "chosen" : "shown") +
                             " in " + look();
    // First what the style says, then, further down, what is really painted. The first can be
    // right while the card's own drawing covers it with another colour.
    expectColour(colourOf(card.get_style_context(), "background-color"), role(dark(), background), what);
    // A card paints its texts itself, so there are no labels whose colour could be asked for. It
    // is drawn into a picture of its own size and judged by the pixels.
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, card.get_allocated_width(),
                                               card.get_allocated_height());
    gtk_widget_draw(GTK_WIDGET(card.gobj()), Cairo::Context::create(surface)->cobj());
    // Cairo may still hold back drawing; the pixels may be read only after this.
    surface->flush();
    auto pixel = [&](int x, int y) {
      // The stride is in bytes and can be more than four times the width, so it is added before
      // the cast to pixels. Each pixel is one 32-bit number with alpha on top, then red, green and
      // blue.
      const uint32_t value = reinterpret_cast<const uint32_t*>(surface->get_data() + y * surface->get_stride())[x];
      Gdk::RGBA colour;
      // Multiplying by 257 stretches 8 bits to the 16 that set_rgba_u takes: 0xff becomes 65535
      // exactly. Alpha is left out, as the card is opaque.
      colour.set_rgba_u(((value >> 16) & 0xff) * 257, ((value >> 8) & 0xff) * 257, (value & 0xff) * 257);
      return colour;
    };
    // Half way down and four pixels in: inside the border and left of the texts, so this is the
    // bare card.
    const Gdk::RGBA paper = pixel(4, surface->get_height() / 2);
    expectColour(paper, role(dark(), background), what + ", as painted");
    // Starts at 1, the contrast of the paper with itself, so a card with nothing painted on it
    // fails. The edges of letters are blended with the paper and come out weak; the strongest
    // pixel is the one that shows the text's own colour. The margins keep the border out of the
    // search.
    double strongest = 1;
    for (int y = 8; y < surface->get_height() - 4; ++y)
      for (int x = 4; x < surface->get_width() - 4; ++x) strongest = std::max(strongest, contrast(pixel(x, y), paper));
    EXPECT_GE(strongest, 4.5) << what << ": its texts do not stand out";
  }
}

TEST_P(Look, SelectionsFocusRingsAndButtonsTakeTheSchemesRoles) {
  Novel novel;
  Gtk::Window window;
  Theme::attach(window);
  window.show_all();
  // What each shows in the state it is in when it matters, and the role it must take there.
  struct Expected {
    std::string what;
    Gtk::Widget* widget;
    Gtk::StateFlags state;
    const char* property;
    const char* role;
  };
  std::vector<Expected> table;
  // Checks the rows gathered so far and empties the table. It has to run before the dialog they
  // belong to is closed, since the pointers in them go with it.
  auto expectRoles = [&] {
    for (const auto& row : table) {
      auto context = row.widget->get_style_context();
      context->context_save();
      // Adds the state and takes none away: NORMAL is zero and leaves the widget as it is. A row
      // can thus be checked as focused or hovered without moving the pointer or the keyboard
      // there.
      context->set_state(context->get_state() | row.state);
      expectColour(colourOf(context, row.property), role(dark(), row.role),
                   row.what + ", " + row.property + ", in " + look());
      context->context_restore();
    }
    table.clear();
  };

  const auto time = DateTime::parse("2026-12-12T09:15:00");
  RestoreBackupDialog backups(
      &window,
      {BackupArchive("/b/one.zip", time, BackupSummary("id", "Winter", 3, 1200, std::string(64, 'a'), time),
                     "")},
      true);
  backups.present();
  ASSERT_TRUE(waitFor([&] { return backups.get_mapped(); }));
  // Nobody has chosen a backup here. The dialog does it on opening, and the normal state of this
  // row is therefore already the chosen one.
  auto* chosen = findByAccessibleName<Gtk::ListBox>(backups, "Backups")->get_selected_row();
  ASSERT_NE(chosen, nullptr) << "the first backup is chosen as the dialog opens";
  auto* restore = findByAccessibleName<Gtk::Button>(backups, "Restore");
  table.push_back(
      {"the chosen backup", chosen, Gtk::STATE_FLAG_NORMAL, "background-color", "secondaryContainer"});
  table.push_back({"the chosen backup", chosen, Gtk::STATE_FLAG_NORMAL, "color", "onSecondaryContainer"});
  table.push_back({"Restore", restore, Gtk::STATE_FLAG_NORMAL, "background-color", "primary"});
  expectRoles();
  backups.hide();

  auto page = std::make_shared<Snapshot>();
  page->pageTitle = "Gulls";
  page->takenAt = DateTime::now();
  DeletedPagesDialog deleted(&window, {page});
  deleted.present();
  ASSERT_TRUE(waitFor([&] { return deleted.get_mapped(); }));
  auto* row = findByAccessibleName<Gtk::ListBox>(deleted, "Deleted Pages")->get_row_at_index(0);
  // Both dialogs have a button called "Restore", so each is looked up in its own dialog. This one
  // is outlined on the plain surface; the one in the backup dialog is filled with the primary
  // colour.
  auto* bringBack = findByAccessibleName<Gtk::Button>(deleted, "Restore");
  table.push_back({"a deleted page under the pointer", row, Gtk::STATE_FLAG_SELECTED, "background-color",
                   "secondaryContainer"});
  table.push_back({"a page's Restore", bringBack, Gtk::STATE_FLAG_NORMAL, "color", "primary"});
  table.push_back({"a page's Restore", bringBack, Gtk::STATE_FLAG_NORMAL, "border-top-color", "outline"});
  table.push_back(
      {"a page's Restore", bringBack, Gtk::STATE_FLAG_NORMAL, "background-color", "surfaceContainerLow"});
  expectRoles();
  deleted.hide();

  auto asking = Dialogs::askText(&window, TextDialogOptions("New Chapter", "Chapter Title", "", "Create"));
  auto* named = waitForWindow("New Chapter");
  ASSERT_NE(named, nullptr);
  auto* field = findByAccessibleName<Gtk::Entry>(*named, "Chapter Title");
  ASSERT_NE(field, nullptr);
  // The focus is set on the style and not asked of the window system, which may give the keyboard
  // to another window while the tests run.
  table.push_back(
      {"a field with the keyboard", field, Gtk::STATE_FLAG_FOCUSED, "border-top-color", "primary"});
  table.push_back({"a field", field, Gtk::STATE_FLAG_NORMAL, "background-color", "surfaceContainerHighest"});
  table.push_back({"a field", field, Gtk::STATE_FLAG_NORMAL, "color", "onSurface"});
  expectRoles();
  cancel(*named);
  runUntilDone(std::move(asking));

  auto targets = TargetsDialog::askNovelTargets(&window, 80000, std::nullopt);
  auto* numbers = waitForWindow("Word Targets");
  ASSERT_NE(numbers, nullptr);
  // The first number field will do, as they share one style. It is checked apart from the text
  // field above because GTK styles a spin button by a node name of its own.
  auto* number = findAll<Gtk::SpinButton>(*numbers).front();
  table.push_back(
      {"a number field with the keyboard", number, Gtk::STATE_FLAG_FOCUSED, "border-top-color", "primary"});
  table.push_back(
      {"a number field", number, Gtk::STATE_FLAG_NORMAL, "background-color", "surfaceContainerHighest"});
  expectRoles();
  cancel(*numbers);
  runUntilDone(std::move(targets));

  auto choosing = Dialogs::chooseExport(&window, "Novel", novel.services.preferences);
  auto* chooser = waitForWindow("Export Manuscript");
  ASSERT_NE(chooser, nullptr);
  auto* format = findByAccessibleName<Gtk::ComboBoxText>(*chooser, "Format");
  format->popup();
  auto* popup = gtk_accessible_get_widget(
      GTK_ACCESSIBLE(gtk_combo_box_get_popup_accessible(GTK_COMBO_BOX(format->gobj()))));
  auto* list = shownMenu(*Glib::wrap(GTK_MENU(popup)));
  ASSERT_NE(list, nullptr);
  // The entries are the menu's children. The hovered colours are read from the first one, and the
  // surface behind them from the menu itself.
  auto items = list->get_children();
  ASSERT_FALSE(items.empty());
  table.push_back({"the format under the pointer", items.front(), Gtk::STATE_FLAG_PRELIGHT,
                   "background-color", "secondaryContainer"});
  table.push_back({"the format under the pointer", items.front(), Gtk::STATE_FLAG_PRELIGHT, "color",
                   "onSecondaryContainer"});
  table.push_back(
      {"the list of formats", list, Gtk::STATE_FLAG_NORMAL, "background-color", "surfaceContainer"});
  expectRoles();
  format->popdown();
  cancel(*chooser);
  runUntilDone(std::move(choosing));
}

// Names the two runs by their look, so that a failure reads ".../Dark" or ".../Light" and not by a
// number. False, the first value, is the light look.
INSTANTIATE_TEST_SUITE_P(BothLooks, Look, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
  return info.param ? "Dark" : "Light";
});
