// The application's modal dialogs: a text dialog, a confirmation and a three-way choice.
#include "widgets/dialogs.hpp"

#include "core/gio.hpp"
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

#include <cstdio>
#include <memory>
#include <utility>

namespace plotloom {

void Dialogs::ResponseAwaiter::await_suspend(std::coroutine_handle<> handle) {
  _connection = _dialog.signal_response().connect([this, handle](int response) {
    _response = response;
    _connection.disconnect();
    Dialogs::close(_dialog);
    resumeOnMainLoop(handle);
  });
  _dialog.present();
}

Task<std::optional<std::string>> Dialogs::chooseNative(Glib::RefPtr<Gtk::FileChooserNative> chooser) {
  chooser->set_modal(true);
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
  if (path.empty()) co_return std::nullopt;
  co_return path;
}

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
  message->set_max_width_chars(50);
  message->set_xalign(0);
  dialog.get_content_area()->pack_start(*message, Gtk::PACK_SHRINK);
  dialog.show_all();
  if (auto* cancel = dialog.get_widget_for_response(Gtk::RESPONSE_CANCEL)) cancel->grab_focus();
}

}  // namespace

sigc::signal<void(Gtk::Window*)>& Dialogs::signalClosed() {
  static sigc::signal<void(Gtk::Window*)> closed;
  return closed;
}

void Dialogs::close(Gtk::Window& dialog) {
  dialog.hide();
  signalClosed().emit(dialog.get_transient_for());
}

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
  entry->set_activates_default(false);
  entry->set_width_chars(36);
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
  updateConfirm();

  dialog->show_all();
  entry->grab_focus();
  ResponseAwaiter waiting(*dialog);
  int response = co_await waiting;
  if (response != Gtk::RESPONSE_OK || entry->get_text().empty()) co_return std::nullopt;
  co_return std::string(entry->get_text());
}

Task<bool> Dialogs::confirm(Gtk::Window* parent, const ConfirmDialogOptions& requested) {
  const ConfirmDialogOptions options = requested;  // before the first wait, while the caller's lives
  auto dialog = makeDialog(parent, options.title, options.confirmLabel, options.destructive);
  showQuestion(*dialog, options.message);
  ResponseAwaiter waiting(*dialog);
  co_return co_await waiting == Gtk::RESPONSE_OK;
}

Task<Dialogs::Choice> Dialogs::choose(Gtk::Window* parent, const ChoiceDialogOptions& requested) {
  const ChoiceDialogOptions options = requested;  // before the first wait, while the caller's lives
  auto dialog = makeDialog(parent, options.title, options.keepLabel, false);
  auto* drop = dialog->add_button(options.dropLabel, Gtk::RESPONSE_REJECT);
  drop->get_style_context()->add_class("destructive-action");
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

constexpr const char* kExportFormatKey = "export-format";
constexpr const char* kExportStandardKey = "export-standard-manuscript";

// A file chooser asks for a size of its own, from the font, whatever the screen: on a small
// one it would reach past the bottom, its buttons out of sight.
void keepOnScreen(Gtk::Window& dialog, Gtk::Window* parent) {
  auto display = Gdk::Display::get_default();
  Glib::RefPtr<Gdk::Monitor> monitor;
  if (parent && parent->get_window()) monitor = display->get_monitor_at_window(parent->get_window());
  if (!monitor) monitor = display->get_primary_monitor();
  if (!monitor && display->get_n_monitors() > 0) monitor = display->get_monitor(0);
  if (!monitor) return;
  Gdk::Rectangle room;
  monitor->get_workarea(room);
  Gdk::Geometry limits{};
  limits.max_width = room.get_width();
  limits.max_height = room.get_height();
  dialog.set_geometry_hints(dialog, limits, Gdk::HINT_MAX_SIZE);
}

struct ExportDefaults {
  std::string format = "odt";
  bool standardManuscript = false;
};

Task<ExportDefaults> lastExportChoice(PreferencesStore preferences) {
  ExportDefaults last;
  try {
    auto readingFormat = preferences.getString(kExportFormatKey);
    auto readingStandard = preferences.getString(kExportStandardKey);
    const auto format = co_await readingFormat;
    const auto standard = co_await readingStandard;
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
    std::fprintf(stderr, "Could not keep the export choice: %s\n", e.what());
  }
}

}  // namespace

Task<std::optional<Dialogs::ExportChoice>> Dialogs::chooseExport(Gtk::Window* parent, std::string bookTitle,
                                                                 PreferencesStore preferences) {
  auto reading = lastExportChoice(preferences);
  auto dialog = std::make_unique<Gtk::FileChooserDialog>("Export Manuscript", Gtk::FILE_CHOOSER_ACTION_SAVE);
  if (parent) dialog->set_transient_for(*parent);
  dialog->set_modal(true);
  keepOnScreen(*dialog, parent);
  dialog->set_do_overwrite_confirmation(true);
  dialog->add_button("Cancel", Gtk::RESPONSE_CANCEL);
  dialog->add_button("Export", Gtk::RESPONSE_OK)->get_style_context()->add_class("suggested-action");
  dialog->set_default_response(Gtk::RESPONSE_OK);
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  dialog->set_current_folder(documents ? documents : g_get_home_dir());

  auto* extra = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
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
  standard->set_tooltip_text("12 pt, double-spaced, first-line indents, a header with the title and page number");
  extra->pack_start(*Gtk::manage(new Gtk::Label("Export")), Gtk::PACK_SHRINK);
  extra->pack_start(*content, Gtk::PACK_SHRINK);
  extra->pack_start(*Gtk::manage(new Gtk::Label("Format")), Gtk::PACK_SHRINK);
  extra->pack_start(*format, Gtk::PACK_SHRINK);
  extra->pack_start(*standard, Gtk::PACK_SHRINK);
  extra->show_all();
  dialog->set_extra_widget(*extra);

  auto exported = [content] {
    const Glib::ustring id = content->get_active_id();
    return id == "story-notes" ? ExportContent::kStoryNotes
           : id == "synopsis"  ? ExportContent::kSynopsis
                               : ExportContent::kManuscript;
  };
  // The formats of what goes out, keeping the one chosen when it is among them.
  auto offerFormats = [format](ExportContent what) {
    const std::string chosen = format->get_active_id();
    format->remove_all();
    for (const auto& [id, label] : {std::pair{"odt", "OpenDocument Text (.odt)"}, std::pair{"docx", "Word (.docx)"},
                                    std::pair{"pdf", "PDF (.pdf)"}, std::pair{"epub", "EPUB e-book (.epub)"},
                                    std::pair{"md", "Markdown (.md)"}, std::pair{"txt", "Plain text (.txt)"}})
      if (ExportService::offers(what, *ExportService::formatNamed(id))) format->append(id, label);
    const auto kept = ExportService::formatNamed(chosen);
    format->set_active_id(kept && ExportService::offers(what, *kept) ? chosen : "odt");
  };
  offerFormats(ExportContent::kManuscript);

  const std::string book = bookTitle.empty() ? std::string("Manuscript") : bookTitle;
  auto baseName = [book](ExportContent what) {
    return what == ExportContent::kStoryNotes ? book + " Story Notes"
           : what == ExportContent::kSynopsis ? book + " Synopsis"
                                              : book;
  };
  auto chosen = [format] { return *ExportService::formatNamed(std::string(format->get_active_id())); };
  dialog->set_current_name(book + ".odt");
  format->signal_changed().connect([&dialog = *dialog, format, standard, chosen, exported] {
    if (format->get_active_id().empty()) return;  // while the list is filled anew
    // The name keeps what the writer typed, with the extension of the format.
    std::string name = dialog.get_current_name();
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    dialog.set_current_name(name + std::string(ExportService::extensionOf(chosen())));
    const auto picked = chosen();
    standard->set_sensitive(exported() == ExportContent::kManuscript && (picked == ExportFormat::kOdt ||
                                                                         picked == ExportFormat::kDocx ||
                                                                         picked == ExportFormat::kPdf));
  });
  auto shown = std::make_shared<ExportContent>(ExportContent::kManuscript);
  content->signal_changed().connect([&dialog = *dialog, exported, offerFormats, baseName, chosen, shown] {
    const ExportContent what = exported();
    const ExportContent before = std::exchange(*shown, what);
    dialog.set_title(what == ExportContent::kStoryNotes ? "Export Story Notes"
                     : what == ExportContent::kSynopsis ? "Export Synopsis"
                                                        : "Export Manuscript");
    // A name offered follows what goes out; one the writer typed stays.
    std::string name = dialog.get_current_name();
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    if (name == baseName(before)) name = baseName(what);
    offerFormats(what);
    dialog.set_current_name(name + std::string(ExportService::extensionOf(chosen())));
  });
  // Built first, while `parent` is sure to be there; shown once the last choice is read.
  const ExportDefaults last = co_await reading;
  standard->set_active(last.standardManuscript);
  format->set_active_id(last.format);

  ResponseAwaiter waiting(*dialog);
  const int response = co_await waiting;
  if (response != Gtk::RESPONSE_OK) co_return std::nullopt;
  std::string path = dialog->get_filename();
  if (path.empty()) co_return std::nullopt;
  ExportOptions options;
  options.format = chosen();
  options.standardManuscript = standard->get_sensitive() && standard->get_active();
  options.content = exported();
  rememberExportChoice(preferences, options.format, standard->get_active()).detach();
  co_return ExportChoice{std::move(path), options};
}

}  // namespace plotloom
