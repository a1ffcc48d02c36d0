// ChapterSidebar: the novel's chapters at the left of the workspace, with the title, the word
// total and a button for a new chapter; rows are chosen, renamed, deleted and dragged into order.
#include "widgets/chapter_sidebar.hpp"

#include "core/text.hpp"
#include "widgets/dialogs.hpp"
#include "widgets/lazy_menu_button.hpp"
#include "widgets/quiet_updates.hpp"
#include "widgets/row_menu.hpp"

#include <gtkmm/eventbox.h>
#include <gtkmm/image.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/separator.h>

namespace plotloom {

// One chapter: icon, title, word count, the row menu (made when first opened) and the drag handle.
class ChapterListTile : public Gtk::ListBoxRow {
 public:
  // The menu's actions read _chapter when they are chosen, not when the menu is built, so a tile
  // that setChapter has given another chapter acts on that one.
  explicit ChapterListTile(ChapterSidebar& sidebar)
      : _sidebar(sidebar), _menuButton([this, &sidebar]() -> std::unique_ptr<Gtk::Menu> {
          // The dialog coroutines are detached and go on after the menu has closed. Each takes its
          // own shared_ptr, so the chapter lives on even if this tile changes or goes while the
          // dialog is open.
          return std::make_unique<RowMenu>(
              [this, &sidebar] { sidebar._showRenameDialog(_chapter).detach(); },
              [this, &sidebar] { sidebar._showDeleteDialog(_chapter).detach(); },
              std::vector<RowMenu::Entry>{
                  RowMenu::Entry("emblem-default-symbolic", "Set Word Target\u2026", [this, &sidebar] {
                    // The callback is copied before it is called, because it may lead to update,
                    // which replaces _inputs and the function stored there.
                    if (auto callback = sidebar._inputs.onSetChapterTarget) callback(_chapter);
                  })});
        }) {
    get_style_context()->add_class("chapter-row");
    _icon.set_from_icon_name("text-x-generic-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
    _title.set_ellipsize(Pango::ELLIPSIZE_END);
    _title.set_xalign(0);
    _title.get_style_context()->add_class("chapter-title");
    _words.set_xalign(0);
    _words.get_style_context()->add_class("row-words");
    _texts.pack_start(_title, Gtk::PACK_SHRINK);
    _texts.pack_start(_words, Gtk::PACK_SHRINK);
    _texts.pack_start(_progress, Gtk::PACK_SHRINK);
    _texts.set_valign(Gtk::ALIGN_CENTER);

    _menuButton.set_image_from_icon_name("view-more-symbolic", Gtk::ICON_SIZE_BUTTON);
    _menuButton.set_relief(Gtk::RELIEF_NONE);
    _menuButton.set_tooltip_text("Chapter Options");
    _menuButton.get_accessible()->set_name("Chapter Options");
    _menuButton.set_valign(Gtk::ALIGN_CENTER);
    _menuButton.set_focus_on_click(false);

    _handleIcon.set_from_icon_name("list-drag-handle-symbolic", Gtk::ICON_SIZE_BUTTON);
    _handle.add(_handleIcon);
    _handle.set_tooltip_text("Drag to reorder");
    _handle.get_accessible()->set_name("Drag to reorder");
    _handle.get_style_context()->add_class("drag-handle");
    _handle.set_valign(Gtk::ALIGN_CENTER);
    // The cursor belongs to the handle's Gdk window, which exists only once the widget is
    // realized, so it cannot be set directly in the constructor.
    _handle.signal_realize().connect(
        [this] { _handle.get_window()->set_cursor(Gdk::Cursor::create(get_display(), "grab")); }, true);
    sidebar.list().addDragSource(_handle, *this);

    _content.pack_start(_icon, Gtk::PACK_SHRINK);
    _content.pack_start(_texts, Gtk::PACK_EXPAND_WIDGET);
    _content.pack_start(_menuButton, Gtk::PACK_SHRINK);
    _content.pack_start(_handle, Gtk::PACK_SHRINK);
    add(_content);
    // Shift+F10 or the menu key on a focused row opens its menu, as the button would.
    signal_popup_menu().connect([this] {
      _menuButton.set_active(true);
      return true;
    });
  }

  // Fills the tile for a chapter, both when the list is shown and when updateRow refreshes one
  // row. The chapter must not be null.
  void setChapter(std::shared_ptr<Chapter> chapter) {
    _chapter = std::move(chapter);
    setText(_title, _chapter->title);
    setText(_words, wordCountText(_chapter->wordCount));
    // The accessible text reads the count back from _words, so it has to follow the line that sets
    // it.
    setAccessible(*this, _chapter->title, _words.get_text());
    const auto& targets = _sidebar._inputs.chapterTargets;
    // A chapter with no entry in the map passes nullopt as its target. With 500 words and an entry
    // of 2000, the progress is given 500 and 2000.
    auto target = targets.find(_chapter->id);
    _progress.setProgress(_chapter->wordCount,
                          target == targets.end() ? std::nullopt : std::optional<int64_t>(target->second));
  }

 private:
  ChapterSidebar& _sidebar;
  std::shared_ptr<Chapter> _chapter;
  Gtk::Box _content{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Image _icon;
  Gtk::Box _texts{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label _title;
  Gtk::Label _words;
  TargetProgress _progress{"Chapter target"};
  LazyMenuButton _menuButton;
  Gtk::EventBox _handle;
  Gtk::Image _handleIcon;
};

ChapterSidebar::ChapterSidebar() : FixedWidthBox(kWidth) {
  get_style_context()->add_class("chapter-sidebar");
  get_accessible()->set_name("Chapters");

  _title.get_style_context()->add_class("project-title");
  _title.set_xalign(0);
  _title.set_line_wrap(true);
  _title.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  // GTK applies the line limit only when wrapping and ellipsizing are both on; a longer title then
  // ends in an ellipsis on its second line.
  _title.set_lines(2);
  _title.set_ellipsize(Pango::ELLIPSIZE_END);
  _total.get_style_context()->add_class("project-total");
  _total.set_xalign(0);
  _novelMenuButton.set_image_from_icon_name("view-more-symbolic", Gtk::ICON_SIZE_BUTTON);
  _novelMenuButton.set_relief(Gtk::RELIEF_NONE);
  _novelMenuButton.set_tooltip_text("Novel Options");
  _novelMenuButton.get_accessible()->set_name("Novel Options");
  _novelMenuButton.set_valign(Gtk::ALIGN_START);
  _novelMenuButton.set_focus_on_click(false);
  // Keeps the show_all at the end of the constructor from revealing the button; update shows it
  // only when there is a menu.
  _novelMenuButton.set_no_show_all(true);
  _titleRow.pack_start(_title, Gtk::PACK_EXPAND_WIDGET);
  _titleRow.pack_start(_novelMenuButton, Gtk::PACK_SHRINK);
  _header.get_style_context()->add_class("sidebar-header");
  _header.pack_start(_titleRow, Gtk::PACK_SHRINK);
  _header.pack_start(_total, Gtk::PACK_SHRINK);
  _header.pack_start(_novelProgress, Gtk::PACK_SHRINK);
  pack_start(_header, Gtk::PACK_SHRINK);
  pack_start(*Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_HORIZONTAL)), Gtk::PACK_SHRINK);

  _newChapter.set_label("New Chapter");
  _newChapter.set_image_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_BUTTON);
  _newChapter.set_always_show_image(true);
  _newChapter.set_focus_on_click(false);
  _newChapter.get_style_context()->add_class("suggested-action");
  _newChapter.get_style_context()->add_class("new-chapter");
  _newChapter.get_accessible()->set_name("New Chapter");
  _newChapter.signal_clicked().connect([this] {
    if (auto callback = _inputs.onAddChapter) callback();
  });
  pack_start(_newChapter, Gtk::PACK_SHRINK);
  pack_start(*Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_HORIZONTAL)), Gtk::PACK_SHRINK);

  _list.get_style_context()->add_class("sidebar-list");
  _list.get_style_context()->add_class("chapter-list");
  _list.get_accessible()->set_name("Chapter List");
  _list.onActivate = [this](int index) {
    if (index < 0 || static_cast<size_t>(index) >= _displayList.size()) return;
    // Copies: the callback may call update, which replaces both.
    auto chapter = _displayList[index];
    if (auto callback = _inputs.onChapterSelected) callback(chapter);
  };
  _list.onReorder = [this](int from, int gap) { _reorder(from, gap); };
  _scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroller.add(_list);
  // The focused row is kept in view as the keyboard moves through the list.
  _list.set_focus_vadjustment(_scroller.get_vadjustment());

  _find.set_placeholder_text("Find a chapter");
  _find.get_accessible()->set_name("Find a chapter");
  _findBar.add(_find);
  _findBar.connect_entry(_find);
  _findBar.set_show_close_button(false);
  _findBar.get_style_context()->add_class("chapter-find");
  // A letter typed on the list starts the search with it.
  _list.signal_key_press_event().connect([this](GdkEventKey* event) {
    // Connected ahead of the list's own key handling, so the search bar sees the key first. A key
    // it does not take goes on to the list.
    return _findBar.handle_event(event) == GDK_EVENT_STOP;
  }, false);
  _find.signal_search_changed().connect([this] {
    // Each change of the text searches again from the first chapter. findFrom leaves _found alone
    // when it fails, so an empty field or a text without a match has to clear the old result here.
    if (_find.get_text().empty() || !findFrom(0, +1)) {
      _found = -1;
      markFound();
    }
  });
  _findBar.property_search_mode_enabled().signal_changed().connect([this] { markFound(); });
  // With nothing found yet _found is -1, so the search for the next match begins at 0. Past the
  // last match it finds nothing and the mark stays where it is; the search does not wrap round.
  _find.signal_next_match().connect([this] { findFrom(_found + 1, +1); });
  _find.signal_previous_match().connect([this] { findFrom(_found - 1, -1); });
  _find.signal_key_press_event().connect([this](GdkEventKey* event) {
    if (event->keyval != GDK_KEY_Down && event->keyval != GDK_KEY_Up) return false;
    const int step = event->keyval == GDK_KEY_Down ? +1 : -1;
    findFrom(_found + step, step);
    // Up and Down are taken even when there is no further match, so they do not move the focus out
    // of the field.
    return true;
  }, false);
  _find.signal_activate().connect([this] {
    // Enter without a match does nothing and leaves the field open.
    if (_found < 0 || static_cast<size_t>(_found) >= _displayList.size()) return;
    // Held before the bar closes and the callback runs, since what follows from either may change
    // _found or _displayList.
    auto chapter = _displayList[static_cast<size_t>(_found)];
    _findBar.set_search_mode(false);
    if (auto callback = _inputs.onChapterSelected) callback(chapter);
  });
  _find.signal_stop_search().connect([this] {
    _findBar.set_search_mode(false);
    _list.grab_focus();
  });
  pack_start(_findBar, Gtk::PACK_SHRINK);
  pack_start(_scroller, Gtk::PACK_EXPAND_WIDGET);
  show_all();
}

ChapterSidebar::~ChapterSidebar() {
  // A rename or delete dialog may still be open. When its coroutine resumes it finds its weak_ptr
  // expired and returns without touching this object.
  _alive.reset();
}

void ChapterSidebar::update(ChapterSidebarInputs inputs) {
  // Stored before anything is drawn: the tiles read their targets from _inputs while showRecords
  // fills them.
  _inputs = std::move(inputs);
  const auto& project = _inputs.project;
  setText(_title, project ? project->title : "");
  const int64_t total = _calculateTotalWords();
  setText(_total, wordCountText(total));
  _novelProgress.setProgress(total, _inputs.novelTarget);
  // Setting a model makes the button build its menu again, so a redraw with the same model leaves
  // it alone.
  if (_novelMenuButton.get_menu_model() != _inputs.novelMenu) _novelMenuButton.set_menu_model(_inputs.novelMenu);
  _novelMenuButton.set_visible(static_cast<bool>(_inputs.novelMenu));
  // The order of this list is what row indexes refer to in onActivate, findFrom and _reorder, so
  // it is renewed together with the rows.
  _displayList = project ? sortedByOrder(project->chapters) : std::vector<std::shared_ptr<Chapter>>{};

  _list.showRecords<Chapter, ChapterListTile>(
      _displayList, [this] { return Gtk::manage(new ChapterListTile(*this)); }, &ChapterListTile::setChapter);
  _list.setSelectedKey(_inputs.selectedChapter ? _inputs.selectedChapter->id : "");
}

void ChapterSidebar::select(const std::shared_ptr<Chapter>& chapter) {
  // Kept in _inputs too, so that the stored selection agrees with the one shown until the next
  // update.
  _inputs.selectedChapter = chapter;
  _list.setSelectedKey(chapter ? chapter->id : "");
}

// The chapter's new count must already be in the project, because the total is summed from there.
// A null chapter refreshes only the total. The rows are not sorted again, so a changed order needs
// update.
void ChapterSidebar::updateRow(const std::shared_ptr<Chapter>& chapter) {
  const int64_t total = _calculateTotalWords();
  setText(_total, wordCountText(total));
  _novelProgress.setProgress(total, _inputs.novelTarget);
  if (chapter) _list.refreshRecord<Chapter, ChapterListTile>(chapter, &ChapterListTile::setChapter);
}

int64_t ChapterSidebar::_calculateTotalWords() const {
  // Summed afresh over the project's chapters on each call, so there is no running total to drift:
  // 1200 and 800 words give 2000, and no project gives 0.
  int64_t total = 0;
  if (_inputs.project)
    for (const auto& chapter : _inputs.project->chapters) total += chapter->wordCount;
  return total;
}

void ChapterSidebar::markFound() {
  // While the field is closed this is -1, which no row index equals, so the loop takes the mark
  // off whichever row had it.
  const int shown = _findBar.get_search_mode() ? _found : -1;
  int index = 0;
  for (auto* row : _list.get_children()) {
    auto style = row->get_style_context();
    // The index counts every child, marked or not, and relies on the rows standing in the order of
    // _displayList.
    if (index++ == shown)
      style->add_class("found");
    else if (style->has_class("found"))
      style->remove_class("found");
  }
}

// Walks the list in one direction until a title matches or the list ends: from 3 with step -1 it
// looks at 3, 2, 1 and 0. A start outside the list finds nothing. On failure _found and the mark
// stay as they were.
bool ChapterSidebar::findFrom(int from, int step) {
  const Glib::ustring wanted = _find.get_text().casefold();
  if (wanted.empty()) return false;
  const int count = static_cast<int>(_displayList.size());
  for (int i = from; i >= 0 && i < count; i += step) {
    // Both sides are casefolded and the text may stand anywhere in the title, so "storm" finds
    // "The Storm".
    if (Glib::ustring(_displayList[static_cast<size_t>(i)]->title).casefold().find(wanted) == Glib::ustring::npos)
      continue;
    _found = i;
    // Highlighted and in view; the keyboard stays in the field for more letters.
    if (auto* row = _list.get_row_at_index(i)) {
      Gtk::Allocation place = row->get_allocation();
      auto adjustment = _scroller.get_vadjustment();
      const double top = place.get_y();
      // Scrolls only when the row's top or bottom is out of sight, then puts it a third of the way
      // down. With a page of 600 at 0, a row at 900 that is 50 high ends at 950, so the view moves
      // to 900 - 200 = 700. The floor of 0 serves rows near the top.
      if (top < adjustment->get_value() || top + place.get_height() > adjustment->get_value() + adjustment->get_page_size())
        adjustment->set_value(std::max(0.0, top - adjustment->get_page_size() / 3));
    }
    markFound();
    return true;
  }
  return false;
}

void ChapterSidebar::_reorder(int from, int gap) {
  // A move that isMoveWithin turns down ends here, before the callback is told of a new order.
  if (!isMoveWithin(_displayList.size(), from, gap)) return;
  auto chapters = reordered(_displayList, from, gap);
  if (auto callback = _inputs.onReorderChapters) callback(std::move(chapters));
}

Gtk::Window* ChapterSidebar::parentWindow() {
  // Outside a window get_toplevel gives some other widget, the cast gives null, and the dialogs
  // are then passed no parent.
  return dynamic_cast<Gtk::Window*>(get_toplevel());
}

Task<void> ChapterSidebar::_showRenameDialog(std::shared_ptr<Chapter> chapter) {
  // Taken before the wait, because the sidebar may be destroyed while the dialog is open. After
  // the co_await, alive has to be checked before any member is used.
  std::weak_ptr<bool> alive = _alive;
  const TextDialogOptions options("Rename Chapter", "Chapter Title", "", "Rename", chapter->title);
  auto title = co_await Dialogs::askText(parentWindow(), options);
  // No title means the dialog gave no answer, and the chapter keeps its name. A title that was
  // given is passed on unchanged.
  if (!title || alive.expired()) co_return;
  if (auto callback = _inputs.onRenameChapter) callback(chapter, *title);
}

Task<void> ChapterSidebar::_showDeleteDialog(std::shared_ptr<Chapter> chapter) {
  std::weak_ptr<bool> alive = _alive;
  // Its pages' text is kept first: the writer is told where it comes back from, not that it never does.
  const ConfirmDialogOptions options("Delete Chapter",
                                     "Are you sure you want to delete \"" + chapter->title + "\"? " + kBroughtBack,
                                     "Delete");
  bool confirmed = co_await Dialogs::confirm(parentWindow(), options);
  // The same check as for renaming: a refusal or a sidebar that has gone ends here, before _inputs
  // is read.
  if (!confirmed || alive.expired()) co_return;
  if (auto callback = _inputs.onDeleteChapter) callback(chapter);
}

}  // namespace plotloom
