// ReorderableList: a list of rows keyed by record id, reordered by dragging rows within it.
#include "widgets/reorderable_list.hpp"

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>

#include <charconv>

namespace plotloom {

namespace {

// Shows rows matched to string keys and turns a drag within the list into a call of onReorder.
// showRows reuses rows by key and records their order in _positions, which the sort function
// reads. The selection follows _selectedKey rather than the user's clicks. In a drag, the source
// supplies its row index, motion marks the gap and scrolls, and the drop requests the data, whose
// arrival triggers the callback. Rows do not move by themselves: the owner has to call showRows
// with the new order.
constexpr int kScrollEdge = 32;  // pixels from the visible edge where a drag scrolls the list

}  // namespace

ReorderableList::ReorderableList(const std::string& target) : _target(target) {
  set_selection_mode(Gtk::SELECTION_SINGLE);
  // Every row needs its entry in _positions before it is added, since a missing one would be
  // created here as 0.
  set_sort_func([this](Gtk::ListBoxRow* a, Gtk::ListBoxRow* b) { return _positions[a] - _positions[b]; });
  // Puts the selection back to _selectedKey after a click. The flag keeps the changes made by
  // applySelection from calling it again.
  signal_row_selected().connect([this](Gtk::ListBoxRow*) {
    if (!_applyingSelection) applySelection();
  });
  signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
    if (auto callback = onActivate) callback(row->get_index());
    applySelection();
  });
  // With no defaults GTK leaves highlighting, status and drop to the drag handlers below.
  drag_dest_set({Gtk::TargetEntry(_target, Gtk::TARGET_SAME_APP)}, Gtk::DestDefaults(0), Gdk::ACTION_MOVE);
}

// The scroll timer's handler uses this list, so it must not fire after the list is gone.
ReorderableList::~ReorderableList() {
  _scrollTimer.disconnect();
  _moreRows.disconnect();
}

// Returns one row per key, in order. Reused rows are taken out of _rows, so what remains there is
// no longer wanted. With rows a, b, c and keys c, a: c goes from 2 to 0, a from 0 to 1, and b is
// removed.
std::vector<Gtk::ListBoxRow*> ReorderableList::showRows(const std::vector<std::string>& keys,
                                                        const std::function<Gtk::ListBoxRow*()>& make) {
  std::unordered_map<std::string, Gtk::ListBoxRow*> kept;
  std::vector<Gtk::ListBoxRow*> rows;
  bool moved = false;  // the owner redraws on every keystroke: sort only when needed
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string key = keys[i];
    // Keys "x", "x" become "x" and "x\n1".
    if (kept.contains(key)) key += "\n" + std::to_string(i);  // a duplicate id still gets a row
    Gtk::ListBoxRow* row = nullptr;
    if (auto found = _rows.find(key); found != _rows.end()) {
      row = found->second;
      _rows.erase(found);
      int& position = _positions[row];
      if (position != static_cast<int>(i)) moved = true;
      position = static_cast<int>(i);
    } else {
      row = make();
      // Set before append, which places the row using the sort function.
      _positions[row] = static_cast<int>(i);
      append(*row);
      row->show_all();
    }
    kept.emplace(key, row);
    rows.push_back(row);
  }
  for (auto& [key, row] : _rows) {
    // Also forgets the pointer, as markGap walks all of _positions.
    _positions.erase(row);
    remove(*row);
  }
  _rows = std::move(kept);
  if (moved) invalidate_sort();
  // Only now does _rows hold the new rows in which the key is looked up.
  applySelection();
  return rows;
}

void ReorderableList::setSelectedKey(const std::string& key) {
  _selectedKey = key;
  applySelection();
}

void ReorderableList::applySelection() {
  // Selecting emits row_selected during the call, and its handler must not start this again.
  _applyingSelection = true;
  auto found = _selectedKey.empty() ? _rows.end() : _rows.find(_selectedKey);
  if (found != _rows.end()) {
    if (!found->second->is_selected()) select_row(*found->second);
  } else {
    unselect_all();
  }
  _applyingSelection = false;
}

// The handlers keep the row by reference, so the handle must not outlive it.
void ReorderableList::addDragSource(Gtk::Widget& handle, Gtk::ListBoxRow& row) {
  handle.drag_source_set({Gtk::TargetEntry(_target, Gtk::TARGET_SAME_APP)}, Gdk::BUTTON1_MASK,
                         Gdk::ACTION_MOVE);
  handle.signal_drag_begin().connect([this, &row](const Glib::RefPtr<Gdk::DragContext>& context) {
    // The row itself follows the pointer, held where it was grabbed.
    auto area = row.get_allocation();
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, area.get_width(), area.get_height());
    auto cr = Cairo::Context::create(surface);
    // Worn only while the icon is drawn, so the row on screen keeps its look.
    row.get_style_context()->add_class("drag-icon");
    gtk_widget_draw(GTK_WIDGET(row.gobj()), cr->cobj());
    row.get_style_context()->remove_class("drag-icon");
    int x = 0, y = 0;
    Gdk::ModifierType mask;
    if (auto window = get_window(); window && context->get_device())
      window->get_device_position(context->get_device(), x, y, mask);
    // Moves the icon so that the grabbed point stays under the pointer. For a row at y 100 and a
    // pointer at y 115 the vertical offset is -15; clamping keeps the point within the row.
    surface->set_device_offset(-std::clamp(x - area.get_x(), 0, area.get_width()),
                               -std::clamp(y - area.get_y(), 0, area.get_height()));
    gtk_drag_set_icon_surface(context->gobj(), surface->cobj());
    row.get_style_context()->add_class("dragging");
  });
  handle.signal_drag_data_get().connect(
      [&row](const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& data, guint, guint) {
        // Read when the data is requested, so it is the row's index at that moment, sent as
        // decimal text.
        std::string index = std::to_string(row.get_index());
        data.set(data.get_target(), 8, reinterpret_cast<const guint8*>(index.data()),
                 static_cast<int>(index.size()));
      });
  handle.signal_drag_end().connect(
      [&row](const Glib::RefPtr<Gdk::DragContext>&) { row.get_style_context()->remove_class("dragging"); });
}

// The gap lies before the first row whose middle is below y. With two rows 40 pixels high, y 10
// gives 0, y 30 gives 1 and y 70 gives 2, the end. An empty list gives 0.
int ReorderableList::gapAt(int y) const {
  int index = 0;
  for (; const auto* row = get_row_at_index(index); ++index) {
    auto area = row->get_allocation();
    if (y < area.get_y() + area.get_height() / 2) return index;
  }
  return index;
}

bool ReorderableList::isOwnDrag(const Glib::RefPtr<Gdk::DragContext>& context) {
  // Null when the drag comes from another application. The ancestor check also rejects a different
  // list that uses the same target name.
  GtkWidget* source = gtk_drag_get_source_widget(context->gobj());
  return source && gtk_widget_is_ancestor(source, GTK_WIDGET(gobj()));
}

bool ReorderableList::on_drag_motion(const Glib::RefPtr<Gdk::DragContext>& context, int, int y, guint time) {
  if (!isOwnDrag(context) || drag_dest_find_target(context).empty()) return false;
  markGap(gapAt(y));
  scrollNear(y);
  context->drag_status(Gdk::ACTION_MOVE, time);
  return true;
}

void ReorderableList::on_drag_leave(const Glib::RefPtr<Gdk::DragContext>&, guint) {
  markGap(-1);
  // The timer sees the 0 on its next tick and ends itself.
  _scrollStep = 0;
}

bool ReorderableList::on_drag_drop(const Glib::RefPtr<Gdk::DragContext>& context, int, int, guint time) {
  std::string target = drag_dest_find_target(context);
  if (!isOwnDrag(context) || target.empty() || target == "NONE") return false;
  // Only asks for the data; the move is handled when on_drag_data_received gets it.
  drag_get_data(context, target, time);
  return true;
}

void ReorderableList::on_drag_data_received(const Glib::RefPtr<Gdk::DragContext>& context, int, int y,
                                            const Gtk::SelectionData& data, guint, guint time) {
  markGap(-1);
  _scrollStep = 0;
  std::string text = data.get_length() > 0 ? data.get_data_as_string() : "";
  int from = -1;
  // Empty or non-numeric data leaves an error, and the drop is then refused.
  auto parsed = std::from_chars(text.data(), text.data() + text.size(), from);
  bool accepted = isOwnDrag(context) && parsed.ec == std::errc() && from >= 0;
  // Measured while the rows are still in place, with the dragged one counted: moving the first of
  // three rows to the end gives from 0, gap 3.
  int gap = gapAt(y);
  // Finished before the owner hears of it: the owner may rebuild the rows at once.
  context->drag_finish(accepted, false, time);
  if (accepted) {
    if (auto callback = onReorder) callback(from, gap);
  }
}

// Clears every row before marking, so at most one is marked. The gap after the last row has no row
// to follow it, so with three rows gap 3 marks row 2 with drop-after. A gap of -1 only clears.
void ReorderableList::markGap(int gap) {
  for (auto& [row, position] : _positions) {
    row->get_style_context()->remove_class("drop-before");
    row->get_style_context()->remove_class("drop-after");
  }
  if (gap < 0) return;
  if (auto* row = get_row_at_index(gap)) {
    row->get_style_context()->add_class("drop-before");
  } else if (gap > 0) {
    if (auto* last = get_row_at_index(gap - 1)) last->get_style_context()->add_class("drop-after");
  }
}

// Scrolls while the pointer rests near the top or bottom of the visible part of the list.
void ReorderableList::scrollNear(int y) {
  auto* scrolled = dynamic_cast<Gtk::ScrolledWindow*>(get_ancestor(GTK_TYPE_SCROLLED_WINDOW));
  int visibleX = 0, visibleY = 0;
  // y counts from the top of the whole list, so it is converted to a position in the visible part.
  if (!scrolled || !translate_coordinates(*scrolled, 0, y, visibleX, visibleY)) return;
  int height = scrolled->get_allocated_height();
  // At a height of 400, 20 scrolls up, 380 scrolls down and 200 stops.
  _scrollStep = visibleY < kScrollEdge ? -8 : visibleY > height - kScrollEdge ? 8 : 0;
  // A running timer picks up the changed step, so a second one is not started.
  if (_scrollStep == 0 || _scrollTimer.connected()) return;
  _scrollTimer = Glib::signal_timeout().connect(
      [this, scrolled] {
        if (_scrollStep == 0) return false;
        auto adjustment = scrolled->get_vadjustment();
        // The adjustment limits the value to its range, so scrolling stops at either end.
        adjustment->set_value(adjustment->get_value() + _scrollStep);
        return true;
      },
      30);
}

}  // namespace plotloom
