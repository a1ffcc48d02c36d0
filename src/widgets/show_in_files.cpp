// ShowInFiles: a file shown in the desktop's file manager.
#include "widgets/show_in_files.hpp"

#include "core/gio.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdio>

namespace plotloom {

namespace {

// The folder that holds `path` in whatever opens folders.
void openFolderOf(const std::string& path, GtkWindow* window) {
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  GObjectPtr<GFile> folder(g_file_get_parent(file.get()));
  if (!folder) return;
  gchar* uri = g_file_get_uri(folder.get());
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(window, uri, GDK_CURRENT_TIME, &error)) {
    std::fprintf(stderr, "Could not show \"%s\": %s\n", path.c_str(), error ? error->message : "");
    if (error) g_error_free(error);
  }
  g_free(uri);
}

}  // namespace

Task<void> ShowInFiles::show(std::string path, Gtk::Window* parent) {
  // Held across the waits: the window may close meanwhile.
  GObjectPtr<GtkWindow> window(parent ? GTK_WINDOW(g_object_ref(parent->gobj())) : nullptr);
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  const std::string fileUri = uri ? uri : "";
  g_free(uri);
  auto connecting = co_await gioCall([](GAsyncReadyCallback callback, gpointer data) {
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, callback, data);
  });
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_finish(connecting.get(), &error));
  if (bus && !fileUri.empty()) {
    auto result = co_await gioCall([&](GAsyncReadyCallback callback, gpointer data) {
      const gchar* uris[] = {fileUri.c_str(), nullptr};
      g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                             "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, callback, data);
    });
    if (GVariant* reply = g_dbus_connection_call_finish(bus.get(), result.get(), &error)) {
      g_variant_unref(reply);
      co_return;
    }
  }
  // No session bus, or no file manager answers on it.
  if (error) g_error_free(error);
  openFolderOf(path, window.get());
}

}  // namespace plotloom
