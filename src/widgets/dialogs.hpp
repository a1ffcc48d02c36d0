// The application's modal dialogs: a text dialog and a confirmation dialog.
#pragma once

#include "core/task.hpp"

#include <gtkmm/window.h>

#include <optional>
#include <string>

namespace plotloom {

struct TextDialogOptions {
  std::string title;         // "Create New Novel"
  std::string fieldLabel;    // "Novel Title"
  std::string hint;          // "e.g., My Great Novel"
  std::string confirmLabel;  // "Create"
  std::string initialText;   // for renaming
};

struct ConfirmDialogOptions {
  std::string title;
  std::string message;
  std::string confirmLabel;  // "Delete"
  bool destructive = true;
};

// Built afresh on each opening, modal to `parent`: a flat "Cancel" before a raised confirming
// button; any other way of closing counts as "Cancel".
class Dialogs {
 public:
  // The text as typed (not trimmed), or nothing when cancelled. The confirming button does
  // nothing while the field is empty.
  static Task<std::optional<std::string>> askText(Gtk::Window* parent, TextDialogOptions options);
  // Whether the user confirmed.
  static Task<bool> confirm(Gtk::Window* parent, ConfirmDialogOptions options);
};

}  // namespace plotloom
