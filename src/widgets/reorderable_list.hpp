// ReorderableList: a list of rows keyed by record id, reordered by dragging rows within it.
#pragma once

#include <glibmm/main.h>
#include <gtkmm/listbox.h>
#include <gtkmm/listboxrow.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace plotloom {

// A copy of `records` sorted by their `order`, ascending; equal orders keep their places.
template <typename T>
std::vector<std::shared_ptr<T>> sortedByOrder(const std::vector<std::shared_ptr<T>>& records) {
  std::vector<std::shared_ptr<T>> sorted = records;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a->order < b->order; });
  return sorted;
}

// `items` with the item at `from` moved to the drop gap `gap`, where gaps are counted before
// the item is taken out: 0 before the first item, items.size() after the last. Out-of-range
// indexes leave the list as it is.
template <typename T>
std::vector<T> reordered(std::vector<T> items, size_t from, size_t gap) {
  if (from >= items.size() || gap > items.size()) return items;
  T moved = std::move(items[from]);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(from));
  size_t to = from < gap ? gap - 1 : gap;
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
  return items;
}

// Whether `from` names one of `count` items and `gap` one of their drop gaps.
inline bool isMoveWithin(size_t count, int from, int gap) {
  return from >= 0 && gap >= 0 && static_cast<size_t>(from) < count && static_cast<size_t>(gap) <= count;
}

class ReorderableList : public Gtk::ListBox {
 public:
  // `target` names what is dragged; only drags of this list's own rows are accepted.
  explicit ReorderableList(const std::string& target);
  ~ReorderableList() override;

  // Shows one row per key, in this order. A key seen before keeps its row, so a row that is
  // being dragged or holds the focus survives a rebuild; a new key gets its row from `make`;
  // rows of keys no longer listed go; a repeated key gets a row of its own. Returns the rows
  // in order.
  std::vector<Gtk::ListBoxRow*> showRows(const std::vector<std::string>& keys,
                                         const std::function<Gtk::ListBoxRow*()>& make);

  // showRows keyed by the records' ids, each row then handed its record through `fill`. Rows
  // are made a batch at a time: when more than kRowsMadeAtOnce rows are new, the first records
  // are shown now and the rest follow from the main loop, a batch between two frames, so that a
  // novel of hundreds of chapters is on screen at once and the window answers while the others
  // arrive. Showing records again stops the batches still to come.
  static constexpr size_t kRowsMadeAtOnce = 16;
  template <typename Record, typename Row>
  void showRecords(const std::vector<std::shared_ptr<Record>>& records, const std::function<Row*()>& make,
                   void (Row::*fill)(std::shared_ptr<Record>)) {
    _moreRows.disconnect();
    std::vector<std::string> keys;
    keys.reserve(records.size());
    size_t made = 0;
    for (const auto& record : records) {
      if (!_rows.contains(record->id) && ++made > kRowsMadeAtOnce) break;
      keys.push_back(record->id);
    }
    auto rows = showRows(keys, [&]() -> Gtk::ListBoxRow* { return make(); });
    for (size_t i = 0; i < rows.size(); ++i) (static_cast<Row*>(rows[i])->*fill)(records[i]);
    _filled += rows.size();
    if (keys.size() < records.size())
      _moreRows = Glib::signal_idle().connect([this, records, make, fill] {
        showRecords(records, make, fill);
        return false;
      });
  }

  // Hands `record` again to its row, when it has one, and to no other: for a change of what one
  // row shows (a count while typing), which need not touch the others.
  template <typename Record, typename Row>
  void refreshRecord(const std::shared_ptr<Record>& record, void (Row::*fill)(std::shared_ptr<Record>)) {
    auto found = _rows.find(record->id);
    if (found == _rows.end()) return;
    (static_cast<Row*>(found->second)->*fill)(record);
    ++_filled;
  }
  // How many times a row was handed its record, since the list was made.
  size_t filled() const { return _filled; }

  // The row of `key` is drawn selected, or none for an empty key. Clicks and the keyboard do
  // not change it: a click reports onActivate, and the owner decides.
  void setSelectedKey(const std::string& key);

  // Pressing on `handle` (the row itself or a widget with its own window inside it, such as an
  // event box) and moving starts a drag of `row`.
  void addDragSource(Gtk::Widget& handle, Gtk::ListBoxRow& row);

  // The drop gap for a pointer at `y` in the list's coordinates.
  int gapAt(int y) const;

  // A row was clicked or activated from the keyboard.
  std::function<void(int index)> onActivate;
  // A row was dropped: its index and the gap, both counted with the row still in place.
  std::function<void(int from, int gap)> onReorder;

 protected:
  bool on_drag_motion(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y, guint time) override;
  void on_drag_leave(const Glib::RefPtr<Gdk::DragContext>& context, guint time) override;
  bool on_drag_drop(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y, guint time) override;
  void on_drag_data_received(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y,
                             const Gtk::SelectionData& data, guint info, guint time) override;

 private:
  bool isOwnDrag(const Glib::RefPtr<Gdk::DragContext>& context);
  void markGap(int gap);  // -1: no mark
  void applySelection();
  void scrollNear(int y);

  std::string _target;
  std::string _selectedKey;
  bool _applyingSelection = false;
  std::unordered_map<std::string, Gtk::ListBoxRow*> _rows;
  std::unordered_map<Gtk::ListBoxRow*, int> _positions;  // display index of each row
  int _scrollStep = 0;                                   // pixels per tick while a drag is near an edge
  sigc::connection _scrollTimer;
  sigc::connection _moreRows;  // the next batch of rows
  size_t _filled = 0;
};

}  // namespace plotloom
