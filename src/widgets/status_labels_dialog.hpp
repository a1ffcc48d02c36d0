// StatusLabelsDialog: edits a novel's status labels: their names, colours and order.
#pragma once

#include "core/task.hpp"
#include "models/page_details.hpp"

#include <gtkmm/window.h>

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace plotloom {

// Modal to `parent`, built afresh on each opening like the dialogs of widgets/dialogs.hpp: a
// flat "Cancel" before a raised "Save"; any other way of closing counts as "Cancel".
class StatusLabelsDialog {
 public:
  // How many pages have each label as their status, by the label's id.
  using PagesByLabel = std::unordered_map<std::string, size_t>;

  // "Status Labels": one row per label, in order: its colour (GTK's colour chooser), its name,
  // "Move Up", "Move Down" and "Remove"; "Add Label" below them. Removing a label that pages
  // have asks first, saying how many; the last label cannot be removed (a novel without labels
  // of its own has the defaults). "Save" does nothing while a name is blank. The labels as
  // saved, in order, names without white space at their ends, or nothing when cancelled.
  static Task<std::optional<std::vector<StatusLabel>>> ask(Gtk::Window* parent, std::vector<StatusLabel> labels,
                                                           PagesByLabel pagesUsing);

  // "#rrggbb" for the colours the chooser gives.
  static std::string hexColour(double red, double green, double blue);
};

}  // namespace plotloom
