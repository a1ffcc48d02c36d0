// PageSidebar: the selected chapter's pages between the chapter panel and the editor; rows are
// chosen, renamed and deleted through a right-click menu, and dragged into a new order.
#pragma once

#include "core/task.hpp"
#include "models/page_details.hpp"
#include "models/project.hpp"
#include "widgets/fixed_width_box.hpp"
#include "widgets/reorderable_list.hpp"
#include "widgets/row_menu.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plotloom {

// What the owner hands the panel on every redraw. Fill it in a plain function, never with braces
// inside a coroutine (see the note on aggregates in core/task.hpp).
struct PageSidebarInputs {
  std::shared_ptr<Chapter> chapter;
  std::shared_ptr<Page> selectedPage;  // or nullptr; matched by id
  std::function<void(std::shared_ptr<Page>)> onPageSelected;
  std::function<void()> onAddPage;
  std::function<void(std::shared_ptr<Page>)> onDeletePage;                 // confirmed
  std::function<void(std::shared_ptr<Page>, std::string)> onRenamePage;    // title as typed
  std::function<void(std::vector<std::shared_ptr<Page>>)> onReorderPages;  // all, in new order
  std::function<void(std::shared_ptr<Page>)> onTakeSnapshot;
  std::function<void(std::shared_ptr<Page>)> onShowSnapshots;
  std::function<void(std::shared_ptr<Page>)> onEditDetails;    // "Details…"
  std::function<void(std::shared_ptr<Page>)> onMoveToChapter;  // "Move to Chapter…"
  std::function<void(std::shared_ptr<Page>)> onOpenBeside;     // "Open Beside", or "Close Beside"
  std::shared_ptr<Page> besidePage;                            // the page open beside, or nullptr
  // The novel's labels in effect: each page's status is marked on its row in its label's colour.
  std::vector<StatusLabel> statusLabels;
};

class PageListTile;

// Changes no record itself: every action goes to a callback, and the owner calls update again.
class PageSidebar : public FixedWidthBox {
 public:
  static constexpr int kWidth = 200;

  PageSidebar();
  ~PageSidebar() override;

  void update(PageSidebarInputs inputs);
  // What the page's row shows changed (its count, its title): its row follows, no other row is
  // touched.
  void updateRow(const std::shared_ptr<Page>& page);
  // Another page of the chapter is chosen (or none): only the rows' selection changes.
  void select(const std::shared_ptr<Page>& page);
  // The page open beside the one being written (or none): its menu closes it.
  void setBesidePage(std::shared_ptr<Page> page) { _inputs.besidePage = std::move(page); }

  // The pages as listed: a copy of the chapter's list sorted by order.
  const std::vector<std::shared_ptr<Page>>& displayList() const { return _displayList; }
  ReorderableList& list() { return _list; }
  // The label of the page's status, or nullptr when it has none (or names no label of the novel).
  const StatusLabel* statusOf(const Page& page) const;
  // The menu a right click on a row opens.
  RowMenu& contextMenu() { return _menu; }

 private:
  friend class PageListTile;

  // At the pointer of `event`, or below `row` when opened from the keyboard (no event).
  void _showContextMenu(const GdkEvent* event, std::shared_ptr<Page> page, Gtk::Widget& row);
  Task<void> _showRenameDialog(std::shared_ptr<Page> page);
  Task<void> _showDeleteDialog(std::shared_ptr<Page> page);
  void _reorder(int from, int gap);
  Gtk::Window* parentWindow();

  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  PageSidebarInputs _inputs;
  std::vector<std::shared_ptr<Page>> _displayList;
  std::shared_ptr<Page> _menuPage;  // the page the menu was opened on
  Gtk::Box _header{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::Label _heading{"Pages"};
  Gtk::Stack _body;
  Gtk::ScrolledWindow _scroller;
  ReorderableList _list{"plotloom/page-row"};
  Gtk::Label _empty{"No pages yet"};
  RowMenu _menu;
};

}  // namespace plotloom
