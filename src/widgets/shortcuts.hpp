// Shortcuts: the keyboard shortcuts of the window's commands, in one table.
#pragma once

#include <gtkmm/window.h>

#include <string>
#include <vector>

namespace plotloom {

// Every shortcut names a command by its prefixed name: "editor.bold" of the page's editor,
// "novel.new-page" of the open novel's screen, "win.quit" of the window. The table is the one
// source for the keys the window answers, the tooltips that show them and the shortcuts window.
class Shortcuts {
 public:
  struct Entry {
    const char* action;                     // "editor.bold": the editor's command bold; with a
                                            // target, "novel.view::outline"
    std::vector<const char*> accelerators;  // GTK's form: "<Control>b"
    const char* title;                      // as the shortcuts window lists it
    const char* section;                    // its group there
    // The same command on screens that lack the first: "welcome.settings" for "novel.settings".
    std::vector<const char*> elsewhere = {};
  };

  static const std::vector<Entry>& all();

  // The commands `event` asks for, in the order to try them (the first the window has answers);
  // none when it is no shortcut.
  static std::vector<std::string> actionsFor(const GdkEventKey* event);
  // The first accelerator of `action` (any of an entry's commands) as the desktop writes it
  // ("Ctrl+B"), or "".
  static std::string labelFor(const std::string& action);
  // `text` with the action's shortcut after it, for a tooltip: "Bold (Ctrl+B)".
  static std::string withShortcut(const std::string& text, const std::string& action);

  // The shortcuts window (GtkShortcutsWindow) listing the table, over `parent`.
  static void showWindow(Gtk::Window* parent);
};

}  // namespace plotloom
