// MoveToChapterDialog: asks which other chapter a page goes to.
#include "widgets/move_to_chapter_dialog.hpp"

#include "widgets/dialogs.hpp"
#include "widgets/reorderable_list.hpp"

#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/listboxrow.h>
#include <gtkmm/scrolledwindow.h>

namespace plotloom {

// Builds a dialog with one row for each chapter the page could go to, waits for the response and
// turns the selected row back into a chapter. `others` and the list's rows are filled in the same
// order, so a row's index is also the chapter's index in `others`; sorting or filtering just one
// of them would return the wrong chapter. The coroutine holds the dialog across the wait, which
// keeps the list readable afterwards.
Task<std::shared_ptr<Chapter>> MoveToChapterDialog::ask(Gtk::Window* parent, std::string pageTitle,
                                                        std::vector<std::shared_ptr<Chapter>> chapters,
                                                        std::string fromChapterId) {
  std::vector<std::shared_ptr<Chapter>> others;
  for (auto& chapter : sortedByOrder(chapters))
    if (chapter && chapter->id != fromChapterId) others.push_back(chapter);

  auto dialog = Dialogs::makeDialog(parent, "Move to Chapter", "Move", false);
  auto* content = dialog->get_content_area();
  auto* question = Gtk::manage(new Gtk::Label(others.empty() ? "There is no other chapter to move \u201c" + pageTitle +
                                                                   "\u201d to."
                                                             : "Move \u201c" + pageTitle + "\u201d to the end of:"));
  question->set_xalign(0);
  question->set_line_wrap(true);
  question->set_max_width_chars(44);
  content->pack_start(*question, Gtk::PACK_SHRINK);

  auto* list = Gtk::manage(new Gtk::ListBox());
  list->set_selection_mode(Gtk::SELECTION_BROWSE);
  list->get_accessible()->set_name("Chapters");
  list->get_style_context()->add_class("move-chapters");
  for (const auto& chapter : others) {
    auto* title = Gtk::manage(new Gtk::Label(chapter->title));
    title->set_xalign(0);
    title->set_ellipsize(Pango::ELLIPSIZE_END);
    title->set_margin_top(6);
    title->set_margin_bottom(6);
    title->set_margin_start(8);
    title->set_margin_end(8);
    auto* row = Gtk::manage(new Gtk::ListBoxRow());
    row->add(*title);
    row->get_accessible()->set_name(chapter->title);
    list->append(*row);
  }
  auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->set_shadow_type(Gtk::SHADOW_IN);
  // The scroller grows with its rows between the two heights below, and scrolls once they need
  // more than 320 pixels.
  scroller->set_propagate_natural_height(true);
  scroller->set_min_content_height(48);
  scroller->set_max_content_height(320);
  scroller->set_size_request(320, -1);
  scroller->add(*list);
  // With no rows, show_all() skips the scroller and leaves just the sentence saying there is no
  // other chapter.
  scroller->set_no_show_all(others.empty());
  content->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);

  // Captures a plain pointer, as the handler belongs to a list inside the dialog and should not
  // own it.
  auto updateMove = [dialog = dialog.get(), list] {
    dialog->set_response_sensitive(Gtk::RESPONSE_OK, list->get_selected_row() != nullptr);
  };
  list->signal_row_selected().connect([updateMove](Gtk::ListBoxRow*) { updateMove(); });
  if (auto* first = list->get_row_at_index(0)) list->select_row(*first);
  // Needed for the empty list, where no row is selected and no signal comes: "Move" is then
  // insensitive from the start.
  updateMove();
  dialog->show_all();
  if (auto* first = list->get_row_at_index(0)) first->grab_focus();

  Dialogs::ResponseAwaiter waiting(*dialog);
  const int response = co_await waiting;
  auto* chosen = list->get_selected_row();
  if (response != Gtk::RESPONSE_OK || !chosen) co_return nullptr;
  const int index = chosen->get_index();
  // With chapters A, B and C and the page in B, `others` holds A and C, so row 1 gives C. The
  // range check also covers the -1 of a row that is in no list.
  co_return index >= 0 && static_cast<size_t>(index) < others.size() ? others[index] : nullptr;
}

}  // namespace plotloom
