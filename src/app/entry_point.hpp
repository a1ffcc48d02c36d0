// The application library's entry point, as the desktop host calls it (plain C).
#pragma once

#include <gtk/gtk.h>

G_BEGIN_DECLS

// Builds the application's root view and runs the application's entry point with `arguments`
// (NULL-terminated; NULL for none). The view emits "first-frame" (no arguments) once its first
// screen is built, styled and realized, so that a window shown then is never empty.
GtkWidget* plotloom_view_new(const char* const* arguments);

// The colour painted where nothing else has been drawn yet.
void plotloom_view_set_background_color(GtkWidget* view, const GdkRGBA* color);

G_END_DECLS

#ifdef __cplusplus
#include <string>
#include <vector>

namespace Gtk {
class Widget;
}

namespace plotloom {

// The application's entry point: readies the toolkit's C++ binding and returns the root
// widget, PlotloomApp. The arguments are not used.
Gtk::Widget* main(std::vector<std::string> arguments);

}  // namespace plotloom
#endif
