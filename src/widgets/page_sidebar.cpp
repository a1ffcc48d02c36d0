// PageSidebar: the selected chapter's pages between the chapter panel and the editor; rows are
// chosen, renamed and deleted through a right-click menu, and dragged into a new order.
#include "widgets/page_sidebar.hpp"

#include "core/text.hpp"
#include "widgets/app_bar.hpp"
#include "widgets/dialogs.hpp"
#include "widgets/quiet_updates.hpp"
#include "widgets/status_mark.hpp"

#include <gtkmm/eventbox.h>
#include <gtkmm/image.h>

namespace plotloom {

namespace {

// Where "Open Beside" stands among the menu's entries.
constexpr size_t kOpenBesideEntry = 2;

}  // namespace

// One page: drag handle, title and, above 0, its word count, and at its end a dot in the colour
// of its status. The whole row is a drag source, the handle included, and a right click anywhere
// on it opens the menu.
class PageListTile : public Gtk::ListBoxRow {
 public:
  // Builds the widgets once and leaves them without content: showRecords hands the page over
  // through setPage right after the row is made. The row keeps a reference to the sidebar, which
  // must therefore outlive it.
  explicit PageListTile(PageSidebar& sidebar) : _sidebar(sidebar) {
    get_style_context()->add_class("page-row");
    _handle.set_from_icon_name("list-drag-handle-symbolic", Gtk::ICON_SIZE_BUTTON);
    _handle.set_pixel_size(16);
    _handle.set_tooltip_text("Drag to reorder");
    _handle.get_accessible()->set_name("Drag to reorder");
    _handle.get_style_context()->add_class("drag-handle");
    _title.set_ellipsize(Pango::ELLIPSIZE_END);
    _title.set_xalign(0);
    _title.get_style_context()->add_class("page-title");
    _words.set_xalign(0);
    _words.get_style_context()->add_class("page-words");
    // Keeps a show_all further up from revealing an empty count; setPage shows and hides this
    // label itself.
    _words.set_no_show_all(true);
    _texts.pack_start(_title, Gtk::PACK_SHRINK);
    _texts.pack_start(_words, Gtk::PACK_SHRINK);
    _texts.set_valign(Gtk::ALIGN_CENTER);
    _content.pack_start(_handle, Gtk::PACK_SHRINK);
    _content.pack_start(_texts, Gtk::PACK_EXPAND_WIDGET);
    _content.pack_start(_status, Gtk::PACK_SHRINK);

    // An input-only window over the row's content: rows have none of their own.
    _area.set_visible_window(false);
    _area.add(_content);
    add(_area);
    sidebar.list().addDragSource(_area, *this);
    // The false at the end connects ahead of the default handler, so returning true stops the
    // press before the row or the list sees it. Other presses return false and go on to selection
    // and dragging.
    _area.signal_button_press_event().connect(
        [this, &sidebar](GdkEventButton* event) {
          if (!gdk_event_triggers_context_menu(reinterpret_cast<GdkEvent*>(event))) return false;
          sidebar._showContextMenu(reinterpret_cast<GdkEvent*>(event), _page, *this);
          return true;  // the list must not take it as a click that selects
        },
        false);
    // The menu key or Shift+F10 on the focused row. With no pointer event to place the menu by,
    // null is passed and the menu opens below the row.
    signal_popup_menu().connect([this, &sidebar] {
      sidebar._showContextMenu(nullptr, _page, *this);
      return true;
    });
  }

  // Runs again on rows that are kept, so it must also undo what the last record left: a count back
  // at 0 hides its label, and a null status is passed on to the mark. The page must not be null.
  // The status is looked up in the sidebar's inputs, which have to be in place before rows are
  // filled.
  void setPage(std::shared_ptr<Page> page) {
    _page = std::move(page);
    setText(_title, _page->title);
    std::string words = _page->wordCount > 0 ? wordCountText(_page->wordCount) : "";
    setText(_words, words);
    if (_words.get_visible() != !words.empty()) _words.set_visible(!words.empty());
    const StatusLabel* status = _sidebar.statusOf(*_page);
    _status.setLabel(status);
    std::string description = words;
    // With words "950 words" and a status "Draft" this gives "950 words, Status: Draft"; with no
    // words, just "Status: Draft". The inner parentheses make a std::string first, as two plain
    // literals cannot be added.
    if (status) description += (description.empty() ? "" : ", ") + ("Status: " + status->name);
    setAccessible(*this, _page->title, description);
  }

 private:
  PageSidebar& _sidebar;
  // Null until the first setPage; _showContextMenu ignores a null page.
  std::shared_ptr<Page> _page;
  Gtk::EventBox _area;
  Gtk::Box _content{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Image _handle;
  Gtk::Box _texts{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Label _title;
  Gtk::Label _words;
  StatusMark _status;
};

// The menu is built once, so its callbacks read _menuPage and _inputs when an entry is clicked and
// follow every later update. "Open Beside" has to stay at index 2 of this list to match
// kOpenBesideEntry. The rename and delete coroutines are detached: nothing awaits them, so they
// check for themselves whether the sidebar still exists.
PageSidebar::PageSidebar()
    : FixedWidthBox(kWidth),
      _menu([this] { _showRenameDialog(_menuPage).detach(); }, [this] { _showDeleteDialog(_menuPage).detach(); },
            {RowMenu::Entry("document-properties-symbolic", "Details\u2026",
                            [this] {
                              // The callback is copied before the call, here and below: the owner
                              // may call update from inside it, which replaces _inputs and would
                              // destroy the function while it runs. An unset callback makes the
                              // entry do nothing.
                              if (auto callback = _inputs.onEditDetails) callback(_menuPage);
                            }),
             RowMenu::Entry("go-jump-symbolic", "Move to Chapter\u2026",
                            [this] {
                              if (auto callback = _inputs.onMoveToChapter) callback(_menuPage);
                            }),
             RowMenu::Entry("view-dual-symbolic", "Open Beside",
                            [this] {
                              if (auto callback = _inputs.onOpenBeside) callback(_menuPage);
                            }),
             RowMenu::Entry("camera-photo-symbolic", "Take Snapshot",
                            [this] {
                              if (auto callback = _inputs.onTakeSnapshot) callback(_menuPage);
                            }),
             RowMenu::Entry("document-open-recent-symbolic", "Snapshots",
                            [this] {
                              if (auto callback = _inputs.onShowSnapshots) callback(_menuPage);
                            })}) {
  get_style_context()->add_class("page-sidebar");
  get_accessible()->set_name("Pages");

  _heading.set_xalign(0);
  _heading.get_style_context()->add_class("pages-title");
  auto* add = makeIconButton("list-add-symbolic", "New Page");
  if (auto* icon = dynamic_cast<Gtk::Image*>(add->get_image())) icon->set_pixel_size(20);
  add->signal_clicked().connect([this] {
    if (auto callback = _inputs.onAddPage) callback();
  });
  _header.get_style_context()->add_class("sidebar-header");
  _header.pack_start(_heading, Gtk::PACK_EXPAND_WIDGET);
  _header.pack_start(*add, Gtk::PACK_SHRINK);
  pack_start(_header, Gtk::PACK_SHRINK);

  _list.get_style_context()->add_class("sidebar-list");
  _list.get_style_context()->add_class("page-list");
  _list.get_accessible()->set_name("Page List");
  // Rows stand in the order of _displayList, so a row's index finds its page even while later
  // batches of rows are still to come.
  _list.onActivate = [this](int index) {
    if (index < 0 || static_cast<size_t>(index) >= _displayList.size()) return;
    // Copies: the callback may call update, which replaces both.
    auto page = _displayList[index];
    if (auto callback = _inputs.onPageSelected) callback(page);
  };
  _list.onReorder = [this](int from, int gap) { _reorder(from, gap); };
  _scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroller.add(_list);
  _empty.get_style_context()->add_class("empty-pages");
  _empty.set_halign(Gtk::ALIGN_CENTER);
  _empty.set_valign(Gtk::ALIGN_CENTER);
  _body.add(_scroller, "pages");
  _body.add(_empty, "empty");
  pack_start(_body, Gtk::PACK_EXPAND_WIDGET);
  show_all();
  // Comes after show_all because a Gtk::Stack does not switch to a child that is still hidden.
  _body.set_visible_child(_empty);
}

// Expires the weak pointers held by open rename and delete dialogs before any member goes, so
// their coroutines end without touching _inputs.
PageSidebar::~PageSidebar() {
  _alive.reset();
}

// The inputs are stored first because filling a row reads the status labels from them. Without a
// chapter the list is emptied and the "No pages yet" label shows.
void PageSidebar::update(PageSidebarInputs inputs) {
  _inputs = std::move(inputs);
  _displayList =
      _inputs.chapter ? sortedByOrder(_inputs.chapter->pages) : std::vector<std::shared_ptr<Page>>{};

  // Rows are kept by page id. For 40 new pages, 16 rows are made now, 16 in the next batch and 8
  // in the last, so the factory is called again after update has returned and may capture only
  // what lives as long as the list.
  _list.showRecords<Page, PageListTile>(
      _displayList, [this] { return Gtk::manage(new PageListTile(*this)); }, &PageListTile::setPage);
  _list.setSelectedKey(_inputs.selectedPage ? _inputs.selectedPage->id : "");

  Gtk::Widget& shown = _displayList.empty() ? static_cast<Gtk::Widget&>(_empty) : _scroller;
  if (_body.get_visible_child() != &shown) _body.set_visible_child(shown);
}

// Stores the page as well, so that _inputs agrees with the list; null becomes an empty key, which
// selects nothing.
void PageSidebar::select(const std::shared_ptr<Page>& page) {
  _inputs.selectedPage = page;
  _list.setSelectedKey(page ? page->id : "");
}

void PageSidebar::updateRow(const std::shared_ptr<Page>& page) {
  if (page) _list.refreshRecord<Page, PageListTile>(page, &PageListTile::setPage);
}

// Moves a copy and leaves _displayList alone: the new order appears when the owner calls update.
// With pages A B C D, from 0 and gap 3 give B C A D, since the gap is counted with A still in
// place. The check runs on signed values, before reordered turns them into size_t.
void PageSidebar::_reorder(int from, int gap) {
  if (!isMoveWithin(_displayList.size(), from, gap)) return;
  auto pages = reordered(_displayList, from, gap);
  if (auto callback = _inputs.onReorderPages) callback(std::move(pages));
}

// _menuPage is set before the menu opens, as its entries act on that page. The entry's text is
// chosen on each opening because setBesidePage can change the page beside in between; pages are
// compared by id, so another object for the same page still matches.
void PageSidebar::_showContextMenu(const GdkEvent* event, std::shared_ptr<Page> page, Gtk::Widget& row) {
  if (!page) return;
  _menuPage = std::move(page);
  const bool beside = _inputs.besidePage && _inputs.besidePage->id == _menuPage->id;
  _menu.setEntryText(kOpenBesideEntry, beside ? "Close Beside" : "Open Beside");
  if (event) {
    _menu.popup_at_pointer(event);
    return;
  }
  // From the keyboard: below the row, with the key press as the menu's trigger.
  GdkEvent* key = gtk_get_current_event();
  _menu.popup_at_widget(&row, Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, key);
  // GTK hands out a copy of the current event, or null when there is none; the copy is freed here,
  // once the menu has been given it.
  if (key) gdk_event_free(key);
}

const StatusLabel* PageSidebar::statusOf(const Page& page) const {
  return findStatusLabel(_inputs.statusLabels, page.details.statusId);
}

// Outside a window get_toplevel returns some other widget; the cast then gives null and the dialog
// gets no parent.
Gtk::Window* PageSidebar::parentWindow() {
  return dynamic_cast<Gtk::Window*>(get_toplevel());
}

// The page is taken by value: the coroutine waits while the dialog is open, and _menuPage may name
// another page by then.
Task<void> PageSidebar::_showRenameDialog(std::shared_ptr<Page> page) {
  if (!page) co_return;
  std::weak_ptr<bool> alive = _alive;
  const TextDialogOptions options("Rename Page", "Page Title", "", "Rename", page->title);
  auto title = co_await Dialogs::askText(parentWindow(), options);
  // Tested before any member is used, since the sidebar may have been destroyed during the wait;
  // the weak pointer lives in the coroutine and can still be read. No title means the writer
  // cancelled.
  if (!title || alive.expired()) co_return;
  if (auto callback = _inputs.onRenamePage) callback(page, *title);
}

// Waits and checks like _showRenameDialog. The callback is looked up after the answer, so it is
// the one from the latest update.
Task<void> PageSidebar::_showDeleteDialog(std::shared_ptr<Page> page) {
  if (!page) co_return;
  std::weak_ptr<bool> alive = _alive;
  const ConfirmDialogOptions options("Delete Page",
                                     "Are you sure you want to delete \"" + page->title + "\"?", "Delete");
  bool confirmed = co_await Dialogs::confirm(parentWindow(), options);
  if (!confirmed || alive.expired()) co_return;
  if (auto callback = _inputs.onDeletePage) callback(page);
}

}  // namespace plotloom
