// The application's modal dialogs: a text dialog and a confirmation dialog.
#pragma once

#include "core/task.hpp"
#include "services/export_service.hpp"
#include "services/preferences_store.hpp"

#include <gtkmm/window.h>
#include <sigc++/signal.h>

#include <optional>
#include <string>
#include <utility>

namespace plotloom {

// Built through constructors rather than braces: see the note on aggregates in core/task.hpp.
struct TextDialogOptions {
  TextDialogOptions(std::string title, std::string fieldLabel, std::string hint, std::string confirmLabel,
                    std::string initialText = "")
      : title(std::move(title)),
        fieldLabel(std::move(fieldLabel)),
        hint(std::move(hint)),
        confirmLabel(std::move(confirmLabel)),
        initialText(std::move(initialText)) {}

  std::string title;         // "Create New Novel"
  std::string fieldLabel;    // "Novel Title"
  std::string hint;          // "e.g., My Great Novel"
  std::string confirmLabel;  // "Create"
  std::string initialText;   // for renaming
};

struct ConfirmDialogOptions {
  ConfirmDialogOptions(std::string title, std::string message, std::string confirmLabel,
                       bool destructive = true)
      : title(std::move(title)),
        message(std::move(message)),
        confirmLabel(std::move(confirmLabel)),
        destructive(destructive) {}

  std::string title;
  std::string message;
  std::string confirmLabel;  // "Delete"
  bool destructive;
};

// Built afresh on each opening, modal to `parent`: a flat "Cancel" before a raised confirming
// button; any other way of closing (Escape too) counts as "Cancel". Nothing confirms by a key
// pressed without looking: Enter in a text field does not confirm, and a confirmation opens with
// the keyboard on "Cancel", so Enter or Space there cancels.
class Dialogs {
 public:
  // The text as typed (not trimmed), or nothing when cancelled. The confirming button does
  // nothing while the field is empty.
  //
  // The options are copied before the dialog opens, so the caller's may go at once. (They are
  // not taken by value: GCC 12 copied such a by-value aggregate into the coroutine frame
  // bit by bit here, leaving strings that point into the caller's memory.)
  static Task<std::optional<std::string>> askText(Gtk::Window* parent, const TextDialogOptions& options);
  // Whether the user confirmed.
  static Task<bool> confirm(Gtk::Window* parent, const ConfirmDialogOptions& options);

  // Where to export the manuscript and how: a file chooser with the format and the standard
  // manuscript option below it; the name's extension follows the format. It opens with the
  // format and option of the last export, kept in `preferences`, and never larger than the
  // screen. Nothing when cancelled.
  struct ExportChoice {
    ExportChoice(std::string path, ExportOptions options) : path(std::move(path)), options(options) {}
    std::string path;
    ExportOptions options;
  };
  static Task<std::optional<ExportChoice>> chooseExport(Gtk::Window* parent, std::string bookTitle,
                                                        PreferencesStore preferences);

  // A dialog of the application closed (its parent window): the window's screen puts the
  // keyboard back where the writer works. Every dialog tells it, these and the others.
  static sigc::signal<void(Gtk::Window*)>& signalClosed();
  // Hides a dialog and tells signalClosed().
  static void close(Gtk::Window& dialog);
};

}  // namespace plotloom
