// ChapterSidebar: the novel's chapters at the left of the workspace, with the title, the word
// total and a button for a new chapter; rows are chosen, renamed, deleted and dragged into order.
#pragma once

#include "core/task.hpp"
#include "models/project.hpp"
#include "widgets/fixed_width_box.hpp"
#include "widgets/reorderable_list.hpp"
#include "widgets/target_progress.hpp"

#include <giomm/menumodel.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/searchbar.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/window.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plotloom {

// What the owner hands the panel on every redraw. Fill it in a plain function, never with braces
// inside a coroutine (see the note on aggregates in core/task.hpp).
struct ChapterSidebarInputs {
  std::shared_ptr<NovelProject> project;
  std::shared_ptr<Chapter> selectedChapter;  // or nullptr; matched by id
  std::function<void(std::shared_ptr<Chapter>)> onChapterSelected;
  std::function<void()> onAddChapter;
  std::function<void(std::shared_ptr<Chapter>)> onDeleteChapter;                 // confirmed
  std::function<void(std::shared_ptr<Chapter>, std::string)> onRenameChapter;    // title as typed
  std::function<void(std::vector<std::shared_ptr<Chapter>>)> onReorderChapters;  // all, in new order
  std::function<void(std::shared_ptr<Chapter>)> onSetChapterTarget;
  // Word targets: the novel's, and the chapters' by id; progress is shown where there is one.
  std::optional<int64_t> novelTarget;
  std::map<std::string, int64_t> chapterTargets;
  // The novel's menu in the header (targets, history, deleted pages), as window actions.
  Glib::RefPtr<Gio::MenuModel> novelMenu;
};

class ChapterListTile;

// Changes no record itself: every action goes to a callback, and the owner calls update again.
class ChapterSidebar : public FixedWidthBox {
 public:
  static constexpr int kWidth = 280;
  // Said when a chapter is to be deleted.
  static constexpr const char* kBroughtBack =
      "Its pages can be brought back from \u201cDeleted Pages\u2026\u201d in the novel\u2019s menu.";

  ChapterSidebar();
  ~ChapterSidebar() override;

  void update(ChapterSidebarInputs inputs);
  // What the chapter's row shows changed (its count as the writer types, its title): its row and
  // the novel's total follow, no other row is touched.
  void updateRow(const std::shared_ptr<Chapter>& chapter);
  // Another chapter is chosen (or none): only the rows' selection changes.
  void select(const std::shared_ptr<Chapter>& chapter);

  // The chapters as listed: a copy of the project's list sorted by order.
  const std::vector<std::shared_ptr<Chapter>>& displayList() const { return _displayList; }
  ReorderableList& list() { return _list; }

  // Type-ahead: typing in the list opens a "Find a chapter" field that moves the keyboard to the
  // first chapter whose title holds the text (Down and Up: the next and previous one; Enter
  // chooses it; Escape closes the field), so any of hundreds of chapters is a few keys away.
  Gtk::SearchEntry& findEntry() { return _find; }
  // The index in displayList() of the chapter the field points at, or -1.
  int foundIndex() const { return _found; }

 private:
  friend class ChapterListTile;

  int64_t _calculateTotalWords() const;
  Task<void> _showRenameDialog(std::shared_ptr<Chapter> chapter);
  Task<void> _showDeleteDialog(std::shared_ptr<Chapter> chapter);
  void _reorder(int from, int gap);
  // Points at the first chapter at or after `from` (before it, going back) whose title holds the
  // field's text; false when none does.
  bool findFrom(int from, int step);
  // The row found is drawn as such while the field is open.
  void markFound();
  Gtk::Window* parentWindow();

  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  ChapterSidebarInputs _inputs;
  std::vector<std::shared_ptr<Chapter>> _displayList;
  // Containers before what they hold: members go in reverse order.
  Gtk::Box _header{Gtk::ORIENTATION_VERTICAL, 4};
  Gtk::Box _titleRow{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::Label _title;
  Gtk::Label _total;
  TargetProgress _novelProgress{"Novel target"};
  Gtk::MenuButton _novelMenuButton;
  Gtk::Button _newChapter;
  Gtk::SearchBar _findBar;
  Gtk::SearchEntry _find;
  int _found = -1;
  Gtk::ScrolledWindow _scroller;
  ReorderableList _list{"plotloom/chapter-row"};
};

}  // namespace plotloom
