// SpellChecking: the application's one spell checker and the page views it marks.
#include "widgets/spell_checking.hpp"

#include "core/gio.hpp"

#include <gspell/gspell.h>

#include <mutex>

namespace plotloom {

namespace {

// The checker's suggestions for the word under the pointer come at the top of the page's context
// menu, one click away rather than in a submenu, and its "Add" says where the word goes.
void liftSpellingSuggestions(GtkTextView*, GtkWidget* popup, gpointer) {
  if (!GTK_IS_MENU(popup)) return;
  GList* items = gtk_container_get_children(GTK_CONTAINER(popup));
  int position = 0;
  for (GList* item = items; item; item = item->next, ++position) {
    GtkWidget* submenu = GTK_IS_MENU_ITEM(item->data) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(item->data)) : nullptr;
    if (!submenu) continue;
    GList* entries = gtk_container_get_children(GTK_CONTAINER(submenu));
    bool spelling = false;
    for (GList* entry = entries; entry; entry = entry->next)
      if (GTK_IS_MENU_ITEM(entry->data) && g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(entry->data)), "_Add") == 0)
        spelling = true;
    if (spelling) {
      int at = position;
      for (GList* entry = entries; entry; entry = entry->next) {
        GtkWidget* moved = GTK_WIDGET(g_object_ref(entry->data));
        gtk_container_remove(GTK_CONTAINER(submenu), moved);
        if (GTK_IS_MENU_ITEM(moved) && g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(moved)), "_Add") == 0)
          gtk_menu_item_set_label(GTK_MENU_ITEM(moved), "_Add to Dictionary");
        gtk_menu_shell_insert(GTK_MENU_SHELL(popup), moved, at++);
        g_object_unref(moved);
      }
      gtk_widget_destroy(GTK_WIDGET(item->data));
    }
    g_list_free(entries);
    if (spelling) break;
  }
  g_list_free(items);
}

// The dictionary of the writer's own language, as the desktop names it now (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG): the first of their languages one is installed for, a language alone taking
// its first country ("de" → "de_DE"). The library's own default is worked out once per process.
const GspellLanguage* writersLanguage() {
  for (const gchar* const* name = g_get_language_names(); *name; ++name) {
    std::string code = *name;
    code = code.substr(0, code.find_first_of(".@"));
    if (code.empty() || code == "C" || code == "POSIX") continue;
    if (const GspellLanguage* language = gspell_language_lookup(code.c_str())) return language;
    if (code.find('_') != std::string::npos) continue;
    for (const GList* item = gspell_language_get_available(); item; item = item->next) {
      auto* language = static_cast<const GspellLanguage*>(item->data);
      if (std::string(gspell_language_get_code(language)).rfind(code + "_", 0) == 0) return language;
    }
  }
  return gspell_language_get_default();
}

// Made once, on whichever thread asks first (loadAhead's worker, or the main thread, which then
// waits for a worker already at it). The library's lists of languages are first read here too,
// so that no thread reads them while another makes them.
GspellChecker* checker() {
  static std::once_flag once;
  static GspellChecker* shared = nullptr;
  std::call_once(once, [] {
    gspell_language_get_available();
    shared = gspell_checker_new(nullptr);
  });
  return shared;
}

}  // namespace

Task<void> SpellChecking::loadAhead() {
  co_await onWorkerThread<bool>([] { return checker() != nullptr; });
}

std::vector<SpellChecking::Language> SpellChecking::available() {
  checker();
  std::vector<Language> languages;
  for (const GList* item = gspell_language_get_available(); item; item = item->next) {
    auto* language = static_cast<const GspellLanguage*>(item->data);
    languages.push_back({gspell_language_get_code(language), gspell_language_get_name(language)});
  }
  return languages;
}

void SpellChecking::setLanguage(const std::string& code) {
  GspellChecker* shared = checker();
  const GspellLanguage* language = code.empty() ? nullptr : gspell_language_lookup(code.c_str());
  // None chosen yet: the writer's own.
  if (!language) language = writersLanguage();
  if (gspell_checker_get_language(shared) != language) gspell_checker_set_language(shared, language);
}

std::string SpellChecking::language() {
  const GspellLanguage* language = gspell_checker_get_language(checker());
  return language ? gspell_language_get_code(language) : "";
}

void SpellChecking::attach(Gtk::TextView& view) {
  prepare(view.get_buffer());
  GspellTextView* spelling = gspell_text_view_get_from_gtk_text_view(view.gobj());
  gspell_text_view_set_inline_spell_checking(spelling, true);
  g_signal_connect_after(view.gobj(), "populate-popup", G_CALLBACK(liftSpellingSuggestions), nullptr);
}

void SpellChecking::setEnabled(Gtk::TextView& view, bool enabled) {
  GspellTextView* spelling = gspell_text_view_get_from_gtk_text_view(view.gobj());
  if (gspell_text_view_get_inline_spell_checking(spelling) != static_cast<gboolean>(enabled))
    gspell_text_view_set_inline_spell_checking(spelling, enabled);
}

void SpellChecking::prepare(const Glib::RefPtr<Gtk::TextBuffer>& buffer) {
  GspellTextBuffer* spelling = gspell_text_buffer_get_from_gtk_text_buffer(buffer->gobj());
  if (gspell_text_buffer_get_spell_checker(spelling) != checker())
    gspell_text_buffer_set_spell_checker(spelling, checker());
}

bool SpellChecking::isMarked(const Gtk::TextIter& at) {
  // The checker's tag is the one without a name that underlines in a colour of its own; every
  // format of the page has a name.
  for (const auto& tag : at.get_tags())
    if (tag->property_name().get_value().empty() && tag->property_underline_set() &&
        tag->property_underline_rgba_set())
      return true;
  return false;
}

}  // namespace plotloom
