// Shortcuts: the keyboard shortcuts of the window's commands, in one table.
#include "widgets/shortcuts.hpp"

#include <gtk/gtk.h>

#include <algorithm>

namespace plotloom {

// Built on the first call and kept for the life of the process, so references into it stay valid.
// Order carries meaning: actionsFor stops at the first row that matches, labelFor shows a row's
// first accelerator, and showWindow starts a new group whenever the section changes, so rows of
// one section must stay together.
const std::vector<Shortcuts::Entry>& Shortcuts::all() {
  static const std::vector<Entry> kTable = {
      {"editor.undo", {"<Control>z"}, "Undo", "Editing"},
      {"editor.redo", {"<Control><Shift>z", "<Control>y"}, "Redo", "Editing"},
      {"editor.bold", {"<Control>b"}, "Bold", "Editing"},
      {"editor.italic", {"<Control>i"}, "Italic", "Editing"},
      {"editor.underline", {"<Control>u"}, "Underline", "Editing"},
      {"editor.find", {"<Control>f"}, "Find in the page", "Editing"},
      {"editor.suggest", {"<Control>space"}, "Suggest a word at the caret", "Editing"},
      {"editor.add-comment", {"<Control><Alt>m"}, "Add a comment on the selected words", "Editing"},
      {"novel.new-chapter", {"<Control><Shift>n"}, "New chapter", "Novel"},
      {"novel.new-page", {"<Control>n"}, "New page", "Novel"},
      {"novel.previous-page", {"<Control>Page_Up"}, "Previous page", "Novel"},
      {"novel.next-page", {"<Control>Page_Down"}, "Next page", "Novel"},
      {"novel.search-novel", {"<Control><Shift>f"}, "Search the novel", "Novel"},
      {"novel.take-snapshot", {"<Control><Shift>s"}, "Take a snapshot of the page", "Novel"},
      {"novel.close", {"<Control>w"}, "Close the novel", "Novel"},
      {"novel.focus-mode", {"F11"}, "Focus mode", "Novel"},
      {"novel.toggle-panels", {"F9"}, "Show or hide the side panels", "Novel"},
      {"novel.story-notes", {"<Control><Shift>i"}, "Show or hide the story notes", "Novel"},
      {"novel.open-beside", {"<Control><Shift>b"}, "Open the page beside, or close the page beside", "Novel"},
      {"novel.view::write", {"<Control>1"}, "Write: the page", "Views"},
      {"novel.view::outline", {"<Control>2"}, "Outline", "Views"},
      {"novel.view::corkboard", {"<Control>3"}, "Corkboard", "Views"},
      {"novel.view::timeline", {"<Control>4"}, "Timeline", "Views"},
      {"novel.settings", {"<Control>comma"}, "Settings", "Application", {"welcome.settings"}},
      // On the welcome screen the novel opens in its window; from a novel, in a new window.
      {"welcome.open", {"<Control>o"}, "Open a novel", "Application", {"win.open"}},
      {"win.quit", {"<Control>q"}, "Quit", "Application"},
      {"win.show-help-overlay", {"<Control>question"}, "Keyboard shortcuts", "Application"},
  };
  return kTable;
}

std::vector<std::string> Shortcuts::actionsFor(const GdkEventKey* event) {
  // Keeps only the modifiers that count in shortcuts; with Caps Lock or Num Lock left in, the
  // comparison below would fail.
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  // Shift or Caps Lock turns the key value into a capital, so both sides are compared in lower
  // case. Ctrl+Shift+Z arrives as "Z" and becomes "z"; the Shift bit then tells redo from undo.
  const guint pressed = gdk_keyval_to_lower(event->keyval);
  for (const auto& entry : all()) {
    for (const char* accelerator : entry.accelerators) {
      guint key = 0;
      GdkModifierType wanted;
      gtk_accelerator_parse(accelerator, &key, &wanted);
      // The parser sets the key to 0 when it cannot read an accelerator, and such a one is passed
      // over.
      if (key == 0 || gdk_keyval_to_lower(key) != pressed) continue;
      // A symbol typed with Shift ("?") names the key it gives, not the Shift it took.
      const bool letter = gdk_keyval_to_upper(key) != gdk_keyval_to_lower(key);
      // For a key without upper and lower case, Shift is dropped on both sides: "?" pressed as
      // Ctrl+Shift still equals "<Control>question". A letter keeps it, so Ctrl+N and Ctrl+Shift+N
      // stay apart. It follows that F9 also answers to Shift+F9, and two rows cannot differ by
      // Shift alone on such a key.
      const guint shift = letter ? 0 : GDK_SHIFT_MASK;
      if ((modifiers & ~shift) != (static_cast<guint>(wanted) & ~shift)) continue;
      std::vector<std::string> commands{entry.action};
      commands.insert(commands.end(), entry.elsewhere.begin(), entry.elsewhere.end());
      return commands;
    }
  }
  return {};
}

std::string Shortcuts::labelFor(const std::string& action) {
  for (const auto& entry : all()) {
    if (action != entry.action &&
        std::find(entry.elsewhere.begin(), entry.elsewhere.end(), action) == entry.elsewhere.end())
      continue;
    guint key = 0;
    GdkModifierType modifiers;
    // Each row needs at least one accelerator, since front() of an empty list is undefined. For
    // "editor.redo" this takes Ctrl+Shift+Z and leaves out Ctrl+Y.
    gtk_accelerator_parse(entry.accelerators.front(), &key, &modifiers);
    gchar* label = gtk_accelerator_get_label(key, modifiers);
    // GTK hands over a newly allocated string, so it is copied before being freed.
    std::string text(label);
    g_free(label);
    return text;
  }
  return "";
}

std::string Shortcuts::withShortcut(const std::string& text, const std::string& action) {
  const std::string label = labelFor(action);
  // An action that is not in the table leaves the text as it was, without empty brackets.
  return label.empty() ? text : text + " (" + label + ")";
}

// Builds a window holding one section, which holds a group for each run of rows with the same
// section name, which holds a line for each row. The inner widgets are created visible because
// showing the window does not show its children.
void Shortcuts::showWindow(Gtk::Window* parent) {
  GtkWidget* window = GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_WINDOW, "modal", TRUE, "title", "Keyboard Shortcuts", nullptr));
  GtkWidget* section =
      GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_SECTION, "section-name", "shortcuts", "visible", TRUE, nullptr));
  std::string current;
  GtkWidget* group = nullptr;
  for (const auto& entry : all()) {
    // The null test opens the first group; after that a change of section name opens the next,
    // which gives Editing, Novel, Views and Application in table order.
    if (!group || current != entry.section) {
      current = entry.section;
      group = GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_GROUP, "title", entry.section, "visible", TRUE, nullptr));
      gtk_container_add(GTK_CONTAINER(section), group);
    }
    // The shortcut widget takes alternatives as one string parted by spaces, so redo becomes
    // "<Control><Shift>z <Control>y" and shows both.
    std::string accelerators;
    for (const char* accelerator : entry.accelerators) {
      if (!accelerators.empty()) accelerators += ' ';
      accelerators += accelerator;
    }
    GtkWidget* shortcut = GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_SHORTCUT, "title", entry.title, "accelerator",
                                                  accelerators.c_str(), "visible", TRUE, nullptr));
    gtk_container_add(GTK_CONTAINER(group), shortcut);
  }
  gtk_container_add(GTK_CONTAINER(window), section);
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(window), parent->gobj());
  // Closing it (Escape, its close button) destroys it, as for any window: a new one is made
  // the next time.
  gtk_widget_show(window);
}

}  // namespace plotloom
