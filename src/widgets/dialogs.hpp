// The application's modal dialogs: a text dialog, a confirmation and a three-way choice.
#pragma once

#include "core/task.hpp"
#include "models/export_preset.hpp"
#include "services/export_service.hpp"
#include "services/preferences_store.hpp"

#include <gtkmm/dialog.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/window.h>
#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// A question with two answers besides "Cancel": one that keeps ("Save") and one that throws
// away ("Discard").
struct ChoiceDialogOptions {
  ChoiceDialogOptions(std::string title, std::string message, std::string keepLabel, std::string dropLabel)
      : title(std::move(title)),
        message(std::move(message)),
        keepLabel(std::move(keepLabel)),
        dropLabel(std::move(dropLabel)) {}

  std::string title;
  std::string message;
  std::string keepLabel;  // "Save"
  std::string dropLabel;  // "Discard"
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

  // The dropping answer stands apart, first; then "Cancel" and the raised keeping one. It opens
  // on "Cancel" as a confirmation does.
  enum class Choice { kCancel, kKeep, kDrop };
  static Task<Choice> choose(Gtk::Window* parent, const ChoiceDialogOptions& options);

  // Where to export the manuscript (or, chosen under "Export", the story notes or the synopsis:
  // Markdown or ODT only) and how: a file chooser with what goes out, the format and the
  // standard manuscript option below it, and for the manuscript which chapters, what stands
  // between pages and the title page; the name's extension follows the format. It opens on the
  // manuscript with the format and option of the last export, kept in `preferences`, and never
  // larger than the screen. The novel's presets are above: choosing one sets the choices below,
  // "Save as Preset…" keeps them under a name (the same name replaces its preset, once the
  // writer agrees), "Remove Preset" forgets the one chosen. Nothing when cancelled.
  struct ExportChoice {
    ExportChoice(std::string path, ExportOptions options)
        : path(std::move(path)), options(std::move(options)) {}
    std::string path;
    ExportOptions options;
  };
  // What the chooser knows of the novel: its chapters (id and title, in the book's order) and
  // presets, and what to do with the presets once the writer changed them (saved, with the
  // chooser still open). A constructor rather than braces: see the note on aggregates in
  // core/task.hpp.
  struct ExportNovel {
    ExportNovel() = default;
    ExportNovel(std::vector<std::pair<std::string, std::string>> chapters, ExportPresets presets,
                std::function<void(ExportPresets)> savePresets)
        : chapters(std::move(chapters)), presets(std::move(presets)), savePresets(std::move(savePresets)) {}
    std::vector<std::pair<std::string, std::string>> chapters;
    ExportPresets presets;
    std::function<void(ExportPresets)> savePresets;
  };
  static Task<std::optional<ExportChoice>> chooseExport(Gtk::Window* parent, std::string bookTitle,
                                                        PreferencesStore preferences,
                                                        ExportNovel novel = ExportNovel());

  // Shows the desktop's own chooser, modal to its parent, and waits: the file or folder chosen,
  // nothing when cancelled.
  static Task<std::optional<std::string>> chooseNative(Glib::RefPtr<Gtk::FileChooserNative> chooser);

  // The convention for a dialog of its own: modal to `parent`, its title shown inside it, a flat
  // "Cancel" before the confirming button, "Cancel" the default response.
  static std::unique_ptr<Gtk::Dialog> makeDialog(Gtk::Window* parent, const std::string& title,
                                                 const std::string& confirmLabel, bool destructive);
  // Presents the dialog and waits for its first response; the dialog is closed (close()) and
  // the wait resumes from the main loop, after the signal.
  class ResponseAwaiter {
   public:
    explicit ResponseAwaiter(Gtk::Dialog& dialog) : _dialog(dialog) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    int await_resume() const noexcept { return _response; }

   private:
    Gtk::Dialog& _dialog;
    sigc::connection _connection;
    int _response = Gtk::RESPONSE_CANCEL;
  };

  // A dialog of the application closed (its parent window): the window's screen puts the
  // keyboard back where the writer works. Every dialog tells it, these and the others.
  static sigc::signal<void(Gtk::Window*)>& signalClosed();
  // Hides a dialog and tells signalClosed().
  static void close(Gtk::Window& dialog);
};

}  // namespace plotloom
