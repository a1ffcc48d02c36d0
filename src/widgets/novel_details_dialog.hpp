// NovelDetailsDialog: asks for the novel's title, its author and the contact lines of a title page.
#pragma once

#include "core/task.hpp"
#include "models/novel_details.hpp"

#include <gtkmm/window.h>

#include <optional>
#include <string>
#include <utility>

namespace plotloom {

// Modal to `parent`, built afresh on each opening like the dialogs of widgets/dialogs.hpp: a
// flat "Cancel" before a raised "Save"; any other way of closing counts as "Cancel", and Enter in
// a field does not confirm. "Save" does nothing while the title is blank.
class NovelDetailsDialog {
 public:
  // With a constructor rather than braces: see the note on aggregates in core/task.hpp.
  struct Answer {
    Answer(std::string title, NovelDetails details) : title(std::move(title)), details(std::move(details)) {}
    std::string title;
    NovelDetails details;
  };

  // "Novel Details": the fields "Title", "Author" and "Contact" (several lines), shown with the
  // current ones. What the writer chose, without white space at the ends of each field, or
  // nothing when cancelled.
  static Task<std::optional<Answer>> ask(Gtk::Window* parent, std::string title, NovelDetails details);
};

}  // namespace plotloom
