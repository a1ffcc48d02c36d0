// ImportChooser: the desktop's file chooser for a book to import.
#pragma once

#include "core/task.hpp"

#include <gtkmm/window.h>

#include <functional>
#include <optional>
#include <string>

namespace plotloom {

// A file of one of the formats read (DOCX, ODT, Markdown, text, HTML, EPUB), or a Scrivener
// project. GTK 3's chooser opens a folder rather than choosing it, so a project is chosen by the
// ".scrivx" file inside its ".scriv" folder, which stands for the folder.
class ImportChooser {
 public:
  // The chooser, or a test's own in its place: the path chosen, nothing when cancelled.
  using Choose = std::function<Task<std::optional<std::string>>(Gtk::Window* parent, std::string title)>;

  static Task<std::optional<std::string>> choose(Gtk::Window* parent, std::string title);
  // What to import for the path chosen: the ".scriv" folder for the ".scrivx" in it, else the
  // path itself.
  static std::string importPathOf(const std::string& chosen);
};

}  // namespace plotloom
