// CommentsDialog: every comment of the novel in reading order, each opening its page on its words.
#include "widgets/comments_dialog.hpp"

#include "widgets/dialogs.hpp"
#include "widgets/theme.hpp"

#include <gtkmm/box.h>
#include <gtkmm/listboxrow.h>

namespace plotloom {

namespace {

// A comment: its text, then where it is and the words it is on; a resolved one greyed.
Gtk::ListBoxRow* makeRow(const CommentsListEntry& entry) {
  auto* row = Gtk::manage(new Gtk::ListBoxRow());
  row->get_style_context()->add_class("comment-row");
  if (entry.resolved) row->get_style_context()->add_class("resolved");
  auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  auto* text = Gtk::manage(new Gtk::Label(entry.text.empty() ? "(no text)" : entry.text));
  text->set_xalign(0);
  text->set_line_wrap(true);
  // For a resolved comment this reads: Chapter One · Page 2 · “the words” · resolved. It stays on
  // one line, cut with an ellipsis at the end, while the comment's own text above it wraps.
  auto* where = Gtk::manage(new Gtk::Label(entry.place + " \u00b7 \u201c" + entry.words + "\u201d" +
                                           (entry.resolved ? " \u00b7 resolved" : "")));
  where->set_xalign(0);
  where->set_ellipsize(Pango::ELLIPSIZE_END);
  where->get_style_context()->add_class("dim");
  texts->pack_start(*text, Gtk::PACK_SHRINK);
  texts->pack_start(*where, Gtk::PACK_SHRINK);
  texts->set_border_width(8);
  row->add(*texts);
  row->get_accessible()->set_name(entry.text);
  return row;
}

}  // namespace

CommentsDialog::CommentsDialog(Gtk::Window* parent, const std::vector<CommentsListEntry>& entries)
    : Gtk::Dialog("Comments", true) {
  if (parent) set_transient_for(*parent);
  set_default_size(520, 440);
  get_style_context()->add_class("plotloom-dialog");
  Theme::attach(*this);

  _heading.get_style_context()->add_class("dialog-title");
  _heading.set_halign(Gtk::ALIGN_START);
  _empty.get_style_context()->add_class("dim");
  _list.get_accessible()->set_name("Comments");
  _list.set_selection_mode(Gtk::SELECTION_NONE);
  _list.set_activate_on_single_click(true);
  for (const auto& entry : entries) _list.append(*makeRow(entry));
  // Rows are appended in the order of the entries and never sorted or filtered, so a row's index
  // is also its entry's: the third row has index 2 and gives entries[2]. The handler holds its own
  // copy of the entries, since the reference passed in need not outlive the constructor.
  _list.signal_row_activated().connect([this, entries](Gtk::ListBoxRow* row) {
    const int index = row->get_index();
    if (index < 0 || static_cast<size_t>(index) >= entries.size()) return;
    // Set before the response, whose handler wakes run(), which then reads it.
    _chosen = entries[static_cast<size_t>(index)];
    response(Gtk::RESPONSE_ACCEPT);
  });
  _scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroller.set_shadow_type(Gtk::SHADOW_IN);
  _scroller.add(_list);
  _body.add(_empty, "empty");
  _body.add(_scroller, "comments");
  auto* content = get_content_area();
  content->set_spacing(16);
  content->pack_start(_heading, Gtk::PACK_SHRINK);
  content->pack_start(_body, Gtk::PACK_EXPAND_WIDGET);
  auto* close = add_button("Close", Gtk::RESPONSE_CLOSE);
  close->get_style_context()->add_class("flat");
  set_default_response(Gtk::RESPONSE_CLOSE);
  // Every way of closing ends here, whatever the response: a row, the button, Escape or the
  // window's own close. Only _chosen tells them apart, and it stays empty unless a row was
  // activated.
  signal_response().connect([this](int) {
    Dialogs::close(*this);
    _closed->succeed();
  });
  show_all();
  // After show_all(), since a Gtk::Stack does not switch to a child that is still hidden.
  _body.set_visible_child(entries.empty() ? static_cast<Gtk::Widget&>(_empty) : _scroller);
}

Task<void> CommentsDialog::run(Gtk::Window* parent, const CommentsListInputs& requested) {
  // Copied before the first wait, while the caller's lives.
  auto inputs = std::make_shared<CommentsListInputs>(requested);
  auto dialog = std::make_unique<CommentsDialog>(parent, inputs->entries);
  // A share of the event held apart from the dialog, so that the wait does not depend on the
  // dialog's own member.
  auto closed = dialog->_closed;
  dialog->present();
  co_await closed->wait();
  // Copied out first, as the next line destroys the dialog and its _chosen.
  auto chosen = dialog->_chosen;
  dialog.reset();
  // Once the dialog is gone, so that the page opens in its window.
  if (chosen && inputs->onOpen) inputs->onOpen(*chosen);
}

}  // namespace plotloom
