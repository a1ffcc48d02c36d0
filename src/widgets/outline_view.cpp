// OutlineView: the novel as a table, chapters with their pages beneath, each page's details in
// columns that are edited in place, sorted and filtered.
#include "widgets/outline_view.hpp"

#include "core/text.hpp"
#include "widgets/reorderable_list.hpp"

#include <glib.h>

#include <algorithm>

namespace plotloom {

namespace {

// The row a drop at (x, y) lands by, through GTK itself: gtkmm's wrapper copies the path it is
// handed and leaves GTK's own to leak.
bool destRowAt(Gtk::TreeView& view, int x, int y, Gtk::TreeModel::Path& path, Gtk::TreeViewDropPosition& position) {
  GtkTreePath* found = nullptr;
  GtkTreeViewDropPosition where = GTK_TREE_VIEW_DROP_BEFORE;
  // Fails where no row lies, and then leaves path and position as they were.
  if (!gtk_tree_view_get_dest_row_at_pos(view.gobj(), x, y, &found, &where)) return false;
  path = Gtk::TreeModel::Path(found, false);  // takes it over
  position = static_cast<Gtk::TreeViewDropPosition>(where);
  return true;
}

// Both the text offered in the cell's list and the text onEdited() compares the choice with, so
// the two must stay one constant. The same goes for kNoPointOfView.
constexpr const char* kNoStatus = "No Status";
constexpr const char* kNoPointOfView = "No Point of View";
// The drag source and the drop target must name the same kind of data, or the table would not
// accept its own rows.
constexpr const char* kDragTarget = "plotloom/outline-row";
// The filters' own id for "without a value": a combo's id is never empty.
constexpr const char* kNoneChoice = "-";

// Cuts a 64-bit difference down to -1, 0 or 1 before it becomes an int: 5000000000 gives 1 instead
// of losing its upper bits.
int sign(int64_t difference) {
  return difference < 0 ? -1 : difference > 0 ? 1 : 0;
}

// Added up afresh on each call, so a chapter's total needs no upkeep when a page's count changes.
int64_t wordsOf(const Chapter& chapter) {
  int64_t words = 0;
  for (const auto& page : chapter.pages) words += page->wordCount;
  return words;
}

}  // namespace

// The table itself: rows are dragged onto rows, and a drop is told to the outline rather than
// done to the model.
class OutlineView::Tree : public Gtk::TreeView {
 public:
  // Nested in OutlineView so that it may use the outline's private parts: the sort column,
  // onActivated() and dropRow().
  explicit Tree(OutlineView& owner) : _owner(owner) {}

 protected:
  void on_drag_begin(const Glib::RefPtr<Gdk::DragContext>& context) override {
    Gtk::TreeView::on_drag_begin(context);
    // The press that starts a drag puts the cursor on the row pressed.
    Gtk::TreeViewColumn* column = nullptr;
    // Remembered as a path of the filtered model until the drop or the end of the drag; an empty
    // path means that no row is being dragged.
    get_cursor(_dragged, column);
  }
  bool on_drag_motion(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y, guint time) override {
    // Near the top or the bottom the table scrolls, so a row goes anywhere in a long novel.
    if (auto adjustment = get_vadjustment()) {
      // In a table 600 pixels high, a pointer above 32 scrolls up by 24 for each motion event and
      // one below 568 scrolls down by 24, no further than the last full page.
      constexpr int kEdge = 32, kStep = 24;
      if (y < kEdge)
        adjustment->set_value(adjustment->get_value() - kStep);
      else if (y > get_allocated_height() - kEdge)
        adjustment->set_value(std::min(adjustment->get_value() + kStep, adjustment->get_upper() - adjustment->get_page_size()));
    }
    Gtk::TreeModel::Path path;
    Gtk::TreeViewDropPosition position;
    // Three things must hold for a drop: a dragged row is known, the table stands in reading
    // order, and a row lies under the pointer.
    if (!_dragged.empty() && !_owner._sortColumn && destRowAt(*this, x, y, path, position)) {
      set_drag_dest_row(path, position);
      context->drag_status(Gdk::ACTION_MOVE, time);
    } else {
      unset_drag_dest_row();
      context->drag_status(Gdk::DragAction(0), time);
    }
    return true;
  }
  void on_drag_leave(const Glib::RefPtr<Gdk::DragContext>&, guint) override { unset_drag_dest_row(); }
  // Enter opens the page (the table would edit the cell under the cursor instead); F2 edits it.
  bool on_key_press_event(GdkEventKey* event) override {
    // Leaves out the lock keys, so Enter and F2 still work with Caps Lock or Num Lock on.
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter ||
                       event->keyval == GDK_KEY_ISO_Enter;
    if (modifiers == 0 && (enter || event->keyval == GDK_KEY_F2)) {
      Gtk::TreeModel::Path path;
      Gtk::TreeViewColumn* column = nullptr;
      // With no cursor the path stays empty and the key goes to the table as usual. A cursor
      // without a column edits the first one.
      get_cursor(path, column);
      if (!path.empty()) {
        if (enter)
          _owner.onActivated(path);
        else
          set_cursor(path, column ? *column : *get_column(0), true);
        return true;
      }
    }
    return Gtk::TreeView::on_key_press_event(event);
  }
  bool on_drag_drop(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y, guint time) override {
    unset_drag_dest_row();
    Gtk::TreeModel::Path path;
    Gtk::TreeViewDropPosition position;
    const bool found = destRowAt(*this, x, y, path, position);
    // Reports no success and asks for no deletion: no data is passed, and GTK must not remove the
    // source row. The move itself is left to dropRow().
    context->drag_finish(false, false, time);
    // Taken out and cleared first, because the listeners that dropRow() calls may rebuild the
    // table.
    auto dragged = std::move(_dragged);
    _dragged.clear();
    if (found && !dragged.empty()) _owner.dropRow(dragged, path, position);
    return true;
  }
  void on_drag_end(const Glib::RefPtr<Gdk::DragContext>& context) override {
    Gtk::TreeView::on_drag_end(context);
    // Also covers a drag that was given up without a drop.
    _dragged.clear();
  }

 private:
  // A null path removes the mark that set_drag_dest_row() leaves on the row under the pointer.
  void unset_drag_dest_row() { gtk_tree_view_set_drag_dest_row(gobj(), nullptr, GTK_TREE_VIEW_DROP_BEFORE); }

  OutlineView& _owner;
  Gtk::TreeModel::Path _dragged;
};

// The order matters: the lists of choices must exist before buildColumns() hands them to the combo
// cells, and setChapters() comes last to make the first store and filter. From then on the store
// holds only an index into _records for each row, the filter hides rows, and the cells read their
// text from the records.
OutlineView::OutlineView() : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _tree(*Gtk::manage(new Tree(*this))) {
  get_style_context()->add_class("outline-view");
  _statusChoices = Gtk::ListStore::create(_choiceColumns);
  _pointOfViewChoices = Gtk::ListStore::create(_choiceColumns);

  _filters.set_border_width(8);
  _statusCaption.get_style_context()->add_class("dim");
  _pointOfViewCaption.get_style_context()->add_class("dim");
  _statusFilter.get_accessible()->set_name("Filter by status");
  _pointOfViewFilter.get_accessible()->set_name("Filter by point of view");
  _filters.pack_start(_statusCaption, Gtk::PACK_SHRINK);
  _filters.pack_start(_statusFilter, Gtk::PACK_SHRINK);
  _filters.pack_start(_pointOfViewCaption, Gtk::PACK_SHRINK);
  _filters.pack_start(_pointOfViewFilter, Gtk::PACK_SHRINK);
  auto chosen = [this] {
    // The filters also change while refillChoices() or filterBy() sets them; only a choice made by
    // the writer may go on from here.
    if (_refilling) return;
    auto idOf = [](const Glib::ustring& id) {
      return id == kNoneChoice ? std::string(kNone) : id.empty() ? std::string(kAny) : std::string(id);
    };
    filterBy(idOf(_statusFilter.get_active_id()), idOf(_pointOfViewFilter.get_active_id()));
  };
  _statusFilter.signal_changed().connect(chosen);
  _pointOfViewFilter.signal_changed().connect(chosen);
  pack_start(_filters, Gtk::PACK_SHRINK);

  // A show_all() on the outline must not bring up the message; onEdited() shows it when a story
  // time cannot be read.
  _problem.set_no_show_all(true);
  _problem.set_halign(Gtk::ALIGN_START);
  _problem.set_margin_start(8);
  _problem.get_style_context()->add_class("error");
  pack_start(_problem, Gtk::PACK_SHRINK);

  _tree.get_accessible()->set_name("Outline");
  _tree.get_selection()->set_mode(Gtk::SELECTION_SINGLE);
  // One height for every row: the table lays out thousands of rows without measuring each.
  _tree.set_fixed_height_mode(true);
  _tree.set_enable_search(false);
  buildColumns();
  _tree.signal_row_activated().connect(
      [this](const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn*) { onActivated(path); });
  // With no default behaviour, the marking of rows, the answer to GTK and the drop are all left to
  // the handlers in Tree.
  _tree.drag_dest_set({Gtk::TargetEntry(kDragTarget, Gtk::TARGET_SAME_WIDGET)}, Gtk::DestDefaults(0),
                      Gdk::ACTION_MOVE);
  updateDragging();
  _scroller.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
  _scroller.add(_tree);
  pack_start(_scroller, Gtk::PACK_EXPAND_WIDGET);
  refillChoices();
  setChapters({});
}

OutlineView::~OutlineView() {
  // The idle handler calls into this object, so it must be gone before the object is.
  _fillStep.disconnect();
}

// --- Columns and cells ---------------------------------------------------------------------------

void OutlineView::buildColumns() {
  _synopsisCell.property_ellipsize() = Pango::ELLIPSIZE_END;
  // Line breaks in a synopsis would ask for a taller row, which the fixed row height cannot give.
  _synopsisCell.property_single_paragraph_mode() = true;
  _titleCell.property_ellipsize() = Pango::ELLIPSIZE_END;
  for (auto* combo : {&_statusCell, &_pointOfViewCell}) {
    combo->property_text_column() = 0;
    // Only an entry of the list can be chosen. The edit then reports the entry's name, not its id,
    // and onEdited() looks the id up.
    combo->property_has_entry() = false;
  }
  _statusCell.property_model() = _statusChoices;
  _pointOfViewCell.property_model() = _pointOfViewChoices;
  _wordsCell.property_xalign() = 1.0;
  // The columns must be added in the order of the Column values: showSortIndicators() takes a
  // column's place in _columns for its value.
  addColumn("Title", Column::kTitle, _titleCell, 260);
  addColumn("Synopsis", Column::kSynopsis, _synopsisCell, 320)->set_expand(true);
  addColumn("Status", Column::kStatus, _statusCell, 120);
  addColumn("Point of View", Column::kPointOfView, _pointOfViewCell, 130);
  addColumn("Story Time", Column::kStoryTime, _storyTimeCell, 140);
  addColumn("Words", Column::kWords, _wordsCell, 110);
  _tree.set_expander_column(column(Column::kTitle));
}

Gtk::TreeViewColumn* OutlineView::addColumn(const char* title, Column which, Gtk::CellRendererText& renderer,
                                            int width) {
  auto* column = Gtk::manage(new Gtk::TreeViewColumn(title));
  column->pack_start(renderer, true);
  // Fixed height mode requires every column to have fixed sizing.
  column->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
  column->set_fixed_width(width);
  column->set_resizable(true);
  column->set_clickable(true);
  // The header does not use GTK's own sorting by click, since a third click has to lead back to
  // reading order.
  column->signal_clicked().connect([this, which] { onHeaderClicked(which); });
  // Text is fetched from the record each time a cell is drawn, so a new name or target needs only
  // a redraw and no change to the store.
  column->set_cell_data_func(renderer, [this, which](Gtk::CellRenderer* cell, const Gtk::TreeModel::iterator& row) {
    showCell(which, cell, row);
  });
  renderer.signal_edited().connect(
      [this, which](const Glib::ustring& path, const Glib::ustring& text) { onEdited(which, path, text); });
  _tree.append_column(*column);
  _columns.push_back(column);
  return column;
}

void OutlineView::showCell(Column column, Gtk::CellRenderer* renderer, const Gtk::TreeModel::iterator& row) {
  auto* cell = static_cast<Gtk::CellRendererText*>(renderer);
  const Record* record = recordAt(row);
  if (!record) return;
  // Null for a chapter's row; this is how the two kinds of row are told apart throughout.
  const Page* page = record->page.get();
  std::string text;
  switch (column) {
    case Column::kTitle:
      text = page ? page->title : record->chapter->title;
      break;
    case Column::kSynopsis:
      if (page) text = page->details.synopsis;
      break;
    case Column::kStatus:
      if (page) text = statusName(page->details.statusId);
      break;
    case Column::kPointOfView:
      if (page) text = characterName(page->details.pointOfViewId);
      break;
    case Column::kStoryTime:
      if (page && page->details.storyTime) text = page->details.storyTime->toString();
      break;
    case Column::kWords:
      if (page) {
        text = std::to_string(page->wordCount);
      } else {
        text = std::to_string(wordsOf(*record->chapter));
        // A chapter with 1200 words and a target of 5000 shows "1200 / 5000"; without a target,
        // only the total.
        if (auto target = _targets.find(record->chapter->id); target != _targets.end())
          text += " / " + std::to_string(target->second);
      }
      break;
  }
  // One renderer draws every row of its column, so text, weight and editability are set each time,
  // an empty text included; otherwise a cell would keep those of the row drawn before.
  cell->property_text() = text;
  cell->property_weight() = page ? Pango::WEIGHT_NORMAL : Pango::WEIGHT_BOLD;
  // A chapter has a title and a total; its pages have the rest.
  cell->property_editable() = column == Column::kTitle || (page && column != Column::kWords);
}

std::string OutlineView::statusName(const std::string& statusId) const {
  for (const auto& label : _labels)
    if (label.id == statusId) return label.name;
  // An id whose label is no longer in the list shows as blank; the page itself is not changed.
  return "";
}

std::string OutlineView::characterName(const std::string& noteId) const {
  if (noteId.empty()) return "";
  for (const auto& note : _characters)
    if (note->id == noteId) return note->name;
  return "";
}

int OutlineView::statusRank(const std::string& statusId) const {
  for (size_t i = 0; i < _labels.size(); ++i)
    if (_labels[i].id == statusId) return static_cast<int>(i);
  // compare() takes a negative rank as "no value" and puts the page last.
  return -1;
}

// --- Inputs --------------------------------------------------------------------------------------

void OutlineView::setChapters(std::vector<std::shared_ptr<Chapter>> chapters) {
  // A fill still under way would go on adding rows from the old list.
  _fillStep.disconnect();
  // Kept in reading order, because dropRow() counts places in this list.
  _chapters = sortedByOrder(chapters);
  _records.clear();
  // Both maps hold iterators into the old store, so they must go together with it.
  _chapterRows.clear();
  _pageRows.clear();
  // New models rather than emptying the old ones row by row.
  _store = Gtk::TreeStore::create(_storeColumns);
  // Through GTK's own interface: the sort asks for thousands of comparisons at once, and each
  // then reads one number of each row.
  for (int i = 0; i <= kReadingOrder; ++i) {
    // GTK keeps the address of this element and hands it back at each comparison, so the element
    // must stay where it is while the store is in use.
    _sortKeys[static_cast<size_t>(i)] = SortKey{this, i};
    gtk_tree_sortable_set_sort_func(
        GTK_TREE_SORTABLE(_store->gobj()), i,
        [](GtkTreeModel* model, GtkTreeIter* a, GtkTreeIter* b, gpointer data) {
          const auto* key = static_cast<const SortKey*>(data);
          // The row's index is all that is read from the model; compare() finds the rest in
          // _records and treats an index outside them as equal.
          gint x = -1, y = -1;
          gtk_tree_model_get(model, a, 0, &x, -1);
          gtk_tree_model_get(model, b, 0, &y, -1);
          return key->view->compare(key->column, x, y);
        },
        &_sortKeys[static_cast<size_t>(i)], nullptr);
  }
  // Set while the store is empty, so each row moves to its place as soon as its record index is
  // written.
  applySort();
  // Filtered over the store, which sorts its own rows.
  showFiltered();
  // Reversed, so that taking from the back yields the first chapter first, without shifting the
  // others.
  _filling.assign(_chapters.rbegin(), _chapters.rend());
  // The first slice now, so the top of the table is there at once; the rest between frames.
  if (fillSlice())
    _fillStep = Glib::signal_idle().connect(sigc::mem_fun(*this, &OutlineView::fillSlice), Glib::PRIORITY_DEFAULT_IDLE);
}

// Called directly for the first slice and then as an idle handler. True means that chapters are
// left and it wants to be called again.
bool OutlineView::fillSlice() {
  const gint64 until = g_get_monotonic_time() + std::chrono::microseconds(kSliceBudget).count();
  while (!_filling.empty()) {
    auto chapter = std::move(_filling.back());
    _filling.pop_back();
    addChapterRow(chapter);
    // The clock is read after a chapter is added, so each slice gets at least one done, even if
    // that chapter alone takes longer than the budget.
    if (g_get_monotonic_time() >= until) break;
  }
  if (!_filling.empty()) return true;
  _fillStep.disconnect();
  // Sent once the last chapter is in. If everything fits into the first slice, or there are no
  // chapters, this happens before setChapters() returns.
  _filled.emit();
  return false;
}

int OutlineView::addRecord(std::shared_ptr<Chapter> chapter, std::shared_ptr<Page> page) {
  // Records are only added until the next setChapters(), so a row's index stays right. Adding may
  // move them in memory, though, so a pointer from recordAt() must not be kept across it.
  _records.push_back(Record{std::move(chapter), std::move(page), {}, {}});
  return static_cast<int>(_records.size() - 1);
}

void OutlineView::addChapterRow(const std::shared_ptr<Chapter>& chapter) {
  auto row = _store->append();
  (*row)[_storeColumns.record] = addRecord(chapter, nullptr);
  // A tree store's iterators stay valid while other rows come and go, which is why they can be
  // kept here by id.
  _chapterRows[chapter->id] = row;
  addPageRows(row, chapter);
}

void OutlineView::addPageRows(const Gtk::TreeIter& chapterRow, const std::shared_ptr<Chapter>& chapter) {
  for (const auto& page : sortedByOrder(chapter->pages)) {
    auto row = _store->append(chapterRow->children());
    (*row)[_storeColumns.record] = addRecord(chapter, page);
    // Replaces the entry of a page that still has a row in its former chapter; updatePages()
    // allows for this when it removes the old row.
    _pageRows[page->id] = row;
  }
  // Shown open: the outline is the pages.
  if (auto shown = _filter->convert_child_iter_to_iter(chapterRow)) _tree.expand_row(_filter->get_path(shown), false);
}

void OutlineView::setStatusLabels(std::vector<StatusLabel> labels) {
  // An empty list means the default labels, so the combo always has some to offer.
  _labels = labels.empty() ? StatusLabel::defaults() : std::move(labels);
  refillChoices();
  // The Status column sorts by the labels' order.
  if (_sortColumn == Column::kStatus) applySort(true);
  _tree.queue_draw();
}

void OutlineView::setStoryNotes(const StoryNotes& notes) {
  _characters.clear();
  for (const auto& note : notes)
    if (note->kind == StoryNote::Kind::kCharacter) _characters.push_back(note);
  refillChoices();
  _tree.queue_draw();
}

void OutlineView::setChapterTargets(std::map<std::string, int64_t> targets) {
  _targets = std::move(targets);
  _tree.queue_draw();
}

void OutlineView::refillChoices() {
  // Emptying and filling the combos sends change signals, which must not be taken for the writer's
  // choices.
  _refilling = true;
  _statusChoices->clear();
  _pointOfViewChoices->clear();
  auto choice = [this](const Glib::RefPtr<Gtk::ListStore>& choices, const std::string& name, const std::string& id) {
    auto row = choices->append();
    (*row)[_choiceColumns.name] = name;
    (*row)[_choiceColumns.id] = id;
  };
  // Copied before the combos are emptied, so the filters in force can be chosen again and compared
  // with the outcome below.
  const std::string status = _statusShown, pointOfView = _pointOfViewShown;
  _statusFilter.remove_all();
  _pointOfViewFilter.remove_all();
  _statusFilter.append(kAny, "Any Status");
  _statusFilter.append(kNoneChoice, kNoStatus);
  choice(_statusChoices, kNoStatus, "");
  for (const auto& label : _labels) {
    choice(_statusChoices, label.name, label.id);
    _statusFilter.append(label.id, label.name);
  }
  _pointOfViewFilter.append(kAny, "Anyone");
  _pointOfViewFilter.append(kNoneChoice, kNoPointOfView);
  choice(_pointOfViewChoices, kNoPointOfView, "");
  for (const auto& note : _characters) {
    choice(_pointOfViewChoices, note->name, note->id);
    _pointOfViewFilter.append(note->id, note->name);
  }
  auto comboId = [](const std::string& id) { return id.empty() ? std::string(kNoneChoice) : id; };
  // A choice that went (a label or a character deleted) lets every page through again.
  if (!_statusFilter.set_active_id(comboId(status))) _statusFilter.set_active_id(kAny);
  if (!_pointOfViewFilter.set_active_id(comboId(pointOfView))) _pointOfViewFilter.set_active_id(kAny);
  _refilling = false;
  const auto idOf = [](const Glib::ustring& id) { return id == kNoneChoice ? std::string(kNone) : std::string(id); };
  // True only if a choice fell back. Filtering by a label that was deleted ends here with kAny in
  // the combo and the old id in _statusShown, so the table is filtered anew.
  if (idOf(_statusFilter.get_active_id()) != status || idOf(_pointOfViewFilter.get_active_id()) != pointOfView)
    filterBy(idOf(_statusFilter.get_active_id()), idOf(_pointOfViewFilter.get_active_id()));
}

// --- Updates -------------------------------------------------------------------------------------

void OutlineView::refreshRow(const Gtk::TreeIter& row) {
  // Set again rather than told changed: a sorted store moves the row to its place then.
  const int index = (*row)[_storeColumns.record];
  (*row)[_storeColumns.record] = index;
}

void OutlineView::updatePage(const std::shared_ptr<Page>& page) {
  auto found = _pageRows.find(page->id);
  // The page's chapter may still be waiting to be filled in; its row is made later from the same
  // shared page and needs no update now.
  if (found == _pageRows.end()) return;
  refreshRow(found->second);
  // The chapter's total, and whether it still shows under a filter.
  refreshRow(found->second->parent());
}

void OutlineView::updateChapter(const std::shared_ptr<Chapter>& chapter) {
  if (auto found = _chapterRows.find(chapter->id); found != _chapterRows.end()) refreshRow(found->second);
}

void OutlineView::updatePages(const std::shared_ptr<Chapter>& chapter) {
  auto found = _chapterRows.find(chapter->id);
  if (found == _chapterRows.end()) return;
  // Still waiting for its rows: they are made from the records as they are then.
  if (std::find(_filling.begin(), _filling.end(), chapter) != _filling.end()) return;
  const auto chapterRow = found->second;
  // Starts from the first child each time, since the one just looked at is erased.
  while (!chapterRow->children().empty()) {
    auto child = chapterRow->children().begin();
    const Record* record = recordAt(child);
    // A page moved into another chapter may have its new row already.
    if (record && record->page) {
      auto page = _pageRows.find(record->page->id);
      // Say a page moves from A to B and B is updated first: the map already points to the row in
      // B. Removing the old row in A must then leave that entry alone, hence the comparison of
      // rows and not just of ids.
      if (page != _pageRows.end() && page->second == child) _pageRows.erase(page);
    }
    _store->erase(child);
  }
  addPageRows(chapterRow, chapter);
  // Rewrites the chapter's index after its pages are in, so its place and its visibility are
  // judged by the new pages.
  refreshRow(chapterRow);
}

// --- Rows ----------------------------------------------------------------------------------------

const OutlineView::Record* OutlineView::recordAt(const Gtk::TreeModel::iterator& row) const {
  // Takes rows of the store and of the filter alike, since the filter passes on the store's
  // columns.
  if (!row) return nullptr;
  const int index = (*row)[_storeColumns.record];
  return index >= 0 && static_cast<size_t>(index) < _records.size() ? &_records[static_cast<size_t>(index)] : nullptr;
}

const OutlineView::Record* OutlineView::recordAtPath(const Glib::ustring& path) const {
  // The table shows the filter, so paths coming from cells belong to it and not to the store.
  return recordAt(_filter->get_iter(path));
}

bool OutlineView::pageIsVisible(const Page& page) const {
  // A page has to pass both filters; kAny switches one of them off.
  return (_statusShown == kAny || page.details.statusId == _statusShown) &&
         (_pointOfViewShown == kAny || page.details.pointOfViewId == _pointOfViewShown);
}

bool OutlineView::isVisible(const Gtk::TreeModel::const_iterator& row) const {
  const int index = (*row)[_storeColumns.record];
  if (index < 0 || static_cast<size_t>(index) >= _records.size()) return false;
  const Record& record = _records[static_cast<size_t>(index)];
  if (record.page) return pageIsVisible(*record.page);
  // Without a filter, a chapter with no pages still shows. With one, it needs at least one page
  // that passes, or its heading would stand alone.
  if (_statusShown == kAny && _pointOfViewShown == kAny) return true;
  return std::any_of(record.chapter->pages.begin(), record.chapter->pages.end(),
                     [this](const auto& page) { return pageIsVisible(*page); });
}

std::vector<std::string> OutlineView::shownTitles() const {
  std::vector<std::string> titles;
  // Walks the filter, so the titles come in the order shown and without the hidden rows; pages are
  // set in by two spaces.
  for (const auto& chapter : _filter->children()) {
    if (const Record* record = recordAt(chapter)) titles.push_back(record->chapter->title);
    for (const auto& page : chapter.children())
      if (const Record* record = recordAt(page)) titles.push_back("  " + record->page->title);
  }
  return titles;
}

std::optional<Gtk::TreeModel::Path> OutlineView::pathOf(const std::string& id) const {
  auto found = _pageRows.find(id);
  if (found == _pageRows.end()) found = _chapterRows.find(id);
  if (found == _chapterRows.end()) return std::nullopt;
  auto shown = _filter->convert_child_iter_to_iter(found->second);
  // Nothing is returned for a row that exists but is filtered out, just as for an id that has no
  // row yet.
  if (!shown) return std::nullopt;
  return _filter->get_path(shown);
}

// --- Sorting and filtering -----------------------------------------------------------------------

const std::string& OutlineView::keyOf(std::pair<std::string, std::string>& cached, const std::string& text) {
  // The key is stored beside the text it was made from, so a renamed page gets a new key at its
  // next comparison without anyone clearing the cache.
  if (cached.first != text || (cached.second.empty() && !text.empty())) {
    // Numbers by their value: "Page 9" before "Page 10".
    gchar* key = g_utf8_collate_key_for_filename(text.c_str(), static_cast<gssize>(text.size()));
    cached = {text, key};
    // GLib allocates the key; the line above has copied it.
    g_free(key);
  }
  return cached.second;
}

int OutlineView::compare(int column, int a, int b) const {
  const auto valid = [this](int index) { return index >= 0 && static_cast<size_t>(index) < _records.size(); };
  if (!valid(a) || !valid(b)) return 0;
  const Record* x = &_records[static_cast<size_t>(a)];
  const Record* y = &_records[static_cast<size_t>(b)];
  // Needs no care about direction, as applySort() always asks for reading order ascending.
  if (column == kReadingOrder)
    return x->page && y->page ? sign(x->page->order - y->page->order) : sign(x->chapter->order - y->chapter->order);
  return compare(static_cast<Column>(column), *x, *y);
}

int OutlineView::compare(Column column, const Record& first, const Record& second) const {
  const Record* x = &first;
  const Record* y = &second;
  // The model turns the result round when sorting descending; what is turned here first stays
  // as it is: reading order between equals, and the rows without a value last.
  const int direction = _ascending ? 1 : -1;
  // Descending, pages 3 and 5 with equal values give -1 turned to 1; the model turns it back to
  // -1, and page 3 still comes first.
  const auto readingOrder = [&] {
    return direction * (x->page && y->page ? sign(x->page->order - y->page->order)
                                           : sign(x->chapter->order - y->chapter->order));
  };
  const auto missing = [&](bool xMissing, bool yMissing, int otherwise) {
    if (xMissing && yMissing) return readingOrder();
    // Descending, a missing x gives -1, which the model turns to 1, so x goes last just as it does
    // when ascending.
    if (xMissing || yMissing) return direction * (xMissing ? 1 : -1);
    return otherwise != 0 ? otherwise : readingOrder();
  };
  const auto byKey = [&](std::pair<std::string, std::string>& xKey, const std::string& xText,
                         std::pair<std::string, std::string>& yKey, const std::string& yText) {
    return missing(xText.empty(), yText.empty(), sign(keyOf(xKey, xText).compare(keyOf(yKey, yText))));
  };
  // The model compares only rows with the same parent, so these are two chapters. They have a
  // title and a word total to sort by; under any other column they keep reading order.
  if (!x->page || !y->page) {
    if (column == Column::kTitle) return byKey(x->titleKey, x->chapter->title, y->titleKey, y->chapter->title);
    if (column == Column::kWords) return missing(false, false, sign(wordsOf(*x->chapter) - wordsOf(*y->chapter)));
    return readingOrder();
  }
  const PageDetails& xd = x->page->details;
  const PageDetails& yd = y->page->details;
  switch (column) {
    case Column::kTitle:
      return byKey(x->titleKey, x->page->title, y->titleKey, y->page->title);
    case Column::kSynopsis:
      return byKey(x->synopsisKey, xd.synopsis, y->synopsisKey, yd.synopsis);
    case Column::kStatus: {
      const int xRank = statusRank(xd.statusId), yRank = statusRank(yd.statusId);
      // Statuses sort by their place in the list of labels, not by name.
      return missing(xRank < 0, yRank < 0, sign(xRank - yRank));
    }
    case Column::kPointOfView: {
      const std::string xName = characterName(xd.pointOfViewId), yName = characterName(yd.pointOfViewId);
      // The keys are cached by character, so many pages with the same point of view share one. A
      // page whose character is not found has an empty name and goes last.
      return byKey(_characterKeys[xd.pointOfViewId], xName, _characterKeys[yd.pointOfViewId], yName);
    }
    case Column::kStoryTime: {
      // Reached when at least one time is missing, so the third argument is not used.
      if (!xd.storyTime || !yd.storyTime) return missing(!xd.storyTime, !yd.storyTime, 0);
      const auto order = *xd.storyTime <=> *yd.storyTime;
      return missing(false, false, order < 0 ? -1 : order > 0 ? 1 : 0);
    }
    case Column::kWords:
      // Zero words is a value like any other: such pages come first when ascending and are not
      // treated as missing.
      return missing(false, false, sign(x->page->wordCount - y->page->wordCount));
  }
  return 0;
}

void OutlineView::sortBy(std::optional<Column> column, bool ascending) {
  // Both fields are set before applySort(), because compare() reads the direction while the model
  // sorts.
  _sortColumn = column;
  _ascending = ascending;
  applySort();
  showSortIndicators();
  updateDragging();
}

void OutlineView::applySort(bool again) {
  const int column = _sortColumn ? static_cast<int>(*_sortColumn) : kReadingOrder;
  // The direction counts only for a real column; reading order has no descending form.
  const auto order = _sortColumn && !_ascending ? Gtk::SORT_DESCENDING : Gtk::SORT_ASCENDING;
  int current = 0;
  Gtk::SortType currentOrder = Gtk::SORT_ASCENDING;
  _store->get_sort_column_id(current, currentOrder);
  // The model sorts only when told another column or direction: the same again (the labels'
  // order changed) goes by another one first.
  if (again && current == column && currentOrder == order)
    _store->set_sort_column(column == kReadingOrder ? 0 : kReadingOrder, Gtk::SORT_ASCENDING);
  _store->set_sort_column(column, order);
}

void OutlineView::onHeaderClicked(Column column) {
  // Clicking one header three times gives ascending, descending, then reading order again. A
  // different header starts at ascending.
  if (_sortColumn != column)
    sortBy(column, true);
  else if (_ascending)
    sortBy(column, false);
  else
    sortBy(std::nullopt);
}

void OutlineView::showSortIndicators() {
  for (size_t i = 0; i < _columns.size(); ++i) {
    const bool sorted = _sortColumn && static_cast<size_t>(*_sortColumn) == i;
    _columns[i]->set_sort_indicator(sorted);
    _columns[i]->set_sort_order(_ascending ? Gtk::SORT_ASCENDING : Gtk::SORT_DESCENDING);
  }
}

void OutlineView::updateDragging() {
  // Rows are dragged into reading order, which a table sorted by a column does not show.
  if (_sortColumn)
    _tree.unset_rows_drag_source();
  else
    _tree.enable_model_drag_source({Gtk::TargetEntry(kDragTarget, Gtk::TARGET_SAME_WIDGET)}, Gdk::BUTTON1_MASK,
                                   Gdk::ACTION_MOVE);
}

void OutlineView::filterBy(const std::string& statusId, const std::string& pointOfViewId) {
  auto comboId = [](const std::string& id) { return id.empty() ? std::string(kNoneChoice) : id; };
  // Choosing entries from code sends the same signal as the writer does, which would lead back
  // into this method.
  _refilling = true;
  _statusFilter.set_active_id(comboId(statusId));
  _pointOfViewFilter.set_active_id(comboId(pointOfViewId));
  _refilling = false;
  // The combos are brought into line even when the filter stays the same, but the table is then
  // left as it is, closed chapters included.
  if (statusId == _statusShown && pointOfViewId == _pointOfViewShown) return;
  _statusShown = statusId;
  _pointOfViewShown = pointOfViewId;
  // A new filter rather than the old one refiltered, which tells the table of each row that
  // goes or comes, one at a time.
  showFiltered();
  // A newly set model starts with every row closed.
  _tree.expand_all();
}

void OutlineView::showFiltered() {
  _filter = Gtk::TreeModelFilter::create(_store);
  // Given before the table sees the filter, so no hidden row is ever shown. GTK takes a visible
  // function only once for each filter, another reason for making a new one.
  _filter->set_visible_func([this](const Gtk::TreeModel::const_iterator& row) { return isVisible(row); });
  _tree.set_model(_filter);
}

// --- What the writer does ------------------------------------------------------------------------

void OutlineView::changeDetails(const Record& record, const std::function<void(PageDetails&)>& change) {
  // The change is tried on a copy and the page is left alone. A listener gets the new details to
  // store, and only if they differ from the old.
  PageDetails details = record.page->details;
  change(details);
  if (details != record.page->details) _detailsChanged.emit(record.page, details);
}

void OutlineView::onEdited(Column column, const Glib::ustring& path, const Glib::ustring& typed) {
  const Record* found = recordAtPath(path);
  if (!found) return;
  // The signals' handlers may change the rows.
  const Record record = *found;
  const std::string text = typed;
  // An edit of another column takes the old message away; the story time's own branch decides for
  // itself below.
  if (column != Column::kStoryTime) _problem.hide();
  switch (column) {
    case Column::kTitle:
      // An emptied title is refused and the old one stays.
      if (text.empty()) return;
      if (record.page && text != record.page->title) _renamePage.emit(record.page, text);
      if (!record.page && text != record.chapter->title) _renameChapter.emit(record.chapter, text);
      return;
    case Column::kWords:
      return;
    default:
      break;
  }
  // Beyond its title, a chapter has nothing to edit.
  if (!record.page) return;
  switch (column) {
    case Column::kSynopsis:
      changeDetails(record, [&](PageDetails& details) { details.synopsis = text; });
      break;
    case Column::kStatus: {
      std::string id;
      for (const auto& label : _labels)
        if (label.name == text) {
          id = label.id;
          break;
        }
      // "No Status" matches no label unless one bears that name, leaves the id empty and so clears
      // the status; any other unknown text is ignored.
      if (id.empty() && text != kNoStatus) return;
      changeDetails(record, [&](PageDetails& details) { details.statusId = id; });
      break;
    }
    case Column::kPointOfView: {
      std::string id;
      for (const auto& note : _characters)
        if (note->name == text) {
          id = note->id;
          break;
        }
      // As with the status: an empty id is accepted only for the entry that stands for no one.
      if (id.empty() && text != kNoPointOfView) return;
      changeDetails(record, [&](PageDetails& details) { details.pointOfViewId = id; });
      break;
    }
    case Column::kStoryTime: {
      const std::string_view blankless = trimWhiteSpace(text);
      std::optional<StoryTime> time;
      // A blank entry leaves the time unset, which removes the page's story time without a
      // complaint.
      if (!blankless.empty()) {
        time = StoryTime::parse(blankless);
        if (!time) {
          _problem.set_text("\u201c" + std::string(blankless) +
                            "\u201d is not a story time: write a date (2026-03-14) or a day (Day 12), "
                            "with a time after it if you like (2026-03-14 06:00, Day 12, 06:00).");
          _problem.show();
          // The page keeps the time it had, and the message stays until a valid time or an edit
          // elsewhere.
          return;
        }
      }
      _problem.hide();
      changeDetails(record, [&](PageDetails& details) { details.storyTime = time; });
      break;
    }
    default:
      break;
  }
}

void OutlineView::onActivated(const Gtk::TreeModel::Path& path) {
  const Record* record = recordAt(_filter->get_iter(path));
  if (!record) return;
  if (record->page) {
    _openPage.emit(record->page);
  } else if (_tree.row_expanded(path)) {
    _tree.collapse_row(path);
  } else {
    _tree.expand_row(path, false);
  }
}

void OutlineView::dropRow(const Gtk::TreeModel::Path& dragged, const Gtk::TreeModel::Path& onto,
                          Gtk::TreeViewDropPosition position) {
  // Places in a table sorted by a column say nothing about reading order.
  if (_sortColumn) return;
  const Record* from = recordAt(_filter->get_iter(dragged));
  const Record* to = recordAt(_filter->get_iter(onto));
  if (!from || !to) return;
  // Dropping into the upper half of a row counts as before it, the lower half as after.
  const bool before = position == Gtk::TREE_VIEW_DROP_BEFORE || position == Gtk::TREE_VIEW_DROP_INTO_OR_BEFORE;
  const auto indexIn = [](const auto& list, const auto& item) {
    // Gives the list's size when the item is not in it, which the callers check for before they
    // use it.
    return static_cast<size_t>(std::find(list.begin(), list.end(), item) - list.begin());
  };
  if (!from->page) {
    // A chapter goes before or after the chapter it is dropped on (a page stands for its chapter).
    const size_t at = indexIn(_chapters, from->chapter);
    const size_t target = indexIn(_chapters, to->chapter);
    if (at >= _chapters.size() || target >= _chapters.size()) return;
    // A gap counts the places between chapters, from 0 to their number. With A, B and C, dropping
    // A below C gives gap 3; dropping it on any page of B gives 2, right after B.
    const size_t gap = before && !to->page ? target : target + 1;
    auto order = reordered(_chapters, at, gap);
    // A chapter dropped back where it was sends nothing.
    if (order != _chapters) _reorderChapters.emit(order);
    return;
  }
  // A page: before or after the page it is dropped on; on a chapter's row, first in that chapter,
  // or last in the chapter above when dropped just above its row.
  std::shared_ptr<Chapter> chapter = to->chapter;
  // All pages of the chapter, also those the filter hides, so the gap counts places in the full
  // list and not in the visible rows.
  auto pages = sortedByOrder(chapter->pages);
  size_t gap = 0;
  if (to->page) {
    // Dropped after the page at index 2, the gap is 3; dropped before it, 2.
    gap = indexIn(pages, to->page) + (before ? 0 : 1);
  } else if (before && position == Gtk::TREE_VIEW_DROP_BEFORE) {
    const size_t at = indexIn(_chapters, chapter);
    // Above the first chapter there is no other to go to, so the page becomes the first of that
    // chapter.
    if (at > 0 && at < _chapters.size()) {
      chapter = _chapters[at - 1];
      pages = sortedByOrder(chapter->pages);
      gap = pages.size();
    }
  }
  if (chapter == from->chapter) {
    const size_t at = indexIn(pages, from->page);
    // The dragged page is no longer among its chapter's pages, so there is no place to move it
    // from.
    if (at >= pages.size()) return;
    auto order = reordered(pages, at, gap);
    if (order != pages) _reorderPages.emit(order);
  } else {
    // Here too only a signal is sent. The rows follow when updatePages() or setChapters() is
    // called with the changed chapters.
    _movePage.emit(from->page, chapter, gap);
  }
}

}  // namespace plotloom
