// RestoreBackupDialog: "Restore from Backup", the novel's backups to choose one that opens as a
// new novel.
#include "widgets/restore_backup_dialog.hpp"
#include "widgets/dialogs.hpp"

#include "core/text.hpp"
#include "models/writing_stats.hpp"
#include "widgets/quiet_updates.hpp"
#include "widgets/snapshots_panel.hpp"
#include "widgets/theme.hpp"

#include <gtkmm/box.h>
#include <gtkmm/listboxrow.h>

#include <cstdio>

namespace plotloom {

namespace {

// An archive: when it was made, and what it holds or why it cannot be used.
Gtk::ListBoxRow* makeRow(const BackupArchive& archive, const DateTime& now, bool withTitle) {
  // The row and its labels are managed: each is deleted by the container it is added to, so the
  // caller has to append the row to a list.
  auto* row = Gtk::manage(new Gtk::ListBoxRow());
  row->get_style_context()->add_class("backup-row");
  auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  // The time in the summary wins over the archive's own, which serves when there is no summary.
  const std::string when =
      SnapshotsPanel::timeText(archive.summary ? archive.summary->created : archive.created, now);
  std::string details = RestoreBackupDialog::detailsOf(archive);
  // Gives, for example, the title in curly quotes, a dot, then the chapters and words. Without a
  // summary there is no title to show, and details holds the problem alone.
  if (withTitle && archive.summary) details = "\u201c" + archive.summary->title + "\u201d \u00b7 " + details;
  auto* time = Gtk::manage(new Gtk::Label(when));
  time->set_xalign(0);
  time->get_style_context()->add_class("section-title");
  auto* detailsLabel = Gtk::manage(new Gtk::Label(details));
  detailsLabel->set_xalign(0);
  detailsLabel->set_line_wrap(true);
  detailsLabel->set_max_width_chars(1);  // wraps at the row's width instead of widening the dialog
  detailsLabel->get_style_context()->add_class("row-words");
  // An unusable archive stays in the list, dimmed, so that its problem can be read; selected and
  // the activation handler turn it down.
  if (!archive.usable()) {
    time->get_style_context()->add_class("dim");
    detailsLabel->get_style_context()->add_class("dim");
  }
  texts->pack_start(*time, Gtk::PACK_SHRINK);
  texts->pack_start(*detailsLabel, Gtk::PACK_SHRINK);
  texts->set_border_width(8);
  row->add(*texts);
  if (archive.summary) row->set_tooltip_text(archive.summary->title);
  setAccessible(*row, when, details);
  return row;
}

}  // namespace

// Rows are appended in the order of _archives, and a row's index is later used to find its
// archive, so neither may be sorted or changed on its own afterwards.
RestoreBackupDialog::RestoreBackupDialog(Gtk::Window* parent, std::vector<BackupArchive> archives, bool withTitles)
    : Gtk::Dialog("Restore from Backup", true), _archives(std::move(archives)) {
  if (parent) set_transient_for(*parent);
  set_default_size(560, 440);
  get_style_context()->add_class("plotloom-dialog");
  Theme::attach(*this);

  _heading.get_style_context()->add_class("dialog-title");
  _heading.set_halign(Gtk::ALIGN_START);
  _explanation.set_xalign(0);
  _explanation.set_line_wrap(true);
  _explanation.get_style_context()->add_class("dim");
  _empty.get_style_context()->add_class("dim");
  _list.get_style_context()->add_class("backups");
  _list.get_accessible()->set_name("Backups");
  _list.set_selection_mode(Gtk::SELECTION_SINGLE);
  // Read once, so that every row's time is worded against the same moment.
  const DateTime now = DateTime::now();
  for (const auto& archive : _archives) _list.append(*makeRow(archive, now, withTitles));
  _scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroller.set_shadow_type(Gtk::SHADOW_IN);
  _scroller.add(_list);
  _body.add(_empty, "empty");
  _body.add(_scroller, "backups");
  auto* content = get_content_area();
  content->set_spacing(16);
  content->pack_start(_heading, Gtk::PACK_SHRINK);
  content->pack_start(_explanation, Gtk::PACK_SHRINK);
  content->pack_start(_body, Gtk::PACK_EXPAND_WIDGET);

  auto* cancel = add_button("Cancel", Gtk::RESPONSE_CANCEL);
  cancel->get_style_context()->add_class("flat");
  _restore = add_button("Restore", kRestoreResponse);
  _restore->get_style_context()->add_class("suggested-action");
  _restore->get_accessible()->set_name("Restore");
  _restore->set_tooltip_text("Open the chosen backup as a new novel");
  // Cancel is the default button; restoring takes the Restore button or the activation of a row.
  set_default_response(Gtk::RESPONSE_CANCEL);

  _list.signal_selected_rows_changed().connect([this] { _restore->set_sensitive(selected() != nullptr); });
  // A double click or Enter on a row chooses it at once, without the Restore button. An index of
  // -1 becomes a huge size_t and fails the bounds check.
  _list.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
    const auto index = static_cast<size_t>(row->get_index());
    if (index < _archives.size() && _archives[index].usable()) choose(&_archives[index]);
  });
  signal_response().connect(sigc::mem_fun(*this, &RestoreBackupDialog::onResponse));
  show_all();
  _body.set_visible_child(_archives.empty() ? static_cast<Gtk::Widget&>(_empty) : _scroller);
  // Preselects the first usable archive: if the first is unusable and the second is not, row 1 is
  // selected.
  auto firstUsable = std::find_if(_archives.begin(), _archives.end(), [](const auto& a) { return a.usable(); });
  if (firstUsable != _archives.end())
    _list.select_row(*_list.get_row_at_index(static_cast<int>(firstUsable - _archives.begin())));
  // Covers the case where no archive is usable: nothing was selected, so no selection signal has
  // switched the button off.
  _restore->set_sensitive(selected() != nullptr);
}

RestoreBackupDialog::~RestoreBackupDialog() = default;

// Shows the dialog and waits until choose or onResponse sets _closed. The choice is copied out
// before the dialog is destroyed; on cancel it is empty and onRestore is not called.
Task<void> RestoreBackupDialog::run(Gtk::Window* parent, const RestoreBackupInputs& requested) {
  // Copied before the first wait, while the caller's lives (not taken by value: see Dialogs).
  auto inputs = std::make_shared<RestoreBackupInputs>(requested);
  auto dialog = std::make_unique<RestoreBackupDialog>(parent, inputs->archives, inputs->withTitles);
  auto closed = dialog->_closed;
  dialog->present();
  co_await closed->wait();
  auto chosen = dialog->_chosen;
  dialog.reset();
  // Once the dialog is gone, so that whatever the caller does next happens in its window.
  if (chosen && inputs->onRestore) inputs->onRestore(std::move(*chosen));
}

namespace {

// Builds the inputs in a plain function instead of with braces inside the coroutine. The callback
// shares ownership of the optional, so the choice it writes can be read by the caller once run has
// finished.
RestoreBackupInputs restoreInputs(std::vector<BackupArchive> archives, bool withTitles,
                                  std::shared_ptr<std::optional<BackupArchive>> chosen) {
  RestoreBackupInputs inputs;
  inputs.archives = std::move(archives);
  inputs.withTitles = withTitles;
  inputs.onRestore = [chosen](BackupArchive archive) { *chosen = std::move(archive); };
  return inputs;
}

}  // namespace

// Gives what BackupService::restore returns, or nothing when the writer cancelled or the restore
// failed; a failure is also reported through `tell`, which must be set.
Task<std::optional<std::string>> RestoreBackupDialog::chooseAndRestore(Gtk::Window* parent,
                                                                        std::vector<BackupArchive> archives,
                                                                        bool withTitles, std::string parentFolder,
                                                                        std::function<void(std::string)> tell) {
  auto chosen = std::make_shared<std::optional<BackupArchive>>();
  const auto inputs = restoreInputs(std::move(archives), withTitles, chosen);
  // run takes the inputs by reference; they stay in this coroutine's frame until the wait is over.
  auto choosing = run(parent, inputs);
  co_await choosing;
  // Tests the optional, not the shared pointer around it, which is never null here.
  if (!*chosen) co_return std::nullopt;
  try {
    auto restoring = BackupService::restore((*chosen)->path, parentFolder);
    // Awaited inside the try, so that an error raised while restoring reaches the handlers below.
    // Both handlers fall through to the empty result at the end.
    co_return co_await restoring;
  } catch (const BackupRefusedError& e) {
    tell(std::string("This backup cannot be restored: ") + e.what());
  } catch (const std::exception& e) {
    // Unlike a refusal, which is only told to the writer, other errors are also logged with the
    // archive's path.
    std::fprintf(stderr, "Could not restore \"%s\": %s\n", (*chosen)->path.c_str(), e.what());
    tell(std::string("Could not restore the backup: ") + e.what());
  }
  co_return std::nullopt;
}

// For 3 chapters and 950 words it joins both counts with a middle dot; an archive without a
// summary gives its problem instead.
std::string RestoreBackupDialog::detailsOf(const BackupArchive& archive) {
  if (!archive.summary) return archive.problem;
  return countedText(archive.summary->chapters, "chapter", "chapters") + " \u00b7 " +
         groupDigits(archive.summary->words) + " words";
}

// Null when no row is selected or the selected archive is unusable. The pointer leads into
// _archives, so it is good only while the dialog lives.
const BackupArchive* RestoreBackupDialog::selected() const {
  const auto* row = _list.get_selected_row();
  if (!row) return nullptr;
  const auto index = static_cast<size_t>(row->get_index());
  return index < _archives.size() && _archives[index].usable() ? &_archives[index] : nullptr;
}

// Both the Restore button and row activation end here; once _closed is set, a further call does
// nothing. _chosen is filled before succeed, because that lets run go on, read the choice and
// destroy the dialog.
void RestoreBackupDialog::choose(const BackupArchive* archive) {
  if (!archive || _closed->isSet()) return;
  _chosen = *archive;
  Dialogs::close(*this);
  _closed->succeed();
}

// Restore with nothing usable selected leaves the dialog open, as choose ignores null. Any other
// response, closing the window included, ends the wait with _chosen untouched, which run takes as
// cancelled.
void RestoreBackupDialog::onResponse(int response) {
  if (response == kRestoreResponse) {
    choose(selected());
    return;
  }
  Dialogs::close(*this);
  _closed->succeed();
}

}  // namespace plotloom
