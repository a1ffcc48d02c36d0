// plotloom: the desktop host. Opens the window and puts the application's root view into it.
#include "app/entry_point.hpp"
#include "core/application_id.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace {

struct MyApplication {
  GtkApplication parent_instance;
  char** entryPointArguments;  // the command line without the program name; owned
};

struct MyApplicationClass {
  GtkApplicationClass parent_class;
};

GType myApplicationGetType();
#define MY_APPLICATION(object) (G_TYPE_CHECK_INSTANCE_CAST((object), myApplicationGetType(), MyApplication))

gpointer gParentClass = nullptr;

void onFirstFrame(MyApplication*, GtkWidget* view) {
  gtk_widget_show(gtk_widget_get_toplevel(view));
}

// A header bar everywhere except on X11 under a window manager other than GNOME Shell, which
// draws its own title bar.
bool useHeaderBar(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_window_get_screen(window);
  if (GDK_IS_X11_SCREEN(screen)) {
    const gchar* manager = gdk_x11_screen_get_window_manager_name(screen);
    if (g_strcmp0(manager, "GNOME Shell") != 0) return false;
  }
#endif
  return true;
}

void myApplicationActivate(GApplication* application) {
  auto* self = MY_APPLICATION(application);
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));

  if (useHeaderBar(window)) {
    GtkHeaderBar* headerBar = GTK_HEADER_BAR(gtk_header_bar_new());
    gtk_widget_show(GTK_WIDGET(headerBar));
    gtk_header_bar_set_title(headerBar, "plotloom");
    gtk_header_bar_set_show_close_button(headerBar, TRUE);
    gtk_window_set_titlebar(window, GTK_WIDGET(headerBar));
  } else {
    gtk_window_set_title(window, "plotloom");
  }
  // 1280 x 720, or less on a smaller screen: the window never starts larger than the room it has.
  int width = 1280, height = 720;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) {
    GdkRectangle room;
    gdk_monitor_get_workarea(monitor, &room);
    width = std::min(width, room.width);
    height = std::min(height, room.height);
  }
  gtk_window_set_default_size(window, width, height);

  GtkWidget* view = plotloom_view_new(self->entryPointArguments);
  GdkRGBA background;
  gdk_rgba_parse(&background, "#000000");
  plotloom_view_set_background_color(view, &background);
  gtk_widget_show(view);
  gtk_container_add(GTK_CONTAINER(window), view);

  // The window appears only once the application has its first screen ready, never empty.
  g_signal_connect_data(view, "first-frame", G_CALLBACK(onFirstFrame), application, nullptr,
                        G_CONNECT_SWAPPED);
  gtk_widget_realize(view);
  gtk_widget_grab_focus(view);
}

gboolean myApplicationLocalCommandLine(GApplication* application, gchar*** arguments, int* exitStatus) {
  auto* self = MY_APPLICATION(application);
  // The program name is not an argument of the application. A vector without even a program
  // name holds no arguments: what follows its end is the environment.
  gchar** vector = *arguments;
  self->entryPointArguments = g_strdupv(vector && vector[0] ? vector + 1 : vector);

  GError* error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    g_warning("Failed to register: %s", error->message);
    g_clear_error(&error);
    *exitStatus = 1;
    return TRUE;
  }
  g_application_activate(application);
  *exitStatus = 0;
  return TRUE;
}

void myApplicationStartup(GApplication* application) {
  G_APPLICATION_CLASS(gParentClass)->startup(application);
}

void myApplicationShutdown(GApplication* application) {
  G_APPLICATION_CLASS(gParentClass)->shutdown(application);
}

void myApplicationDispose(GObject* object) {
  auto* self = MY_APPLICATION(object);
  g_clear_pointer(&self->entryPointArguments, g_strfreev);
  G_OBJECT_CLASS(gParentClass)->dispose(object);
}

void myApplicationClassInit(gpointer klass, gpointer) {
  gParentClass = g_type_class_peek_parent(klass);
  G_OBJECT_CLASS(klass)->dispose = myApplicationDispose;
  auto* applicationClass = G_APPLICATION_CLASS(klass);
  applicationClass->startup = myApplicationStartup;
  applicationClass->activate = myApplicationActivate;
  applicationClass->local_command_line = myApplicationLocalCommandLine;
  applicationClass->shutdown = myApplicationShutdown;
}

void myApplicationInit(GTypeInstance*, gpointer) {}

GType myApplicationGetType() {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    GType registered = g_type_register_static_simple(
        gtk_application_get_type(), g_intern_static_string("MyApplication"), sizeof(MyApplicationClass),
        myApplicationClassInit, sizeof(MyApplication), myApplicationInit, GTypeFlags(0));
    g_once_init_leave(&type, registered);
  }
  return type;
}

}  // namespace

int main(int argc, char** argv) {
  g_set_prgname(plotloom::kApplicationId);
  auto* application = static_cast<GApplication*>(g_object_new(myApplicationGetType(), "application-id",
                                                              plotloom::kApplicationId, "flags",
                                                              G_APPLICATION_NON_UNIQUE, nullptr));
  int status = g_application_run(application, argc, argv);
  g_object_unref(application);
  return status;
}
