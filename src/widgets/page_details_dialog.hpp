// PageDetailsDialog: asks for what a writer plans for a page: its synopsis, status, point of
// view and story time.
#pragma once

#include "core/task.hpp"
#include "models/page_details.hpp"
#include "models/story_note.hpp"

#include <gtkmm/window.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plotloom {

// Modal to `parent`, built afresh on each opening like the dialogs of widgets/dialogs.hpp: a
// flat "Cancel" before a raised "Save"; any other way of closing counts as "Cancel", and Enter in
// a field does not confirm.
class PageDetailsDialog {
 public:
  // Opens the labels editor over `over` and, when the writer saved there, gives the novel's new
  // labels (already in effect) to refill "Status" with.
  using EditLabels = std::function<Task<std::optional<std::vector<StatusLabel>>>(Gtk::Window* over)>;

  // "Page Details" for the page titled `pageTitle`: "Synopsis" (a few lines), "Status" (one of
  // `labels`, or "None"), "Point of View" (one of the characters of `notes`, or "None") and
  // "Story Time" (what StoryTime::parse reads, or blank for none; "Save" does nothing while it
  // reads nothing). An id the page names that is not among the labels or characters shows as no
  // choice and is kept unless the writer chooses another (or, for a status, edits the labels and
  // it is not among them either). "Edit Labels…" is there when `editLabels` is given. The details chosen, the synopsis without white space at its ends, or nothing when
  // cancelled.
  static Task<std::optional<PageDetails>> ask(Gtk::Window* parent, std::string pageTitle, const PageDetails& details,
                                              std::vector<StatusLabel> labels, StoryNotes notes,
                                              EditLabels editLabels = nullptr);
};

}  // namespace plotloom
