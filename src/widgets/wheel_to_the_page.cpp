// The wheel over a scrolled page of controls scrolls the page, not the controls it passes.
#include "widgets/wheel_to_the_page.hpp"

#include <gtk/gtk.h>

namespace plotloom {

namespace {

gboolean wheelToThePageUnlessFocused(GtkWidget* control, GdkEvent*, gpointer) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(control);
  GtkWidget* focus = GTK_IS_WINDOW(toplevel) ? gtk_window_get_focus(GTK_WINDOW(toplevel)) : nullptr;
  if (focus && (focus == control || gtk_widget_is_ancestor(focus, control))) return FALSE;
  g_signal_stop_emission_by_name(control, "scroll-event");
  return FALSE;  // not handled: the event goes on up to the scrolled window
}

void leaveTheWheelBelow(GtkWidget* widget, gpointer = nullptr) {
  if (GTK_IS_RANGE(widget) || GTK_IS_SPIN_BUTTON(widget) || GTK_IS_COMBO_BOX(widget))
    g_signal_connect(widget, "scroll-event", G_CALLBACK(wheelToThePageUnlessFocused), nullptr);
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), leaveTheWheelBelow, nullptr);
}

}  // namespace

void leaveTheWheelToThePage(Gtk::Widget& page) {
  leaveTheWheelBelow(GTK_WIDGET(page.gobj()));
}

}  // namespace plotloom
