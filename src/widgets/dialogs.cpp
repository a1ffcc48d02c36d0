// The application's modal dialogs: a text dialog, a confirmation and a three-way choice.
#include "widgets/dialogs.hpp"

#include "core/gio.hpp"
#include "core/text.hpp"
#include "widgets/theme.hpp"

#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/buttonbox.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

namespace plotloom {

// The handler works through `this`, so the awaiter has to stay where it is until the answer comes;
// the callers keep it as a local of the waiting coroutine.
void Dialogs::ResponseAwaiter::await_suspend(std::coroutine_handle<> handle) {
  _connection = _dialog.signal_response().connect([this, handle](int response) {
    _response = response;
    // One answer only: a second response would resume a coroutine that has already gone on.
    _connection.disconnect();
    Dialogs::close(_dialog);
    // Handed to the main loop instead of resumed here, because the coroutine may run to its end
    // and destroy the dialog while the dialog is still emitting this signal.
    resumeOnMainLoop(handle);
  });
  // Shown after the handler is connected, so that no answer can come before someone listens.
  _dialog.present();
}

// Gives the chosen path, or nothing when the writer cancels, closes the chooser or picks a place
// without a local path.
Task<std::optional<std::string>> Dialogs::chooseNative(Glib::RefPtr<Gtk::FileChooserNative> chooser) {
  chooser->set_modal(true);
  // A native chooser is not a Gtk::Dialog, so ResponseAwaiter cannot wait for it. This one does
  // the same, except that it neither hides the chooser nor emits signalClosed.
  struct ChooserAwaiter {
    Glib::RefPtr<Gtk::FileChooserNative> chooser;
    int response = Gtk::RESPONSE_CANCEL;
    sigc::connection connection;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
      connection = chooser->signal_response().connect([this, handle](int id) {
        response = id;
        connection.disconnect();
        resumeOnMainLoop(handle);
      });
      chooser->show();
    }
    int await_resume() const noexcept { return response; }
  };
  ChooserAwaiter waiting{chooser, Gtk::RESPONSE_CANCEL, {}};
  int response = co_await waiting;
  if (response != Gtk::RESPONSE_ACCEPT) co_return std::nullopt;
  std::string path = chooser->get_filename();
  // A file that has no local name, such as one on a remote share, comes back as an empty path.
  if (path.empty()) co_return std::nullopt;
  co_return path;
}

// Returns the dialog built but not shown: the caller adds its own content, then waits through a
// ResponseAwaiter, which presents it. The caller owns the dialog and must keep it until the
// answer, and whatever it reads from the widgets, has been taken.
std::unique_ptr<Gtk::Dialog> Dialogs::makeDialog(Gtk::Window* parent, const std::string& title,
                                                 const std::string& confirmLabel, bool destructive) {
  auto dialog = std::make_unique<Gtk::Dialog>(title, true);
  if (parent) dialog->set_transient_for(*parent);
  dialog->set_resizable(false);
  dialog->get_style_context()->add_class("plotloom-dialog");
  Theme::attach(*dialog);

  auto* heading = Gtk::manage(new Gtk::Label(title));
  heading->get_style_context()->add_class("dialog-title");
  heading->set_halign(Gtk::ALIGN_START);
  auto* content = dialog->get_content_area();
  content->set_spacing(16);
  content->pack_start(*heading, Gtk::PACK_SHRINK);

  auto* cancel = dialog->add_button("Cancel", Gtk::RESPONSE_CANCEL);
  cancel->set_relief(Gtk::RELIEF_NONE);
  cancel->get_style_context()->add_class("flat");
  auto* confirm = dialog->add_button(confirmLabel, Gtk::RESPONSE_OK);
  confirm->get_style_context()->add_class(destructive ? "destructive-action" : "suggested-action");
  // The safe answer is the default one, for Enter anywhere in the dialog as well.
  dialog->set_default_response(Gtk::RESPONSE_CANCEL);
  return dialog;
}

namespace {

// The question's text under the title, and the keyboard on "Cancel".
void showQuestion(Gtk::Dialog& dialog, const std::string& text) {
  auto* message = Gtk::manage(new Gtk::Label(text));
  message->set_halign(Gtk::ALIGN_START);
  message->set_line_wrap(true);
  // The dialog cannot be resized, so the text has to wrap at a width of its own; a long question
  // would otherwise stretch the window to one line.
  message->set_max_width_chars(50);
  message->set_xalign(0);
  dialog.get_content_area()->pack_start(*message, Gtk::PACK_SHRINK);
  dialog.show_all();
  if (auto* cancel = dialog.get_widget_for_response(Gtk::RESPONSE_CANCEL)) cancel->grab_focus();
}

}  // namespace

// One signal for the whole application, made at the first call. Listeners get the window the
// dialog was over, or null when it had no parent.
sigc::signal<void(Gtk::Window*)>& Dialogs::signalClosed() {
  static sigc::signal<void(Gtk::Window*)> closed;
  return closed;
}

// Hides without destroying, so the parent can still be asked for afterwards, and listeners run
// when the dialog is already off the screen. The dialog stays with its owner.
void Dialogs::close(Gtk::Window& dialog) {
  dialog.hide();
  signalClosed().emit(dialog.get_transient_for());
}

// Gives the text exactly as typed, spaces included, or nothing when it was not confirmed;
// savePreset does its own trimming.
Task<std::optional<std::string>> Dialogs::askText(Gtk::Window* parent, const TextDialogOptions& requested) {
  const TextDialogOptions options = requested;  // before the first wait, while the caller's lives
  auto dialog = makeDialog(parent, options.title, options.confirmLabel, false);
  auto* field = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
  field->get_style_context()->add_class("text-field");
  auto* label = Gtk::manage(new Gtk::Label(options.fieldLabel));
  label->set_halign(Gtk::ALIGN_START);
  label->get_style_context()->add_class("field-label");
  auto* entry = Gtk::manage(new Gtk::Entry());
  entry->set_placeholder_text(options.hint);
  entry->set_text(options.initialText);
  // The default answer is "Cancel", so an Enter that activated it from the field would throw the
  // typed text away.
  entry->set_activates_default(false);
  entry->set_width_chars(36);
  // Ties the visible label to the field, for its mnemonic and for assistive tools.
  label->set_mnemonic_widget(*entry);
  entry->get_accessible()->set_name(options.fieldLabel);
  field->pack_start(*label, Gtk::PACK_SHRINK);
  field->pack_start(*entry, Gtk::PACK_SHRINK);
  dialog->get_content_area()->pack_start(*field, Gtk::PACK_SHRINK);

  // An empty field cannot confirm: the button (and Enter) do nothing until there is text.
  auto updateConfirm = [dialog = dialog.get(), entry] {
    dialog->set_response_sensitive(Gtk::RESPONSE_OK, !entry->get_text().empty());
  };
  entry->signal_changed().connect(updateConfirm);
  // Run once by hand, because the initial text was set before the handler was connected.
  updateConfirm();

  dialog->show_all();
  entry->grab_focus();
  ResponseAwaiter waiting(*dialog);
  int response = co_await waiting;
  if (response != Gtk::RESPONSE_OK || entry->get_text().empty()) co_return std::nullopt;
  // Read while this coroutine still holds the dialog, which owns the entry.
  co_return std::string(entry->get_text());
}

// True only for the confirming button. "Cancel", Escape and closing the window all count as no.
Task<bool> Dialogs::confirm(Gtk::Window* parent, const ConfirmDialogOptions& requested) {
  const ConfirmDialogOptions options = requested;  // before the first wait, while the caller's lives
  auto dialog = makeDialog(parent, options.title, options.confirmLabel, options.destructive);
  showQuestion(*dialog, options.message);
  ResponseAwaiter waiting(*dialog);
  co_return co_await waiting == Gtk::RESPONSE_OK;
}

// Keep is the suggested button and drop the destructive one. Any answer that is neither, such as
// Escape or closing the window, means cancel, so neither is done without its button being pressed.
Task<Dialogs::Choice> Dialogs::choose(Gtk::Window* parent, const ChoiceDialogOptions& requested) {
  const ChoiceDialogOptions options = requested;  // before the first wait, while the caller's lives
  auto dialog = makeDialog(parent, options.title, options.keepLabel, false);
  auto* drop = dialog->add_button(options.dropLabel, Gtk::RESPONSE_REJECT);
  drop->get_style_context()->add_class("destructive-action");
  // The destructive button goes first and to the opposite end of the row, away from the other two.
  // Were its parent not a button box, it would stay where add_button put it.
  if (auto* buttons = dynamic_cast<Gtk::ButtonBox*>(drop->get_parent())) {
    buttons->reorder_child(*drop, 0);
    buttons->set_child_secondary(*drop, true);
  }
  showQuestion(*dialog, options.message);
  ResponseAwaiter waiting(*dialog);
  switch (co_await waiting) {
    case Gtk::RESPONSE_OK: co_return Choice::kKeep;
    case Gtk::RESPONSE_REJECT: co_return Choice::kDrop;
    default: co_return Choice::kCancel;
  }
}

namespace {

// Both keys name values kept between sessions: renaming one loses the choice saved under the old
// name. The second holds the text "true" or "false".
constexpr const char* kExportFormatKey = "export-format";
constexpr const char* kExportStandardKey = "export-standard-manuscript";

// A file chooser asks for a size of its own, from the font, whatever the screen: on a small
// one it would reach past the bottom, its buttons out of sight.
void keepOnScreen(Gtk::Window& dialog, Gtk::Window* parent) {
  auto display = Gdk::Display::get_default();
  Glib::RefPtr<Gdk::Monitor> monitor;
  // The monitor under the parent comes first, but a parent not yet realized has no window to look
  // under. The primary monitor is next, and since some displays name none, the first one in the
  // list is the last resort. With no monitor at all the size is left alone.
  if (parent && parent->get_window()) monitor = display->get_monitor_at_window(parent->get_window());
  if (!monitor) monitor = display->get_primary_monitor();
  if (!monitor && display->get_n_monitors() > 0) monitor = display->get_monitor(0);
  if (!monitor) return;
  Gdk::Rectangle room;
  // The work area leaves out panels and docks, which would otherwise cover the buttons.
  monitor->get_workarea(room);
  Gdk::Geometry limits{};
  limits.max_width = room.get_width();
  limits.max_height = room.get_height();
  // The flag makes only the two maximums count; the zeros in the other fields are ignored.
  dialog.set_geometry_hints(dialog, limits, Gdk::HINT_MAX_SIZE);
}

// What the chooser starts with when nothing has been kept yet or the preferences cannot be read.
struct ExportDefaults {
  std::string format = "odt";
  bool standardManuscript = false;
};

Task<ExportDefaults> lastExportChoice(PreferencesStore preferences) {
  ExportDefaults last;
  try {
    auto readingFormat = preferences.getString(kExportFormatKey);
    auto readingStandard = preferences.getString(kExportStandardKey);
    // Both values are awaited before either is used, so that a failure in one leaves both defaults
    // in place instead of half a choice.
    const auto format = co_await readingFormat;
    const auto standard = co_await readingStandard;
    // A kept name that is no known format is passed over, leaving "odt". The tick needs no such
    // check: a missing value simply does not equal "true".
    if (format && ExportService::formatNamed(*format)) last.format = *format;
    last.standardManuscript = standard == "true";
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Could not read the last export choice: %s\n", e.what());
  }
  co_return last;
}

// The option is kept as ticked even for a format without it, for the next one that has it.
Task<void> rememberExportChoice(PreferencesStore preferences, ExportFormat format, bool standardTicked) {
  std::vector<std::pair<std::string, std::string>> values;
  values.emplace_back(kExportFormatKey, std::string(ExportService::nameOf(format)));
  values.emplace_back(kExportStandardKey, standardTicked ? "true" : "false");
  try {
    co_await preferences.setStrings(std::move(values));
  } catch (const std::exception& e) {
    // Only reported: chooseExport detaches this task, and the export goes on whether or not the
    // choice was kept.
    std::fprintf(stderr, "Could not keep the export choice: %s\n", e.what());
  }
}

}  // namespace

namespace {

// The novel's presets while the chooser is open, shared with the questions it asks meanwhile.
struct PresetsInChooser {
  // Changed here first, then handed whole to `save`, which may be empty.
  ExportPresets presets;
  std::function<void(ExportPresets)> save;
  bool open = true;  // until the chooser has gone
};

// The presets listed again ("None" first), the one named shown.
void listPresets(Gtk::ComboBoxText& choice, const ExportPresets& presets, const std::string& shown) {
  // Refilling the list sets off the combo's "changed" handler once that is connected, so the
  // presets passed in must already be in their new state.
  choice.remove_all();
  choice.append("", "None");
  for (const auto& preset : presets.presets) choice.append(preset.name, preset.name);
  // A name that no preset has falls back to "None", whose id is the empty string.
  choice.set_active_id(presets.named(shown) ? shown : "");
}

// `options` is what the controls said at the click. `chooser` and `choice` are plain pointers to
// widgets that may go during a wait, so they are used after one only once `open` has been checked.
Task<void> savePreset(Gtk::Window* chooser, std::shared_ptr<PresetsInChooser> state,
                      Gtk::ComboBoxText* choice, ExportOptions options) {
  // The name of the preset on show is offered, so changing a preset means saving it under the same
  // name and agreeing to replace it.
  const TextDialogOptions question("Save as Preset", "Preset Name", "e.g., Agent submission", "Save",
                                   std::string(choice->get_active_id()));
  auto asking = Dialogs::askText(chooser, question);
  auto answer = co_await asking;
  if (!answer || !state->open) co_return;
  // Trimmed before the comparison, so that " Agent " finds and replaces "Agent" instead of
  // standing beside it. A name of spaces alone saves nothing.
  const std::string name(trimWhiteSpace(*answer));
  if (name.empty()) co_return;
  if (state->presets.named(name)) {
    const ConfirmDialogOptions replace(
        "Replace Preset?",
        "The preset \u201c" + name + "\u201d is saved already. Replace its choices with these?", "Replace",
        false);
    auto confirming = Dialogs::confirm(chooser, replace);
    const bool replaced = co_await confirming;
    if (!replaced || !state->open) co_return;
  }
  // Stored before it is listed: showing `name` runs the preset handler, which looks it up in
  // `state->presets`.
  state->presets.put(ExportPreset(name, std::move(options)));
  listPresets(*choice, state->presets, name);
  if (state->save) state->save(state->presets);
}

Task<void> removePreset(Gtk::Window* chooser, std::shared_ptr<PresetsInChooser> state,
                        Gtk::ComboBoxText* choice) {
  // "None" has an empty id, and there is nothing to remove.
  const std::string name = choice->get_active_id();
  if (name.empty()) co_return;
  const ConfirmDialogOptions remove(
      "Remove Preset?", "The preset \u201c" + name + "\u201d goes from this novel's presets.", "Remove");
  auto confirming = Dialogs::confirm(chooser, remove);
  const bool removed = co_await confirming;
  // The checks run left to right: nothing is removed once the chooser has gone, and a preset that
  // was not there any more causes no save.
  if (!removed || !state->open || !state->presets.remove(name)) co_return;
  // Back to "None", for which the handler leaves the other controls as they are: the removed
  // preset's choices stay on show.
  listPresets(*choice, state->presets, "");
  if (state->save) state->save(state->presets);
}

Gtk::Label* fieldLabel(const char* text) {
  return Gtk::manage(new Gtk::Label(text));
}

}  // namespace

// Works in three stages: the chooser is built with its handlers connected, the last choice is
// awaited and applied, then the answer is awaited. Gives the path and options, or nothing when
// cancelled. `bookTitle`, `preferences` and `novel` are taken by value, so they live in the
// coroutine across the waits.
Task<std::optional<Dialogs::ExportChoice>> Dialogs::chooseExport(Gtk::Window* parent, std::string bookTitle,
                                                                 PreferencesStore preferences,
                                                                 ExportNovel novel) {
  auto reading = lastExportChoice(preferences);
  auto dialog = std::make_unique<Gtk::FileChooserDialog>("Export Manuscript", Gtk::FILE_CHOOSER_ACTION_SAVE);
  auto state = std::make_shared<PresetsInChooser>();
  state->presets = std::move(novel.presets);
  state->save = std::move(novel.savePresets);
  // Questions still open about a preset find the chooser gone. A constructor rather than braces:
  // see the note on aggregates in core/task.hpp.
  struct Closing {
    explicit Closing(std::shared_ptr<PresetsInChooser> state) : state(std::move(state)) {}
    ~Closing() { state->open = false; }
    std::shared_ptr<PresetsInChooser> state;
  };
  // Declared after `dialog`, therefore destroyed before it on every way out: `open` is already
  // false when the widgets go.
  const Closing closing(state);
  if (parent) dialog->set_transient_for(*parent);
  dialog->set_modal(true);
  keepOnScreen(*dialog, parent);
  // The chooser itself asks before it answers with a file that exists, so by the time a path comes
  // back the writer has agreed to overwrite it.
  dialog->set_do_overwrite_confirmation(true);
  dialog->add_button("Cancel", Gtk::RESPONSE_CANCEL);
  dialog->add_button("Export", Gtk::RESPONSE_OK)->get_style_context()->add_class("suggested-action");
  dialog->set_default_response(Gtk::RESPONSE_OK);
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  // There may be no Documents folder set, in which case the home folder is used.
  dialog->set_current_folder(documents ? documents : g_get_home_dir());

  auto* rows = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
  auto* presetRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
  auto* extra = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
  auto* layoutRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
  rows->pack_start(*presetRow, Gtk::PACK_SHRINK);
  rows->pack_start(*extra, Gtk::PACK_SHRINK);
  rows->pack_start(*layoutRow, Gtk::PACK_SHRINK);

  auto* preset = Gtk::manage(new Gtk::ComboBoxText());
  preset->get_accessible()->set_name("Preset");
  // Filled before the "changed" handler is connected, so opening the chooser applies no preset.
  listPresets(*preset, state->presets, "");
  auto* savePresetButton = Gtk::manage(new Gtk::Button("Save as Preset\u2026"));
  savePresetButton->set_tooltip_text("Keep these choices under a name, for this novel");
  auto* removePresetButton = Gtk::manage(new Gtk::Button("Remove Preset"));
  removePresetButton->set_sensitive(false);
  presetRow->pack_start(*fieldLabel("Preset"), Gtk::PACK_SHRINK);
  presetRow->pack_start(*preset, Gtk::PACK_SHRINK);
  presetRow->pack_start(*savePresetButton, Gtk::PACK_SHRINK);
  presetRow->pack_start(*removePresetButton, Gtk::PACK_SHRINK);

  // What goes out: the book, its story notes (a document for an editor or an agent), or its
  // synopsis (the plan of the book).
  auto* content = Gtk::manage(new Gtk::ComboBoxText());
  content->get_accessible()->set_name("Export");
  content->append("manuscript", "Manuscript");
  content->append("story-notes", "Story Notes");
  content->append("synopsis", "Synopsis");
  content->set_active_id("manuscript");
  auto* format = Gtk::manage(new Gtk::ComboBoxText());
  format->get_accessible()->set_name("Format");
  auto* standard = Gtk::manage(new Gtk::CheckButton("Standard manuscript format"));
  standard->set_tooltip_text(
      "12 pt, double-spaced, first-line indents, a header with the title and page number, a title page with "
      "the "
      "word count, \u201c#\u201d between scenes");
  extra->pack_start(*fieldLabel("Export"), Gtk::PACK_SHRINK);
  extra->pack_start(*content, Gtk::PACK_SHRINK);
  extra->pack_start(*fieldLabel("Format"), Gtk::PACK_SHRINK);
  extra->pack_start(*format, Gtk::PACK_SHRINK);
  extra->pack_start(*standard, Gtk::PACK_SHRINK);

  // Which chapters: a tick for each, in a popover under a button that says how many.
  auto* chapters = Gtk::manage(new Gtk::MenuButton());
  chapters->get_accessible()->set_name("Chapters");
  auto* chapterList = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  chapterList->set_border_width(8);
  // Pairs each chapter's id with its tick. The handlers below copy the vector, but the copies
  // point to the same buttons, which the chooser owns.
  std::vector<std::pair<std::string, Gtk::CheckButton*>> ticks;
  for (const auto& [id, title] : novel.chapters) {
    auto* tick = Gtk::manage(new Gtk::CheckButton(title.empty() ? std::string("Untitled") : title));
    tick->set_active(true);
    chapterList->pack_start(*tick, Gtk::PACK_SHRINK);
    ticks.emplace_back(id, tick);
  }
  auto* chapterScroll = Gtk::manage(new Gtk::ScrolledWindow());
  chapterScroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The popover is as tall as its list up to the maximum set next; a longer list scrolls.
  chapterScroll->set_propagate_natural_height(true);
  chapterScroll->set_max_content_height(320);
  chapterScroll->add(*chapterList);
  // Shown by itself, because a popover is not among the children that show_all on the rows
  // reaches.
  chapterScroll->show_all();
  auto* chapterPopover = Gtk::manage(new Gtk::Popover(*chapters));
  chapterPopover->add(*chapterScroll);
  chapters->set_popover(*chapterPopover);
  auto* chaptersLabel = Gtk::manage(new Gtk::Label("All chapters"));
  chapters->add(*chaptersLabel);
  auto* pages = Gtk::manage(new Gtk::ComboBoxText());
  pages->get_accessible()->set_name("Pages");
  // The ids are the names ExportOptions gives, so that chosenOptions can turn them back into a
  // value and a preset can select by them.
  pages->append(std::string(ExportOptions::nameOf(PageSeparation::kRunOn)), "Run on");
  pages->append(std::string(ExportOptions::nameOf(PageSeparation::kPageBreak)), "Page breaks");
  pages->append(std::string(ExportOptions::nameOf(PageSeparation::kSeparator)), "Separator");
  pages->set_active_id(std::string(ExportOptions::nameOf(PageSeparation::kRunOn)));
  pages->set_tooltip_text(
      "Between the pages of a chapter: nothing, a page break (ODT, DOCX, PDF), or a line such as "
      "\u201c#\u201d");
  auto* separator = Gtk::manage(new Gtk::Entry());
  separator->get_accessible()->set_name("Separator");
  separator->set_text("#");
  separator->set_width_chars(6);
  separator->set_sensitive(false);
  auto* titlePage = Gtk::manage(new Gtk::CheckButton("Title page"));
  titlePage->set_active(true);
  layoutRow->pack_start(*fieldLabel("Chapters"), Gtk::PACK_SHRINK);
  layoutRow->pack_start(*chapters, Gtk::PACK_SHRINK);
  layoutRow->pack_start(*fieldLabel("Pages"), Gtk::PACK_SHRINK);
  layoutRow->pack_start(*pages, Gtk::PACK_SHRINK);
  layoutRow->pack_start(*separator, Gtk::PACK_SHRINK);
  layoutRow->pack_start(*titlePage, Gtk::PACK_SHRINK);
  // ODT and DOCX carry comments as comments; the others only as notes, when asked.
  auto* notes = Gtk::manage(new Gtk::CheckButton("Comments as footnotes"));
  notes->set_tooltip_text("Each comment as a numbered note after its chapter (EPUB, Markdown, text)");
  layoutRow->pack_start(*notes, Gtk::PACK_SHRINK);
  rows->show_all();
  dialog->set_extra_widget(*rows);

  // Any id that is not one of the other two, even none at all, counts as the manuscript.
  auto exported = [content] {
    const Glib::ustring id = content->get_active_id();
    return id == "story-notes" ? ExportContent::kStoryNotes
           : id == "synopsis"  ? ExportContent::kSynopsis
                               : ExportContent::kManuscript;
  };
  // The formats of what goes out, keeping the one chosen when it is among them.
  auto offerFormats = [format](ExportContent what) {
    // Remembered before the list is cleared, as clearing it loses the active entry. On the first
    // call it is empty and "odt" gets chosen.
    const std::string chosen = format->get_active_id();
    format->remove_all();
    for (const auto& [id, label] : {std::pair{"odt", "OpenDocument Text (.odt)"}, std::pair{"docx", "Word (.docx)"},
                                    std::pair{"pdf", "PDF (.pdf)"}, std::pair{"epub", "EPUB e-book (.epub)"},
                                    std::pair{"md", "Markdown (.md)"}, std::pair{"txt", "Plain text (.txt)"}})
      if (ExportService::offers(what, *ExportService::formatNamed(id))) format->append(id, label);
    const auto kept = ExportService::formatNamed(chosen);
    // "odt" has to be among the formats offered for each kind of content: otherwise no entry would
    // be active here, and `chosen` below relies on there being one.
    format->set_active_id(kept && ExportService::offers(what, *kept) ? chosen : "odt");
  };
  offerFormats(ExportContent::kManuscript);

  const std::string book = bookTitle.empty() ? std::string("Manuscript") : bookTitle;
  auto baseName = [book](ExportContent what) {
    return what == ExportContent::kStoryNotes ? book + " Story Notes"
           : what == ExportContent::kSynopsis ? book + " Synopsis"
                                              : book;
  };
  // Needs an active format, since the lookup is used unchecked. The format handler therefore
  // returns early while the list is being refilled.
  auto chosen = [format] { return *ExportService::formatNamed(std::string(format->get_active_id())); };
  // What applies to the format and what goes out; a choice that does not apply keeps its value
  // for one that it does.
  auto updateApplicable = [&dialog = *dialog, chosen, exported, standard, chapters, pages, separator,
                           titlePage, notes, savePresetButton, ticks] {
    // For a manuscript as ODT the standard format and title page can be chosen but not the
    // footnotes; as EPUB the title page and footnotes; as plain text the footnotes alone. For
    // story notes or a synopsis all of these go grey, with the chapters, pages and preset saving.
    const ExportFormat picked = chosen();
    const bool manuscript = exported() == ExportContent::kManuscript;
    const bool paged =
        picked == ExportFormat::kOdt || picked == ExportFormat::kDocx || picked == ExportFormat::kPdf;
    standard->set_sensitive(manuscript && paged);
    chapters->set_sensitive(manuscript);
    pages->set_sensitive(manuscript);
    separator->set_sensitive(manuscript && pages->get_active_id().raw() ==
                                               ExportOptions::nameOf(PageSeparation::kSeparator));
    titlePage->set_sensitive(manuscript && (paged || picked == ExportFormat::kEpub));
    notes->set_sensitive(manuscript && !paged);
    savePresetButton->set_sensitive(manuscript);
    // A novel without chapters passes, as there is nothing to tick. Otherwise a manuscript needs
    // at least one tick before "Export" works; other content ignores the ticks.
    const bool someChapter = ticks.empty() || std::any_of(ticks.begin(), ticks.end(), [](const auto& tick) {
                               return tick.second->get_active();
                             });
    dialog.set_response_sensitive(Gtk::RESPONSE_OK, !manuscript || someChapter);
  };
  dialog->set_current_name(book + ".odt");
  format->signal_changed().connect([&dialog = *dialog, format, chosen, updateApplicable] {
    if (format->get_active_id().empty()) return;  // while the list is filled anew
    // The name keeps what the writer typed, with the extension of the format.
    std::string name = dialog.get_current_name();
    // "Draft.odt" loses ".odt" here and becomes "Draft.pdf" for PDF. A dot in first place starts a
    // hidden file's name and not an extension, so it is left.
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    dialog.set_current_name(name + std::string(ExportService::extensionOf(chosen())));
    updateApplicable();
  });
  // What went out before the latest change. The handler needs it to recognise the name it had
  // offered, and keeps it up to date itself.
  auto shown = std::make_shared<ExportContent>(ExportContent::kManuscript);
  content->signal_changed().connect([&dialog = *dialog, exported, offerFormats, baseName, chosen, shown,
                                     updateApplicable] {
    const ExportContent what = exported();
    const ExportContent before = std::exchange(*shown, what);
    dialog.set_title(what == ExportContent::kStoryNotes ? "Export Story Notes"
                     : what == ExportContent::kSynopsis ? "Export Synopsis"
                                                        : "Export Manuscript");
    // A name offered follows what goes out; one the writer typed stays.
    std::string name = dialog.get_current_name();
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    // For a book called "Harbour", "Harbour.odt" has the offered stem and turns into "Harbour
    // Story Notes.odt", while a typed "Draft 3.odt" keeps its stem.
    if (name == baseName(before)) name = baseName(what);
    // Comes before the extension is read, because it may change the format. That also runs the
    // format handler, which renames the file from its old name; the line after this puts the right
    // one in place.
    offerFormats(what);
    dialog.set_current_name(name + std::string(ExportService::extensionOf(chosen())));
    updateApplicable();
  });
  pages->signal_changed().connect(updateApplicable);
  // With 5 of 12 ticked the button says "5 of 12 chapters". Equality is tested before zero, so a
  // novel without chapters reads "All chapters" and not "No chapters".
  auto countChapters = [chaptersLabel, ticks, updateApplicable] {
    const auto ticked =
        std::count_if(ticks.begin(), ticks.end(), [](const auto& tick) { return tick.second->get_active(); });
    chaptersLabel->set_text(static_cast<size_t>(ticked) == ticks.size() ? std::string("All chapters")
                            : ticked == 0                               ? std::string("No chapters")
                                          : std::to_string(ticked) + " of " + std::to_string(ticks.size()) +
                                                " chapters");
    updateApplicable();
  };
  for (const auto& tick : ticks) tick.second->signal_toggled().connect(countChapters);

  // The choices as they would go out now: a choice that does not apply to the format is left out.
  auto chosenOptions = [chosen, exported, standard, ticks, pages, separator, titlePage, notes] {
    // A greyed-out tick keeps its mark on screen, so its sensitivity has to be asked as well.
    ExportOptions options(chosen(), standard->get_sensitive() && standard->get_active(), exported());
    // The remaining choices concern the manuscript only and keep their defaults for the rest.
    if (options.content != ExportContent::kManuscript) return options;
    const bool every =
        std::all_of(ticks.begin(), ticks.end(), [](const auto& tick) { return tick.second->get_active(); });
    // With all ticked the list stays empty, which the preset handler reads as every chapter. A
    // preset saved this way takes in chapters added later too.
    if (!every)
      for (const auto& [id, tick] : ticks)
        if (tick->get_active()) options.chapterIds.push_back(id);
    options.pages =
        ExportOptions::separationNamed(std::string(pages->get_active_id())).value_or(PageSeparation::kRunOn);
    options.separator = separator->get_text();
    options.titlePage = titlePage->get_active();
    options.commentsAsFootnotes = notes->get_sensitive() && notes->get_active();
    return options;
  };
  preset->signal_changed().connect(
      [preset, removePresetButton, state, content, format, standard, ticks, pages, separator, titlePage,
       notes] {
        const std::string name = preset->get_active_id();
        removePresetButton->set_sensitive(!name.empty());
        const ExportPreset* picked = state->presets.named(name);
        // "None" changes nothing on show; it only turns off "Remove Preset" above.
        if (name.empty() || !picked) return;
        const ExportOptions options = picked->options;
        // Content comes first: presets are saved for the manuscript only, and switching to it
        // refills the format list, so the preset's format is there to be selected next.
        content->set_active_id("manuscript");
        format->set_active_id(std::string(ExportOptions::nameOf(options.format)));
        standard->set_active(options.standardManuscript);
        // Ids of chapters no longer in the novel match no tick and are passed over. If none of a
        // preset's chapters is left, nothing stays ticked and "Export" is turned off.
        for (const auto& [id, tick] : ticks)
          tick->set_active(options.chapterIds.empty() ||
                           std::find(options.chapterIds.begin(), options.chapterIds.end(), id) !=
                               options.chapterIds.end());
        pages->set_active_id(std::string(ExportOptions::nameOf(options.pages)));
        separator->set_text(options.separator);
        titlePage->set_active(options.titlePage);
        notes->set_active(options.commentsAsFootnotes);
      });
  // The options are gathered at the click, before the name is asked for. The task is detached
  // because a signal handler cannot wait for it.
  savePresetButton->signal_clicked().connect([&dialog = *dialog, state, preset, chosenOptions] {
    savePreset(&dialog, state, preset, chosenOptions()).detach();
  });
  removePresetButton->signal_clicked().connect(
      [&dialog = *dialog, state, preset] { removePreset(&dialog, state, preset).detach(); });

  // Built first, while `parent` is sure to be there; shown once the last choice is read.
  const ExportDefaults last = co_await reading;
  standard->set_active(last.standardManuscript);
  // The handlers are connected by now, so a format other than the current one also changes the
  // extension of the offered name.
  format->set_active_id(last.format);
  // Called directly as well: when the last format is "odt", already active, no signal comes and
  // the controls would keep their first state.
  updateApplicable();

  ResponseAwaiter waiting(*dialog);
  const int response = co_await waiting;
  if (response != Gtk::RESPONSE_OK) co_return std::nullopt;
  std::string path = dialog->get_filename();
  if (path.empty()) co_return std::nullopt;
  // The dialog is hidden by now but not destroyed, so its controls still hold the writer's
  // choices.
  ExportOptions options = chosenOptions();
  // Detached, so the path goes back without waiting for the preferences to be written. The tick
  // itself is passed, because `options.standardManuscript` is false for a format without it.
  rememberExportChoice(preferences, options.format, standard->get_active()).detach();
  co_return ExportChoice(std::move(path), std::move(options));
}

}  // namespace plotloom
