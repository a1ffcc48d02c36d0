// DeletedPagesDialog: the pages deleted from the novel whose snapshots are kept, to bring one back
// or to empty them all.
#include "widgets/deleted_pages_dialog.hpp"

#include "core/text.hpp"
#include "widgets/dialogs.hpp"
#include "widgets/quiet_updates.hpp"
#include "widgets/snapshots_panel.hpp"
#include "widgets/theme.hpp"

#include <gtkmm/box.h>
#include <gtkmm/listboxrow.h>

namespace plotloom {

namespace {

// A deleted page: its title and where and when it was, with its own Restore button.
Gtk::ListBoxRow* makeRow(const std::shared_ptr<Snapshot>& snapshot, const DateTime& now,
                         std::function<void()> restore) {
  // Every widget here is managed, so the list the row is appended to ends up owning it and all its
  // children.
  auto* row = Gtk::manage(new Gtk::ListBoxRow());
  row->get_style_context()->add_class("deleted-page-row");
  row->set_activatable(false);
  auto* content = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
  auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  // Without a title the label would be blank and a screen reader would have nothing to call the
  // row by, as the same text becomes its accessible name below.
  const std::string title = snapshot->pageTitle.empty() ? "Untitled page" : snapshot->pageTitle;
  const std::string details = DeletedPagesDialog::detailsOf(*snapshot, now);
  auto* titleLabel = Gtk::manage(new Gtk::Label(title));
  titleLabel->set_xalign(0);
  titleLabel->set_ellipsize(Pango::ELLIPSIZE_END);
  titleLabel->get_style_context()->add_class("section-title");
  auto* detailsLabel = Gtk::manage(new Gtk::Label(details));
  detailsLabel->set_xalign(0);
  detailsLabel->set_line_wrap(true);
  detailsLabel->set_max_width_chars(1);  // wraps at the row's width instead of widening the dialog
  detailsLabel->get_style_context()->add_class("row-words");
  texts->pack_start(*titleLabel, Gtk::PACK_SHRINK);
  texts->pack_start(*detailsLabel, Gtk::PACK_SHRINK);
  texts->set_valign(Gtk::ALIGN_CENTER);
  auto* button = Gtk::manage(new Gtk::Button("Restore"));
  button->get_accessible()->set_name("Restore");
  button->set_tooltip_text("Put the page back where it was");
  button->set_valign(Gtk::ALIGN_CENTER);
  // The button keeps the callback, and with it the snapshot captured there, for as long as the row
  // lives.
  button->signal_clicked().connect(std::move(restore));
  content->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  content->pack_start(*button, Gtk::PACK_SHRINK);
  content->set_border_width(8);
  row->add(*content);
  setAccessible(*row, title, details);
  return row;
}

}  // namespace

// `pages` is only read here: each row's callback holds its own share of its snapshot, so the
// vector may go once the dialog is built. The count is kept for the question asked before
// emptying.
DeletedPagesDialog::DeletedPagesDialog(Gtk::Window* parent,
                                       const std::vector<std::shared_ptr<Snapshot>>& pages)
    : Gtk::Dialog("Deleted Pages", true), _count(pages.size()) {
  if (parent) set_transient_for(*parent);
  set_default_size(560, 440);
  get_style_context()->add_class("plotloom-dialog");
  Theme::attach(*this);

  _heading.get_style_context()->add_class("dialog-title");
  _heading.set_halign(Gtk::ALIGN_START);
  _empty.get_style_context()->add_class("dim");
  _list.get_style_context()->add_class("deleted-pages");
  _list.get_accessible()->set_name("Deleted Pages");
  _list.set_selection_mode(Gtk::SELECTION_NONE);
  // One reading of the clock serves all the rows, so that midnight passing meanwhile cannot make
  // two of them disagree on what "today" is.
  const DateTime now = DateTime::now();
  for (const auto& snapshot : pages)
    _list.append(*makeRow(snapshot, now, [this, snapshot] {
      // Set before the response is sent: response() calls _onResponse before it returns, and that
      // ends the wait in run(), which reads this.
      _restoring = snapshot;
      response(kRestoreResponse);
    }));
  _scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroller.set_shadow_type(Gtk::SHADOW_IN);
  _scroller.add(_list);
  _body.add(_empty, "empty");
  _body.add(_scroller, "pages");
  auto* content = get_content_area();
  content->set_spacing(16);
  content->pack_start(_heading, Gtk::PACK_SHRINK);
  content->pack_start(_body, Gtk::PACK_EXPAND_WIDGET);

  auto* empty = add_button("Empty Deleted Pages", kEmptyResponse);
  empty->get_style_context()->add_class("destructive-action");
  // With no pages there is nothing to empty, and the question would speak of "the 0 deleted
  // pages".
  empty->set_sensitive(!pages.empty());
  auto* close = add_button("Close", Gtk::RESPONSE_CLOSE);
  close->get_style_context()->add_class("flat");
  set_default_response(Gtk::RESPONSE_CLOSE);
  signal_response().connect(sigc::mem_fun(*this, &DeletedPagesDialog::_onResponse));
  show_all();
  // After show_all, because a stack does not switch to a child that is still hidden.
  _body.set_visible_child(pages.empty() ? static_cast<Gtk::Widget&>(_empty) : _scroller);
}

// A question about emptying may still be open. Dropping the only strong reference tells
// _confirmEmpty, which holds a weak one, not to touch the dialog again.
DeletedPagesDialog::~DeletedPagesDialog() {
  _alive.reset();
}

Task<void> DeletedPagesDialog::run(Gtk::Window* parent, const DeletedPagesInputs& requested) {
  // Copied before the first wait, while the caller's lives (not taken by value: see Dialogs).
  auto inputs = std::make_shared<DeletedPagesInputs>(requested);
  auto dialog = std::make_unique<DeletedPagesDialog>(parent, inputs->pages);
  // A share of its own, so that the event waited on does not depend on the dialog's lifetime.
  auto closed = dialog->_closed;
  dialog->present();
  co_await closed->wait();
  // Both answers are taken out before the reset below destroys the dialog that holds them.
  auto restoring = dialog->_restoring;
  const bool emptying = dialog->_emptying;
  dialog.reset();
  // Once the dialog is gone, so that whatever the owner does next happens in its window.
  if (restoring) {
    if (inputs->onRestore) inputs->onRestore(restoring);
  } else if (emptying) {
    if (inputs->onEmpty) inputs->onEmpty();
  }
}

// Builds the line from its parts: without a chapter title the first part drops out and "deleted
// today, 14:02 · 312 words" gets its capital at the end, giving "Deleted today, 14:02 · 312
// words".
std::string DeletedPagesDialog::detailsOf(const Snapshot& snapshot, const DateTime& now) {
  std::string when = SnapshotsPanel::timeText(snapshot.takenAt, now);
  // "today, 14:02" inside the sentence; dates start with their day.
  when[0] = g_ascii_tolower(when[0]);
  // Under any other reason the snapshot was not taken by the deletion, so its time is given as
  // that of the last snapshot and not as when the page was deleted.
  const bool deleted = snapshot.reason == Snapshot::Reason::kPageDeleted ||
                       snapshot.reason == Snapshot::Reason::kChapterDeleted;
  std::string details = snapshot.chapterTitle.empty() ? "" : "In " + snapshot.chapterTitle + " \u00b7 ";
  details +=
      (deleted ? "deleted " : "last snapshot ") + when + " \u00b7 " + wordCountText(snapshot.wordCount);
  details[0] = g_ascii_toupper(details[0]);
  return details;
}

// Only emptying leaves the dialog open, behind its question. Restore, "Close" and the window's own
// closing all finish at once, and run() tells them apart by `_restoring`.
void DeletedPagesDialog::_onResponse(int response) {
  if (response == kEmptyResponse) {
    _confirmEmpty().detach();
    return;
  }
  _finish();
}

Task<void> DeletedPagesDialog::_confirmEmpty() {
  // Taken before the wait, since `this` may be gone after it and could not be asked then.
  std::weak_ptr<bool> alive = _alive;
  const std::string what =
      _count == 1 ? "the deleted page" : "the " + std::to_string(_count) + " deleted pages";
  const ConfirmDialogOptions options(
      "Empty Deleted Pages", "Delete the snapshots of " + what + " for good? They cannot be brought back.",
      "Empty");
  bool confirmed = co_await Dialogs::confirm(this, options);
  // The order matters for what follows: no member is touched until the dialog is known to be there
  // still.
  if (!confirmed || alive.expired()) co_return;
  _emptying = true;
  _finish();
}

// The event comes last: once run() goes on, it destroys this dialog.
void DeletedPagesDialog::_finish() {
  Dialogs::close(*this);
  _closed->succeed();
}

}  // namespace plotloom
