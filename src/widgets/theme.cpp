// Theme: the light and dark looks of the dark-red colour scheme, following the desktop.
#include "widgets/theme.hpp"

#include <gio/gio.h>
#include <giomm/resource.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace plotloom {

namespace {

// Builds one style sheet with a light and a dark look from a template and a colour table in the
// resources, and turns windows from one look to the other by swapping a style class. install()
// starts with GTK's own dark-theme setting and then asks the desktop portal asynchronously: the
// proxy arrives first, then its signal is connected and the current value read, and both routes
// end in applyPortalValue() and setDark(). One shared state holds the current look and the windows
// that attach() registered.
constexpr const char* kResources = "/org/plotloom/plotloom/";

struct ThemeState {
  bool installed = false;
  bool dark = false;
  bool portalAnswered = false;  // once the portal has spoken, GTK's own setting is ours to set
  // True only while setGtkPreference() writes the setting, so that the change handler in install()
  // can tell our own write from the desktop's.
  bool settingPreference = false;
  // Not owned: attach() adds a window and its destroy notification takes it out again.
  std::vector<Gtk::Window*> windows;
  // Holding this reference keeps the proxy alive, and with it the signal subscription.
  GDBusProxy* portal = nullptr;
};

ThemeState& state() {
  static ThemeState instance;
  return instance;
}

std::string resourceText(const std::string& name) {
  auto bytes = Gio::Resource::lookup_data_global(kResources + name);
  gsize size = 0;
  const char* data = static_cast<const char*>(bytes->get_data(size));
  return std::string(data, size);
}

void applyClass(Gtk::Window& window, bool dark) {
  auto context = window.get_style_context();
  context->remove_class(dark ? "light" : "dark");
  context->add_class(dark ? "dark" : "light");
}

// Keeps GTK's own widgets (file chooser, menus) in the same brightness.
void setGtkPreference(bool dark) {
  auto settings = Gtk::Settings::get_default();
  if (!settings) return;
  state().settingPreference = true;
  settings->property_gtk_application_prefer_dark_theme() = dark;
  state().settingPreference = false;
}

// The portal's color-scheme: 1 prefers dark, 2 prefers light, 0 has no preference.
void applyPortalValue(GVariant* value) {
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) value = g_variant_get_variant(value);
  if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return;
  state().portalAnswered = true;
  // 0 and 2 both give the light look, and 0 still counts as an answer.
  bool dark = g_variant_get_uint32(value) == 1;
  setGtkPreference(dark);
  Theme::setDark(dark);
}

void onPortalSignal(GDBusProxy*, gchar*, gchar* signal, GVariant* parameters, gpointer) {
  if (g_strcmp0(signal, "SettingChanged") != 0) return;
  const gchar* group = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // "&s" borrows the strings from the parameters, while "v" hands out a reference that has to be
  // released below.
  g_variant_get(parameters, "(&s&sv)", &group, &key, &value);
  if (g_strcmp0(group, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0)
    applyPortalValue(value);
  if (value) g_variant_unref(value);
}

void onPortalRead(GObject* source, GAsyncResult* result, gpointer) {
  GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, nullptr);
  if (!reply) return;  // no portal, or it does not know the key: GTK's own setting rules
  GVariant* value = nullptr;
  // The value may sit in a further variant inside this one, which applyPortalValue() unwraps.
  g_variant_get(reply, "(v)", &value);
  applyPortalValue(value);
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
}

void onPortalProxy(GObject*, GAsyncResult* result, gpointer) {
  GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, nullptr);
  if (!proxy) return;
  state().portal = proxy;
  // Connected before the read, so that a change made in between is not missed.
  g_signal_connect(proxy, "g-signal", G_CALLBACK(onPortalSignal), nullptr);
  g_dbus_proxy_call(proxy, "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                    G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, onPortalRead, nullptr);
}

gboolean onRealize(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  if (auto* widget = g_value_get_object(&values[0]); GTK_IS_WINDOW(widget))
    Theme::attach(*Glib::wrap(GTK_WINDOW(widget)));
  return TRUE;  // stays for the next window
}

}  // namespace

std::string Theme::styleSheet(const std::string& name) {
  const std::string css = resourceText(name);
  const std::string json = resourceText("colour-scheme.json");
  simdjson::dom::parser parser;
  simdjson::dom::object schemes = parser.parse(json).get_object().value();

  std::string out;
  for (const char* scheme : {"light", "dark"}) {
    simdjson::dom::object colours = schemes[scheme].get_object().value();
    // Emits the template with "$SCHEME" and each "$role" replaced; a "$" that names nothing
    // known is kept as it is.
    for (size_t i = 0; i < css.size();) {
      if (css[i] != '$') {
        size_t next = css.find('$', i);
        if (next == std::string::npos) next = css.size();
        out.append(css, i, next - i);
        i = next;
        continue;
      }
      size_t end = i + 1;
      while (end < css.size() && (g_ascii_isalnum(css[end]) || css[end] == '_')) ++end;
      std::string name = css.substr(i + 1, end - i - 1);
      std::string_view colour;
      if (name == "SCHEME")
        out += std::string(".") + scheme;
      else if (colours[name].get(colour) == simdjson::SUCCESS)
        out += colour;
      else
        out.append(css, i, end - i);
      i = end;
    }
  }
  return out;
}

void Theme::install() {
  auto& current = state();
  if (current.installed) return;
  current.installed = true;

  // GTK's own widgets in the scheme under the application's own rules, both over the GTK theme.
  const std::pair<const char*, guint> sheets[] = {{"base.css", GTK_STYLE_PROVIDER_PRIORITY_APPLICATION - 1},
                                                  {"style.css", GTK_STYLE_PROVIDER_PRIORITY_APPLICATION}};
  for (const auto& [name, priority] : sheets) {
    auto provider = Gtk::CssProvider::create();
    provider->signal_parsing_error().connect(
        [name](const Glib::RefPtr<const Gtk::CssSection>& section, const Glib::Error& error) {
          std::fprintf(stderr, "Style sheet %s line %u: %s\n", name, section->get_start_line() + 1,
                       error.what().c_str());
        });
    provider->load_from_data(styleSheet(name));
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), provider, priority);
  }
  // The icons the icon theme lacks, as a fallback behind it.
  Gtk::IconTheme::get_default()->add_resource_path(std::string(kResources) + "icons");
  // Every window of the process takes the look as it is realized: GTK's own too (menus, the
  // file chooser, tooltips), which the GTK theme alone would paint.
  g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, onRealize, nullptr, nullptr);

  // Until the portal answers (or where there is none), GTK's own dark-theme setting decides.
  auto settings = Gtk::Settings::get_default();
  current.dark = settings && settings->property_gtk_application_prefer_dark_theme().get_value();
  if (settings) {
    settings->property_gtk_application_prefer_dark_theme().signal_changed().connect([] {
      if (state().settingPreference || state().portalAnswered) return;
      setDark(Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme().get_value());
    });
  }
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr,
                           "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                           "org.freedesktop.portal.Settings", nullptr, onPortalProxy, nullptr);
}

bool Theme::isDark() {
  return state().dark;
}

void Theme::setDark(bool dark) {
  state().dark = dark;
  for (auto* window : state().windows) applyClass(*window, dark);
}

void Theme::attach(Gtk::Window& window) {
  if (std::find(state().windows.begin(), state().windows.end(), &window) != state().windows.end()) return;
  window.get_style_context()->add_class("plotloom-window");
  applyClass(window, state().dark);
  state().windows.push_back(&window);
  window.add_destroy_notify_callback(&window, [](void* data) -> void* {
    std::erase(state().windows, static_cast<Gtk::Window*>(data));
    return nullptr;
  });
}

}  // namespace plotloom
