// The application library's entry point, as the desktop host calls it (plain C).
#include "app/entry_point.hpp"

#include "app/plotloom_app.hpp"
#include "core/log.hpp"
#include "services/services.hpp"
#include "widgets/theme.hpp"

#include <gtkmm/main.h>
#include <gtkmm/window.h>

namespace {

// PlotloomView: the root view the host puts into its window. It paints its background colour
// under the application and says "first-frame" when the first screen is ready.
struct PlotloomView {
  GtkBin parent;
  GdkRGBA background;
  guint firstFrameSource;
  gboolean firstFrameSent;
};

struct PlotloomViewClass {
  GtkBinClass parent;
};

guint gFirstFrameSignal = 0;

GType plotloom_view_get_type();
G_DEFINE_TYPE(PlotloomView, plotloom_view, GTK_TYPE_BIN)

#define PLOTLOOM_VIEW(object) (G_TYPE_CHECK_INSTANCE_CAST((object), plotloom_view_get_type(), PlotloomView))

gboolean sendFirstFrame(gpointer data) {
  auto* view = PLOTLOOM_VIEW(data);
  view->firstFrameSource = 0;
  if (!view->firstFrameSent) {
    view->firstFrameSent = TRUE;
    g_signal_emit(view, gFirstFrameSignal, 0);
  }
  return G_SOURCE_REMOVE;
}

void plotloomViewRealize(GtkWidget* widget) {
  GTK_WIDGET_CLASS(plotloom_view_parent_class)->realize(widget);
  auto* view = PLOTLOOM_VIEW(widget);
  // The application's look goes on the window the view lives in.
  if (GtkWidget* toplevel = gtk_widget_get_toplevel(widget); GTK_IS_WINDOW(toplevel))
    plotloom::Theme::attach(*Glib::wrap(GTK_WINDOW(toplevel)));
  // GTK paints only what is on screen, so "first frame" means: the first screen is built,
  // styled and realized, and the window's first paint will show it whole.
  if (!view->firstFrameSent && !view->firstFrameSource)
    view->firstFrameSource =
        g_idle_add_full(G_PRIORITY_DEFAULT, sendFirstFrame, g_object_ref(view), g_object_unref);
}

gboolean plotloomViewDraw(GtkWidget* widget, cairo_t* cr) {
  auto* view = PLOTLOOM_VIEW(widget);
  gdk_cairo_set_source_rgba(cr, &view->background);
  cairo_paint(cr);
  return GTK_WIDGET_CLASS(plotloom_view_parent_class)->draw(widget, cr);
}

// The view holds the keyboard focus when the window appears; moving the focus (Tab) goes into
// the application, which a focusable container would otherwise keep to itself.
gboolean plotloomViewFocus(GtkWidget* widget, GtkDirectionType direction) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  return child && gtk_widget_child_focus(child, direction);
}

void plotloom_view_class_init(PlotloomViewClass* klass) {
  auto* widgetClass = GTK_WIDGET_CLASS(klass);
  widgetClass->focus = plotloomViewFocus;
  widgetClass->realize = plotloomViewRealize;
  widgetClass->draw = plotloomViewDraw;
  gFirstFrameSignal = g_signal_new("first-frame", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr,
                                   nullptr, nullptr, G_TYPE_NONE, 0);
}

void plotloom_view_init(PlotloomView* view) {
  gdk_rgba_parse(&view->background, "#000000");
  gtk_widget_set_can_focus(GTK_WIDGET(view), TRUE);
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(view)), "Plotloom");
}

std::string describeArguments(const std::vector<std::string>& arguments) {
  std::string text = "[";
  for (size_t i = 0; i < arguments.size(); ++i) text += (i ? ", " : "") + arguments[i];
  return text + "]";
}

}  // namespace

namespace plotloom {

Gtk::Widget* main(std::vector<std::string> arguments) {
  Gtk::Main::init_gtkmm_internals();
  g_set_application_name(PlotloomApp::kTitle);
  logDiagnostic("[App] Entry point arguments: " + describeArguments(arguments));
  // Every window of the process shares the stores and the completion client: settings saved in
  // one are in force in the others.
  static const Services services;
  return Gtk::manage(new PlotloomApp(services));
}

}  // namespace plotloom

extern "C" GtkWidget* plotloom_view_new(const char* const* arguments) {
  plotloom::routeDiagnosticLogToStandardError();
  std::vector<std::string> list;
  for (auto* argument = arguments; argument && *argument; ++argument) list.emplace_back(*argument);
  auto* view = GTK_WIDGET(g_object_new(plotloom_view_get_type(), nullptr));
  Gtk::Widget* root = plotloom::main(std::move(list));
  root->show();
  gtk_container_add(GTK_CONTAINER(view), GTK_WIDGET(root->gobj()));
  return view;
}

extern "C" void plotloom_view_set_background_color(GtkWidget* view, const GdkRGBA* color) {
  PLOTLOOM_VIEW(view)->background = *color;
  gtk_widget_queue_draw(view);
}
