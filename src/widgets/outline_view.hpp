// OutlineView: the novel as a table, chapters with their pages beneath, each page's details in
// columns that are edited in place, sorted and filtered.
#pragma once

#include "models/page_details.hpp"
#include "models/project.hpp"
#include "models/story_note.hpp"

#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/cellrenderercombo.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/label.h>
#include <gtkmm/liststore.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/treemodelfilter.h>
#include <gtkmm/treestore.h>
#include <gtkmm/treeview.h>
#include <sigc++/signal.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace plotloom {

// Changes no record itself: what the writer does is told by the signals, and the owner hands
// back what changed (updatePage, updatePages, …). The rows read the records as they are drawn,
// so the table holds one small row per record and shows a novel of thousands of pages at once;
// the rows are made a slice at a time from the main loop, between frames.
class OutlineView : public Gtk::Box {
 public:
  enum class Column { kTitle, kSynopsis, kStatus, kPointOfView, kStoryTime, kWords };
  // The filters' choice that lets every page through, and the one for pages without a value.
  static constexpr const char* kAny = "*";
  static constexpr const char* kNone = "";
  // How long one slice of row making may hold the main loop.
  static constexpr std::chrono::milliseconds kSliceBudget{6};

  OutlineView();
  ~OutlineView() override;

  // The chapters (in any order: they are shown by their `order`, and so are their pages).
  void setChapters(std::vector<std::shared_ptr<Chapter>> chapters);
  // The labels in the writer's order: the Status column's choices and its sort order.
  void setStatusLabels(std::vector<StatusLabel> labels);
  // The characters among them are the Point of View column's choices.
  void setStoryNotes(const StoryNotes& notes);
  // Word targets by chapter id, shown beside the chapters' totals.
  void setChapterTargets(std::map<std::string, int64_t> targets);

  // What one page's row shows changed (its title, details, words); its chapter's total too.
  void updatePage(const std::shared_ptr<Page>& page);
  // One chapter's row (its title, its total).
  void updateChapter(const std::shared_ptr<Chapter>& chapter);
  // One chapter's list of pages changed: a page came, went or moved.
  void updatePages(const std::shared_ptr<Chapter>& chapter);

  // Sorted by a column, or in reading order (nothing). Pages sort within their chapters;
  // chapters sort by their title and total, and otherwise stay in reading order. Clicking a
  // column's header goes ascending, descending, then back to reading order.
  void sortBy(std::optional<Column> column, bool ascending = true);
  std::optional<Column> sortColumn() const { return _sortColumn; }
  bool sortAscending() const { return _ascending; }
  // Only the pages of this status (a label's id) and point of view (an entry's id), kAny for
  // all, kNone for those without; chapters show while one of their pages does.
  void filterBy(const std::string& statusId, const std::string& pointOfViewId);

  // Whether every row has been made (a novel of thousands of pages takes a few frames).
  bool filled() const { return _filling.empty() && !_fillStep.connected(); }
  sigc::signal<void()>& signalFilled() { return _filled; }

  // The rows as shown, top to bottom, chapters and pages of expanded chapters: their titles,
  // a page's indented by two blanks.
  std::vector<std::string> shownTitles() const;
  // The row of a page or chapter (by id) in the table as shown, when it is shown.
  std::optional<Gtk::TreeModel::Path> pathOf(const std::string& id) const;
  // A row dragged onto another, as a drop does it: the paths are the table's as shown. Told as
  // a reorder or a move; nothing while the table is sorted by a column.
  void dropRow(const Gtk::TreeModel::Path& dragged, const Gtk::TreeModel::Path& onto,
               Gtk::TreeViewDropPosition position);

  Gtk::TreeView& tree() { return _tree; }
  Gtk::TreeViewColumn& column(Column column) { return *_columns.at(static_cast<size_t>(column)); }
  Gtk::ComboBoxText& statusFilter() { return _statusFilter; }
  Gtk::ComboBoxText& pointOfViewFilter() { return _pointOfViewFilter; }
  // Why the last Story Time typed was not taken, or empty.
  std::string problem() const { return _problem.get_visible() ? std::string(_problem.get_text()) : std::string(); }

  // The writer opened a page (Enter or a double-click on its row).
  sigc::signal<void(std::shared_ptr<Page>)>& signalOpenPage() { return _openPage; }
  sigc::signal<void(std::shared_ptr<Page>, std::string)>& signalRenamePage() { return _renamePage; }
  sigc::signal<void(std::shared_ptr<Chapter>, std::string)>& signalRenameChapter() { return _renameChapter; }
  // The page's details as the writer changed one of them.
  sigc::signal<void(std::shared_ptr<Page>, PageDetails)>& signalDetailsChanged() { return _detailsChanged; }
  // All chapters, in their new order.
  sigc::signal<void(std::vector<std::shared_ptr<Chapter>>)>& signalReorderChapters() { return _reorderChapters; }
  // All pages of one chapter, in their new order.
  sigc::signal<void(std::vector<std::shared_ptr<Page>>)>& signalReorderPages() { return _reorderPages; }
  // A page into another chapter, at this place among its pages.
  sigc::signal<void(std::shared_ptr<Page>, std::shared_ptr<Chapter>, size_t)>& signalMovePage() { return _movePage; }

 private:
  class Tree;
  static constexpr int kReadingOrder = 6;  // the model's sort column for no column
  // What one row shows: a chapter, or one of its pages.
  struct Record {
    std::shared_ptr<Chapter> chapter;
    std::shared_ptr<Page> page;  // none on a chapter's row
    // Collation keys for sorting, with the text each was made from.
    mutable std::pair<std::string, std::string> titleKey, synopsisKey;
  };
  struct StoreColumns : Gtk::TreeModelColumnRecord {
    Gtk::TreeModelColumn<int> record;  // index into _records
    StoreColumns() { add(record); }
  };

  void buildColumns();
  Gtk::TreeViewColumn* addColumn(const char* title, Column column, Gtk::CellRendererText& renderer, int width);
  void showCell(Column column, Gtk::CellRenderer* renderer, const Gtk::TreeModel::iterator& row);
  // Makes rows for the chapters still waiting, until the slice's time is up.
  bool fillSlice();
  void addChapterRow(const std::shared_ptr<Chapter>& chapter);
  void addPageRows(const Gtk::TreeIter& chapterRow, const std::shared_ptr<Chapter>& chapter);
  int addRecord(std::shared_ptr<Chapter> chapter, std::shared_ptr<Page> page);
  const Record* recordAt(const Gtk::TreeModel::iterator& row) const;
  const Record* recordAtPath(const Glib::ustring& path) const;
  bool isVisible(const Gtk::TreeModel::const_iterator& row) const;
  bool pageIsVisible(const Page& page) const;
  // Two rows by their records' indexes, for a column or kReadingOrder.
  int compare(int column, int a, int b) const;
  int compare(Column column, const Record& x, const Record& y) const;
  struct SortKey {
    const OutlineView* view = nullptr;
    int column = 0;
  };
  int statusRank(const std::string& statusId) const;
  // The collation key of `text`, made again only when the text is no longer the one it was
  // made from.
  static const std::string& keyOf(std::pair<std::string, std::string>& cached, const std::string& text);
  std::string statusName(const std::string& statusId) const;
  std::string characterName(const std::string& noteId) const;
  // The model sorted as chosen; `again` even when it already is (what the order rests on changed).
  void applySort(bool again = false);
  void showFiltered();
  void onHeaderClicked(Column column);
  void showSortIndicators();
  void updateDragging();
  void refillChoices();
  void onEdited(Column column, const Glib::ustring& path, const Glib::ustring& text);
  void onActivated(const Gtk::TreeModel::Path& path);
  void changeDetails(const Record& record, const std::function<void(PageDetails&)>& change);
  void refreshRow(const Gtk::TreeIter& row);

  StoreColumns _storeColumns;
  Glib::RefPtr<Gtk::TreeStore> _store;
  Glib::RefPtr<Gtk::TreeModelFilter> _filter;
  std::vector<Record> _records;
  std::array<SortKey, kReadingOrder + 1> _sortKeys;
  std::unordered_map<std::string, Gtk::TreeIter> _chapterRows;  // in _store, by chapter id
  std::unordered_map<std::string, Gtk::TreeIter> _pageRows;     // in _store, by page id
  std::vector<std::shared_ptr<Chapter>> _chapters;              // in reading order
  std::vector<std::shared_ptr<Chapter>> _filling;               // still to be given rows, last first
  sigc::connection _fillStep;
  std::vector<StatusLabel> _labels = StatusLabel::defaults();
  StoryNotes _characters;
  mutable std::map<std::string, std::pair<std::string, std::string>> _characterKeys;  // by entry id
  std::map<std::string, int64_t> _targets;
  std::optional<Column> _sortColumn;
  bool _ascending = true;
  std::string _statusShown = kAny;
  std::string _pointOfViewShown = kAny;

  Gtk::Box _filters{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label _statusCaption{"Status"};
  Gtk::ComboBoxText _statusFilter;
  Gtk::Label _pointOfViewCaption{"Point of View"};
  Gtk::ComboBoxText _pointOfViewFilter;
  bool _refilling = false;  // the filters' choices are being made again
  Gtk::ScrolledWindow _scroller;
  Gtk::TreeView& _tree;
  std::vector<Gtk::TreeViewColumn*> _columns;
  Gtk::CellRendererText _titleCell;
  Gtk::CellRendererText _synopsisCell;
  Gtk::CellRendererCombo _statusCell;
  Gtk::CellRendererCombo _pointOfViewCell;
  Gtk::CellRendererText _storyTimeCell;
  Gtk::CellRendererText _wordsCell;
  struct ChoiceColumns : Gtk::TreeModelColumnRecord {
    Gtk::TreeModelColumn<Glib::ustring> name;
    Gtk::TreeModelColumn<Glib::ustring> id;
    ChoiceColumns() {
      add(name);
      add(id);
    }
  };
  ChoiceColumns _choiceColumns;
  Glib::RefPtr<Gtk::ListStore> _statusChoices;
  Glib::RefPtr<Gtk::ListStore> _pointOfViewChoices;
  Gtk::Label _problem;

  sigc::signal<void()> _filled;
  sigc::signal<void(std::shared_ptr<Page>)> _openPage;
  sigc::signal<void(std::shared_ptr<Page>, std::string)> _renamePage;
  sigc::signal<void(std::shared_ptr<Chapter>, std::string)> _renameChapter;
  sigc::signal<void(std::shared_ptr<Page>, PageDetails)> _detailsChanged;
  sigc::signal<void(std::vector<std::shared_ptr<Chapter>>)> _reorderChapters;
  sigc::signal<void(std::vector<std::shared_ptr<Page>>)> _reorderPages;
  sigc::signal<void(std::shared_ptr<Page>, std::shared_ptr<Chapter>, size_t)> _movePage;
};

}  // namespace plotloom
