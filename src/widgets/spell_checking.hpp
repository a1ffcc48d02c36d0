// SpellChecking: the application's one spell checker and the page views it marks.
#pragma once

#include "core/task.hpp"

#include <gtkmm/textbuffer.h>
#include <gtkmm/textview.h>

#include <string>
#include <vector>

namespace plotloom {

// One checker for the whole process, so every window checks in the language the writer chose
// and a word added to the dictionary is known everywhere at once.
class SpellChecking {
 public:
  struct Language {
    std::string code;  // "en_US"
    std::string name;  // "English (United States)"
  };
  // Reads the dictionary on a worker thread, so that the first page shown finds it there rather
  // than reading it on the main thread (tens of milliseconds); done once it is read. Whatever
  // asks for the checker meanwhile waits for it.
  static Task<void> loadAhead();

  // The installed dictionaries, by name.
  static std::vector<Language> available();

  // "" or a code with no dictionary: the dictionary of the writer's locale, or the first one
  // installed.
  static void setLanguage(const std::string& code);
  // The code of the language in force; empty when no dictionary is installed.
  static std::string language();

  // Marks misspelt words in whatever buffer `view` shows (see prepare) as they are typed, with
  // suggestions and "Add to dictionary" in its context menu.
  static void attach(Gtk::TextView& view);
  static void setEnabled(Gtk::TextView& view, bool enabled);
  // Gives `buffer` the checker; a view marks only a buffer that has it.
  static void prepare(const Glib::RefPtr<Gtk::TextBuffer>& buffer);

  // Whether the character at `at` is marked as misspelt.
  static bool isMarked(const Gtk::TextIter& at);
};

}  // namespace plotloom
