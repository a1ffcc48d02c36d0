// TimelineView: the novel's pages in story order, along a time axis, one lane per point of view.
#include "widgets/timeline_view.hpp"

#include "widgets/app_bar.hpp"

#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/fixed.h>
#include <gtkmm/layout.h>
#include <gtkmm/separator.h>
#include <gtkmm/stylecontext.h>
#include <pangomm/layout.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

namespace plotloom {

namespace {

constexpr double kAxisHeight = 30;    // the tick labels above the lanes
constexpr double kGap = 6;            // between stacked pages, and around them in a lane
constexpr double kOrigin = 16;        // the first day starts this far in
constexpr double kEndRoom = 24;       // after the last page
constexpr int kLaneNameWidth = 150;   // the column of lane names
constexpr int kZoomSteps = 12;        // each way from the fitted scale
constexpr double kFitLeast = 800;     // the fitted width: a page's width per distinct moment,
constexpr double kFitMost = 24'000;   // within these

// `opacity` scales the colour's own alpha, so one text colour gives every shade of the backdrop in
// both the light and the dark look.
void setSource(const Cairo::RefPtr<Cairo::Context>& cr, const Gdk::RGBA& colour, double opacity) {
  cr->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(), colour.get_alpha() * opacity);
}

// The chapter and page indices settle equal times. No two entries share both, so the order is
// strict and comes out the same on each sort, and pages do not swap places between two calls of
// _place.
bool readsBefore(const TimelineView::Item& a, size_t aChapter, size_t aPage, const TimelineView::Item& b,
                 size_t bChapter, size_t bPage) {
  if (auto order = a.time <=> b.time; order != 0) return order < 0;
  return std::tie(aChapter, aPage) < std::tie(bChapter, bPage);
}

}  // namespace

// One page on the timeline: its title and story time, a click away from being opened.
class TimelineItem : public Gtk::Button {
 public:
  // The handlers below capture `view` by reference, so a button must not outlive its view; the
  // view holds the buttons in _items and _spareItems.
  explicit TimelineItem(TimelineView& view) : _box(Gtk::ORIENTATION_VERTICAL, 0) {
    get_style_context()->add_class("timeline-item");
    set_size_request(static_cast<int>(TimelineView::kItemWidth), static_cast<int>(TimelineView::kItemHeight));
    for (auto* label : {&_title, &_time}) {
      // An ellipsized label can shrink, so a long title does not widen the button beyond
      // kItemWidth, the width _place reckons with when it packs pages into rows.
      label->set_ellipsize(Pango::ELLIPSIZE_END);
      label->set_halign(Gtk::ALIGN_START);
      label->set_xalign(0);
      _box.pack_start(*label, Gtk::PACK_SHRINK);
    }
    _title.get_style_context()->add_class("timeline-item-title");
    _time.get_style_context()->add_class("timeline-item-time");
    _box.set_valign(Gtk::ALIGN_CENTER);
    add(_box);
    show_all();
    // Shown and hidden by the view as it comes into sight or goes; an owner's show_all must not
    // bring back a spare one.
    set_no_show_all(true);
    signal_clicked().connect([this, &view] {
      // A button has no page until its first show().
      if (_page) view.signalOpenPage().emit(_page);
    });
    // Left and Right go through the pages in story order, also to those not yet made.
    signal_key_press_event().connect(
        [this, &view](GdkEventKey* event) {
          // Compares against GTK's default modifier mask, so Shift, Ctrl or Alt leave the key to
          // others while Caps Lock and Num Lock make no difference.
          if (!_page || (event->state & gtk_accelerator_get_default_mod_mask()) != 0) return false;
          if (event->keyval != GDK_KEY_Left && event->keyval != GDK_KEY_Right) return false;
          // Connected ahead of the default handler. Returning true below ends the event, so that
          // GTK does not also move the focus by its own rules.
          view._focusNeighbour(_page, event->keyval == GDK_KEY_Left ? -1 : 1);
          return true;
        },
        false);
  }

  // Turns this button into the one for `page`, whether it is new, a spare, or already showing that
  // page. The page must have a story time, which holds for what _place puts into a section. It
  // runs again for buttons that stay in sight while scrolling, hence the comparisons: setting a
  // label's text would queue a new layout for nothing.
  void show(std::shared_ptr<Page> page, const std::string& lane, const std::string& chapter) {
    _page = std::move(page);
    const std::string time = _page->details.storyTime->toString();
    if (_title.get_text() != _page->title) _title.set_text(_page->title);
    if (_time.get_text() != time) _time.set_text(time);
    const std::string name = TimelineView::accessibleNameOf(*_page, lane);
    if (get_accessible()->get_name() != name) {
      get_accessible()->set_name(name);
      set_tooltip_text(_page->title + "\n" + chapter + " \u00B7 " + lane + " \u00B7 " + time);
    }
  }

  Gtk::Container* holder = nullptr;  // the canvas it is in
  // Where the view last put it, compared before moving so that an unmoved button costs no layout.
  int x = -1, y = -1;

 private:
  std::shared_ptr<Page> _page;
  Gtk::Box _box;
  Gtk::Label _title, _time;
};

// The lanes and axis behind the pages, drawn on the layout's own window so that they scroll
// with them; only what is in sight is drawn.
class TimelineCanvas : public Gtk::Layout {
 public:
  TimelineCanvas() { get_style_context()->add_class("timeline-canvas"); }
  // Borrowed from the view's _sections and null while the calendar has no pages. _place replaces
  // those sections, so _show has to follow it before the next draw, to set this anew.
  const TimelineView::Section* section = nullptr;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    // Layout draws its children on a separate, scrolled window. The backdrop belongs on that one,
    // and the transform below turns the context to its coordinates, in which lanes, ticks and
    // pages are all given.
    if (section && gtk_cairo_should_draw_window(cr->cobj(), get_bin_window()->gobj())) {
      cr->save();
      gtk_cairo_transform_to_window(cr->cobj(), GTK_WIDGET(gobj()), get_bin_window()->gobj());
      drawBackdrop(cr);
      cr->restore();
    }
    // Comes after the backdrop, since it draws the page buttons, which have to lie on top.
    return Gtk::Layout::on_draw(cr);
  }

 private:
  void drawBackdrop(const Cairo::RefPtr<Cairo::Context>& cr) {
    double left = 0, top = 0, right = 0, bottom = 0;
    // The clip is the part that needs drawing, in canvas coordinates. Fills reach from its left to
    // its right edge instead of across the whole canvas, which can be about a million pixels wide.
    cr->get_clip_extents(left, top, right, bottom);
    auto style = get_style_context();
    style->render_background(cr, left, top, right - left, bottom - top);
    const Gdk::RGBA ink = style->get_color(get_state_flags());

    // Every other lane a shade darker, a line between them.
    for (size_t i = 0; i < section->lanes.size(); ++i) {
      const auto& lane = section->lanes[i];
      if (i % 2 == 1) {
        setSource(cr, ink, 0.035);
        cr->rectangle(left, lane.y, right - left, lane.height);
        cr->fill();
      }
      setSource(cr, ink, 0.12);
      cr->rectangle(left, std::round(lane.y), right - left, 1);
      cr->fill();
    }

    // The ticks in sight, and their labels along the top.
    auto first = std::lower_bound(section->ticks.begin(), section->ticks.end(), left - 200,
                                  [](const TimelineAxis::Tick& tick, double x) { return tick.x < x; });
    // The search starts 200 pixels left of the clip because a label runs to the right of its tick
    // and may reach into sight from there. Both the search and the early stop need the ticks
    // sorted by x.
    for (auto tick = first; tick != section->ticks.end() && tick->x <= right; ++tick) {
      const double x = std::round(tick->x) + 0.5;
      setSource(cr, ink, tick->major ? 0.28 : 0.14);
      // Major ticks start at 4 and others at 12, so they stand taller in the axis band. The
      // section's full height carries the line through all lanes, and what goes past the bottom is
      // clipped.
      cr->rectangle(std::round(tick->x), tick->major ? 4 : 12, 1, section->height);
      cr->fill();
      if (tick->text.empty()) continue;
      setSource(cr, ink, tick->major ? 0.9 : 0.7);
      auto layout = create_pango_layout(tick->text);
      int width = 0, height = 0;
      layout->get_pixel_size(width, height);
      // Centres the label in the axis band: text 16 pixels high starts at (30 - 16) / 2 = 7.
      cr->move_to(x + 4, (kAxisHeight - height) / 2);
      layout->show_in_cairo_context(cr);
    }
  }
};

// The pages of one calendar: a heading, the lanes' names, and the lanes under their axis,
// scrolled sideways.
class TimelineSection : public Gtk::Box {
 public:
  TimelineSection(TimelineView& view, StoryTime::Calendar calendar)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL), calendar(calendar), _row(Gtk::ORIENTATION_HORIZONTAL) {
    get_style_context()->add_class("timeline-section");
    _heading.set_text(calendar == StoryTime::Calendar::kDate ? "Dates" : "Day Numbers");
    _heading.set_halign(Gtk::ALIGN_START);
    _heading.get_style_context()->add_class("timeline-section-title");
    pack_start(_heading, Gtk::PACK_SHRINK);
    _names.get_style_context()->add_class("timeline-lane-names");
    _names.set_size_request(kLaneNameWidth, -1);
    _row.pack_start(_names, Gtk::PACK_SHRINK);
    // Sideways scrolling belongs to the section, up and down to the view's outer scroller; a
    // section therefore always asks for its full height.
    _scroller.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
    _scroller.add(canvas);
    _scroller.set_hexpand(true);
    // Lets the scroller follow when the keyboard focus moves to a page button outside the visible
    // part.
    canvas.set_focus_hadjustment(_scroller.get_hadjustment());
    // Connected before the scroller's own handler, so that Ctrl with the wheel zooms and the
    // scroller does not see that event.
    _scroller.signal_scroll_event().connect([&view](GdkEventScroll* event) { return view._onScroll(event); },
                                            false);
    // The value changes on scrolling, while the second signal tells of a new page size or upper
    // end, as after a resize. Either can bring other pages into sight.
    _scroller.get_hadjustment()->signal_value_changed().connect([&view] { view._queueShowItemsInSight(); });
    _scroller.get_hadjustment()->signal_changed().connect([&view] { view._queueShowItemsInSight(); });
    _row.pack_start(_scroller, Gtk::PACK_EXPAND_WIDGET);
    pack_start(_row, Gtk::PACK_SHRINK);
    get_accessible()->set_name(_heading.get_text());
    show_all();
    // Shown only while a page has a story time of its calendar, whatever the owner shows.
    set_no_show_all(true);
  }

  // The lanes, the axis and the canvas's size follow `section`; the pages are the view's.
  void show(const TimelineView::Section& section) {
    // Keeps a pointer, not a copy: `section` has to be an element of the view's _sections, not a
    // temporary.
    canvas.section = &section;
    const int width = static_cast<int>(std::ceil(section.width));
    const int height = static_cast<int>(std::ceil(section.height));
    canvas.set_size(width, height);
    // There is no vertical scrollbar here, so the height is requested outright; the width is left
    // open because the scroller covers it. The column of names gets the same height to stay level
    // with the lanes.
    canvas.set_size_request(-1, height);
    _names.set_size_request(kLaneNameWidth, height);
    // The labels are reused from one call to the next; surplus ones are removed from the back and
    // missing ones added, so label i always belongs to lane i.
    while (_laneNames.size() > section.lanes.size()) {
      _names.remove(*_laneNames.back());
      _laneNames.pop_back();
    }
    while (_laneNames.size() < section.lanes.size()) {
      auto label = std::make_unique<Gtk::Label>();
      label->set_ellipsize(Pango::ELLIPSIZE_END);
      label->set_xalign(0);
      label->set_size_request(kLaneNameWidth - 24, -1);
      label->get_style_context()->add_class("timeline-lane-name");
      _names.put(*label, 12, 0);
      label->show();
      _laneNames.push_back(std::move(label));
    }
    for (size_t i = 0; i < section.lanes.size(); ++i) {
      const auto& lane = section.lanes[i];
      auto& label = *_laneNames[i];
      if (label.get_text() != lane.name) {
        label.set_text(lane.name);
        label.set_tooltip_text(lane.name);
      }
      // Moved on each call because a lane shifts when one above it gains or loses a row. A lane at
      // 30 has its first pages at 36 and its name at 40.
      _names.move(label, 12, static_cast<int>(lane.y + kGap + 4));
    }
    canvas.queue_draw();
  }

  Glib::RefPtr<Gtk::Adjustment> hadjustment() { return _scroller.get_hadjustment(); }
  // Where the lanes' canvas starts within the section.
  int canvasTop() const { return _row.get_allocation().get_y() - get_allocation().get_y(); }
  const std::vector<std::unique_ptr<Gtk::Label>>& laneNames() const { return _laneNames; }

  const StoryTime::Calendar calendar;
  // Public because the view itself puts the page buttons on it.
  TimelineCanvas canvas;

 private:
  Gtk::Label _heading;
  Gtk::Box _row;
  Gtk::Fixed _names;
  Gtk::ScrolledWindow _scroller;
  std::vector<std::unique_ptr<Gtk::Label>> _laneNames;
};

TimelineView::TimelineView() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL) {
  get_style_context()->add_class("timeline-view");
  get_accessible()->set_name("Timeline");

  _toolbar.get_style_context()->add_class("timeline-toolbar");
  _title.set_halign(Gtk::ALIGN_START);
  _title.get_style_context()->add_class("dim");
  _toolbar.pack_start(_title, Gtk::PACK_EXPAND_WIDGET);
  _zoomOut = makeIconButton("zoom-out-symbolic", "Zoom Out");
  _zoomIn = makeIconButton("zoom-in-symbolic", "Zoom In");
  _zoomOut->signal_clicked().connect([this] { zoomOut(); });
  _zoomIn->signal_clicked().connect([this] { zoomIn(); });
  _toolbar.pack_end(*_zoomIn, Gtk::PACK_SHRINK);
  _toolbar.pack_end(*_zoomOut, Gtk::PACK_SHRINK);
  _main.pack_start(_toolbar, Gtk::PACK_SHRINK);

  _empty.set_text("No page has a story time yet. A page\u2019s \u201CDetails\u2026\u201D set it.");
  _empty.get_style_context()->add_class("dim");
  _empty.set_line_wrap(true);
  // Both sections are made once and kept; _show hides the one whose calendar has no pages.
  for (auto calendar : {StoryTime::Calendar::kDate, StoryTime::Calendar::kDay}) {
    _sectionWidgets.push_back(std::make_unique<TimelineSection>(*this, calendar));
    _sectionsBox.pack_start(*_sectionWidgets.back(), Gtk::PACK_SHRINK);
  }
  _scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroller.add(_sectionsBox);
  _sectionsBox.set_focus_vadjustment(_scroller.get_vadjustment());
  _scroller.get_vadjustment()->signal_value_changed().connect([this] { _queueShowItemsInSight(); });
  _scroller.get_vadjustment()->signal_changed().connect([this] { _queueShowItemsInSight(); });
  _stack.add(_scroller, "timeline");
  _stack.add(_empty, "empty");
  _stack.set_vexpand(true);
  _main.pack_start(_stack, Gtk::PACK_EXPAND_WIDGET);
  _main.set_hexpand(true);
  pack_start(_main, Gtk::PACK_EXPAND_WIDGET);

  pack_start(*Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_VERTICAL)), Gtk::PACK_SHRINK);

  _side.get_style_context()->add_class("timeline-unplaced");
  _side.set_size_request(240, -1);
  _sideTitle.set_halign(Gtk::ALIGN_START);
  _sideTitle.get_style_context()->add_class("timeline-unplaced-title");
  _side.pack_start(_sideTitle, Gtk::PACK_SHRINK);
  _listStore = Gtk::TreeStore::create(_columns);
  _unplacedList.set_model(_listStore);
  _unplacedList.set_headers_visible(false);
  // Without expanders a closed chapter would be hard to open, so the code that fills the list
  // expands what it adds.
  _unplacedList.set_show_expanders(false);
  _unplacedList.set_level_indentation(16);
  _unplacedList.set_activate_on_single_click(true);
  _unplacedList.set_enable_search(false);
  _unplacedList.get_accessible()->set_name("No story time");
  _unplacedList.get_style_context()->add_class("timeline-unplaced-list");
  {
    auto* column = Gtk::manage(new Gtk::TreeViewColumn("Page"));
    auto* cell = Gtk::manage(new Gtk::CellRendererText());
    cell->property_ellipsize() = Pango::ELLIPSIZE_END;
    column->pack_start(*cell, true);
    column->add_attribute(cell->property_text(), _columns.text);
    column->add_attribute(cell->property_weight(), _columns.weight);
    _unplacedList.append_column(*column);
  }
  _unplacedList.signal_row_activated().connect([this](const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn*) {
    // Chapter rows carry no page id, so pageAt finds nothing for them and a click on a heading
    // opens no page.
    if (auto page = pageAt(path)) _openPage.emit(page);
  });
  _listScroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _listScroller.add(_unplacedList);
  _allPlaced.set_text("Every page has a story time.");
  _allPlaced.get_style_context()->add_class("dim");
  _allPlaced.set_line_wrap(true);
  _allPlaced.set_valign(Gtk::ALIGN_START);
  _sideStack.add(_listScroller, "list");
  _sideStack.add(_allPlaced, "none");
  _sideStack.set_vexpand(true);
  _side.pack_start(_sideStack, Gtk::PACK_EXPAND_WIDGET);
  pack_start(_side, Gtk::PACK_SHRINK);

  // Has to come before the two calls below: a Gtk::Stack switches to a child only if that child is
  // itself visible.
  show_all();
  _fillUnplacedList();
  _show();
}

TimelineView::~TimelineView() {
  // The queued idle callback captures `this` and must not run once the view is gone.
  _sightQueued.disconnect();
}

std::string TimelineView::accessibleNameOf(const Page& page, const std::string& lane) {
  return page.title + ", " + lane + ", " + (page.details.storyTime ? page.details.storyTime->toString() : "");
}

// Flattens the chapters into _entries in reading order and indexes them by page id. The entries
// come first because the list, the placing and the showing all read them. _show must see sections
// built from these same entries, since it looks up each page's entry by id and would throw for an
// unknown one.
void TimelineView::setNovel(std::vector<std::shared_ptr<Chapter>> chapters, StoryNotes storyNotes) {
  _storyNotes = std::move(storyNotes);
  _entries.clear();
  _entryOf.clear();
  for (size_t c = 0; c < chapters.size(); ++c)
    for (size_t p = 0; p < chapters[c]->pages.size(); ++p) {
      _entryOf[chapters[c]->pages[p]->id] = _entries.size();
      _entries.push_back(Entry{chapters[c]->pages[p], chapters[c], c, p});
    }
  _fillUnplacedList();
  _place();
  _show();
}

// The notes affect the lanes, their names and their order, not which pages have a story time, so
// the list at the side stays as it is.
void TimelineView::setStoryNotes(StoryNotes storyNotes) {
  _storyNotes = std::move(storyNotes);
  _place();
  _show();
}

// Takes over a changed page in its old place in the book; a page not in the novel is ignored. A
// page that was added or moved needs setNovel, because chapter and page indices are not touched
// here.
void TimelineView::updatePage(const std::shared_ptr<Page>& page) {
  auto found = _entryOf.find(page->id);
  if (found == _entryOf.end()) return;
  auto& entry = _entries[found->second];
  entry.page = page;
  // The list changes only when the page comes onto it or leaves it; a new title is one row.
  const bool wasListed = std::binary_search(_unplacedIds.begin(), _unplacedIds.end(), page->id);
  if (wasListed && _isPlaced(*page)) {
    _unlistPage(page->id);
  } else if (!wasListed && !_isPlaced(*page)) {
    _listPage(found->second);
  } else if (wasListed) {
    // Returning true ends the walk at the page's row. The text is written only when it differs,
    // which spares the list a needless row update.
    _listStore->foreach_iter([&](const Gtk::TreeModel::iterator& row) {
      if (std::string((*row)[_columns.pageId]) != page->id) return false;
      if (Glib::ustring((*row)[_columns.text]) != page->title) (*row)[_columns.text] = page->title;
      return true;
    });
  }
  _place();
  _show();
}

// The pointer leads into _sections and holds until the next _place. Null means that no page has a
// story time on this calendar.
const TimelineView::Section* TimelineView::section(StoryTime::Calendar calendar) const {
  for (const auto& s : _sections)
    if (s.calendar == calendar) return &s;
  return nullptr;
}

// Null also for a placed page that is out of sight, as buttons exist only around the visible part.
Gtk::Button* TimelineView::itemButton(const std::string& pageId) const {
  auto found = _items.find(pageId);
  return found == _items.end() ? nullptr : found->second.get();
}

std::shared_ptr<Page> TimelineView::pageAt(const Gtk::TreeModel::Path& path) const {
  auto row = _listStore->get_iter(path);
  if (!row) return nullptr;
  const std::string id = (*row)[_columns.pageId];
  auto found = _entryOf.find(id);
  return found == _entryOf.end() ? nullptr : _entries[found->second].page;
}

std::string TimelineView::_laneNameOf(const std::string& pointOfViewId) const {
  for (const auto& note : _storyNotes)
    if (note->id == pointOfViewId) return note->name;
  return kNoPointOfView;
}

// Rebuilds _sections from _entries, _storyNotes and _zoomStep without touching a widget. The
// canvases still point into the old sections afterwards, so each caller goes on to _show.
void TimelineView::_place() {
  // A point of view that names no entry (one since deleted) counts as none.
  std::unordered_map<std::string, size_t> noteIndex;
  for (size_t i = 0; i < _storyNotes.size(); ++i) noteIndex.emplace(_storyNotes[i]->id, i);
  // One past the last note's index, which makes pages without a point of view sort behind all the
  // others.
  const size_t noLane = _storyNotes.size();

  std::vector<Section> sections;
  for (auto calendar : {StoryTime::Calendar::kDate, StoryTime::Calendar::kDay}) {
    std::vector<const Entry*> placed;
    for (const auto& entry : _entries)
      if (_isPlaced(*entry.page) && entry.page->details.storyTime->calendar == calendar) placed.push_back(&entry);
    if (placed.empty()) continue;
    std::vector<size_t> laneNote(placed.size());  // the note's index, or noLane
    for (size_t i = 0; i < placed.size(); ++i) {
      auto found = noteIndex.find(placed[i]->page->details.pointOfViewId);
      laneNote[i] = found == noteIndex.end() ? noLane : found->second;
    }

    Section section;
    section.calendar = calendar;
    // Lanes in the order of the story notes, "No point of view" last; only lanes with pages.
    std::vector<size_t> used(laneNote);
    // With three notes, laneNote {3, 0, 3, 1} becomes {0, 1, 3}: note 2 has no pages and gets no
    // lane, and 3, meaning none, becomes lane 2.
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    std::unordered_map<size_t, size_t> laneOf;
    for (size_t note : used) {
      laneOf[note] = section.lanes.size();
      Lane lane;
      lane.name = note == noLane ? kNoPointOfView : _storyNotes[note]->name;
      lane.pointOfViewId = note == noLane ? "" : _storyNotes[note]->id;
      section.lanes.push_back(std::move(lane));
    }

    // Story order: by time, pages at the same time as the book reads.
    std::vector<size_t> order(placed.size());
    // Indices are sorted rather than the items, because `items`, `placed` and `laneNote` belong
    // together by position.
    std::iota(order.begin(), order.end(), 0);
    std::vector<Item> items(placed.size());
    for (size_t i = 0; i < placed.size(); ++i) {
      items[i].page = placed[i]->page;
      items[i].time = *placed[i]->page->details.storyTime;
      items[i].lane = laneOf[laneNote[i]];
    }
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return readsBefore(items[a], placed[a]->chapterIndex, placed[a]->pageIndex, items[b], placed[b]->chapterIndex,
                         placed[b]->pageIndex);
    });

    // The scale that spreads the distinct moments about a page's width apart, then the zoom.
    const int64_t first = TimelineAxis::dayOf(items[order.front()].time);
    const int64_t last = TimelineAxis::dayOf(items[order.back()].time);
    // The pages are sorted by time, so comparing neighbours is enough to count the distinct times.
    size_t moments = 1;
    for (size_t i = 1; i < order.size(); ++i)
      if (items[order[i]].time != items[order[i - 1]].time) ++moments;
    const int64_t days = last - first + 1;
    // Each zoom step doubles or halves the fitted scale. Ten days in a fitted width of 800 give 80
    // pixels a day, 320 at step 2 and 40 at step -1.
    double scale = TimelineAxis::fitting(days, std::clamp(moments * kItemWidth, kFitLeast, kFitMost));
    scale = std::clamp(scale * std::pow(2.0, _zoomStep), TimelineAxis::kMinPixelsPerDay,
                       std::min(TimelineAxis::kMaxPixelsPerDay, TimelineAxis::kMaxWidth / days));
    section.axis = TimelineAxis(calendar, first, last, scale, kOrigin);
    section.ticks = section.axis.ticks();

    // Each lane's pages in rows: a page takes the first row it fits in beside the one before.
    std::vector<std::vector<double>> rowEnds(section.lanes.size());
    // Starts from the axis's end, so that the last day is covered in full even when its pages stop
    // short of it.
    double end = section.axis.width();
    for (size_t i : order) {
      auto& item = items[i];
      item.x = std::round(section.axis.xOf(item.time));
      item.width = kItemWidth;
      item.height = kItemHeight;
      auto& rows = rowEnds[item.lane];
      // With row 0 ending at 300, a page at 306 still fits there, while one at 305 goes on to row
      // 1. Pages come in story order, so x never decreases and the end of a row's last page is all
      // that has to be remembered.
      size_t row = 0;
      while (row < rows.size() && rows[row] + kGap > item.x) ++row;
      if (row == rows.size()) rows.push_back(0);
      rows[row] = item.x + item.width;
      item.row = static_cast<int>(row);
      end = std::max(end, item.x + item.width);
    }
    double y = kAxisHeight;
    for (size_t lane = 0; lane < section.lanes.size(); ++lane) {
      section.lanes[lane].y = y;
      // Each row brings its own gap and one more is added, so two rows have a gap above, between
      // and below them.
      section.lanes[lane].height = rowEnds[lane].size() * (kItemHeight + kGap) + kGap;
      y += section.lanes[lane].height;
    }
    // Waits until every lane has its y, which depends on the number of rows in all the lanes
    // above.
    for (auto& item : items) item.y = section.lanes[item.lane].y + kGap + item.row * (kItemHeight + kGap);
    section.width = end + kEndRoom;
    section.height = y;
    section.items.reserve(items.size());
    // Stored in story order and thus sorted by x. The binary search in _showItemsInSight and the
    // neighbours in _focusNeighbour depend on it.
    for (size_t i : order) section.items.push_back(std::move(items[i]));
    sections.push_back(std::move(section));
  }
  _sections = std::move(sections);
}

// Brings the widgets in line with _sections: section visibility, canvas pointers, page buttons,
// the count in the toolbar and the zoom buttons.
void TimelineView::_show() {
  size_t placedCount = 0;
  for (auto& widget : _sectionWidgets) {
    const Section* shown = section(widget->calendar);
    widget->set_visible(shown != nullptr);
    if (shown) {
      widget->show(*shown);
      placedCount += shown->items.size();
    } else {
      // The section it pointed to is gone after _place, so the pointer is cleared before anything
      // can draw from it.
      widget->canvas.section = nullptr;
    }
  }
  // Called directly instead of queued, after the canvases have their new sections, so that the
  // buttons change together with the backdrop.
  _showItemsInSight();

  _stack.set_visible_child(_sections.empty() ? "empty" : "timeline");
  _title.set_text(placedCount == 0 ? ""
                                   : std::to_string(placedCount) + (placedCount == 1 ? " page" : " pages") +
                                         " in story order");
  // Zooming in ends when no section could double its scale within the limits; one at its limit
  // does not hold back the other. At 2048 pixels a day another step still fits, as it gives
  // exactly 4096. With no sections all_of is true, and the emptiness check below covers that case.
  const bool atMost = _zoomStep >= kZoomSteps ||
                      std::all_of(_sections.begin(), _sections.end(), [](const Section& s) {
                        return s.axis.pixelsPerDay() * 2 > TimelineAxis::kMaxPixelsPerDay ||
                               s.axis.width() * 2 > TimelineAxis::kMaxWidth;
                      });
  const bool atLeast = _zoomStep <= -kZoomSteps ||
                       std::all_of(_sections.begin(), _sections.end(), [](const Section& s) {
                         return s.axis.pixelsPerDay() / 2 < TimelineAxis::kMinPixelsPerDay;
                       });
  // zoomIn() and zoomOut() check this sensitivity, so it also limits zooming with the wheel.
  _zoomIn->set_sensitive(!_sections.empty() && !atMost);
  _zoomOut->set_sensitive(!_sections.empty() && !atLeast);
}

void TimelineView::_showItemsInSight() {
  // This run does the work of one still waiting, so the queued one is dropped.
  _sightQueued.disconnect();
  // What is in sight, and half a screen each way so that scrolling finds pages ready.
  std::vector<std::pair<TimelineSection*, const Item*>> wanted;
  std::unordered_map<std::string, bool> wantedIds;
  auto vertical = _scroller.get_vadjustment();
  // Before the first allocation the page size is 0; an assumed screen then makes sure that some
  // pages get their buttons.
  const double screenHeight = vertical->get_page_size() > 0 ? vertical->get_page_size() : 1500;
  for (auto& widget : _sectionWidgets) {
    const Section* shown = section(widget->calendar);
    if (!shown) continue;
    auto horizontal = widget->hadjustment();
    const double screenWidth = horizontal->get_page_size() > 0 ? horizontal->get_page_size() : 2000;
    // Scrolled to 1000 with a page size of 800, the range is 600 to 2200.
    const double left = horizontal->get_value() - screenWidth / 2;
    const double right = horizontal->get_value() + 1.5 * screenWidth;
    // The outer scroller counts from the top of all sections and items from the top of their
    // canvas. With the canvas at 500, a scroll value of 700 and a height of 600, items from -100
    // to 1100 are wanted.
    const double sectionTop = widget->get_allocation().get_y() + widget->canvasTop();
    const double top = vertical->get_value() - sectionTop - screenHeight / 2;
    const double bottom = vertical->get_value() - sectionTop + 1.5 * screenHeight;
    // Story order is left to right.
    auto first = std::lower_bound(shown->items.begin(), shown->items.end(), left - kItemWidth,
                                  [](const Item& item, double x) { return item.x < x; });
    // The search begins a page's width early, since a page starting left of the range may reach
    // into it. Items are sorted by x, which allows the early stop, but not by y, so height is
    // tested one by one.
    for (auto item = first; item != shown->items.end() && item->x <= right; ++item) {
      if (item->y + item->height < top || item->y > bottom) continue;
      wanted.emplace_back(widget.get(), &*item);
      wantedIds[item->page->id] = true;
    }
  }
  // Those gone out of sight wait, hidden, to show another page; a few hundred at most.
  for (auto it = _items.begin(); it != _items.end();) {
    if (wantedIds.count(it->first)) {
      ++it;
      continue;
    }
    // A hidden button stays on its canvas, and `holder` still names it. When there are already 300
    // spares, the button remains in _items and the erase below destroys it.
    it->second->set_visible(false);
    if (_spareItems.size() < 300) _spareItems.push_back(std::move(it->second));
    it = _items.erase(it);
  }
  for (auto [widget, item] : wanted) {
    // Creates an empty slot for a page without a button, which is filled from the spares first and
    // otherwise with a new one. Buttons are released before this loop, so those just scrolled out
    // serve the pages scrolling in.
    auto& button = _items[item->page->id];
    if (!button && !_spareItems.empty()) {
      button = std::move(_spareItems.back());
      _spareItems.pop_back();
    }
    if (!button) button = std::make_unique<TimelineItem>(*this);
    const Section& shown = *widget->canvas.section;
    button->show(item->page, shown.lanes[item->lane].name, _entries[_entryOf.at(item->page->id)].chapter->title);
    const int x = static_cast<int>(item->x), y = static_cast<int>(item->y);
    if (button->holder != &widget->canvas) {
      // A spare may come from the other section's canvas. A GTK widget has one parent at a time,
      // so it has to leave the old canvas before it is put on this one.
      if (button->holder) button->holder->remove(*button);
      widget->canvas.put(*button, x, y);
      button->holder = &widget->canvas;
    } else if (button->x != x || button->y != y) {
      widget->canvas.move(*button, x, y);
    }
    button->x = x;
    button->y = y;
    // Shown last, when a reused button already has its new page and place.
    button->set_visible(true);
  }
}

void TimelineView::_queueShowItemsInSight() {
  // One pending run is enough for any number of scroll and resize signals, because it reads the
  // positions when it runs. Its priority is above that of GTK's redraw, so the buttons are there
  // when the canvas is drawn.
  if (_sightQueued.connected()) return;
  // After the allocation that moved the view, never inside it.
  _sightQueued = Glib::signal_idle().connect(
      [this] {
        _showItemsInSight();
        return false;
      },
      Glib::PRIORITY_HIGH_IDLE);
}

// Moves the focus by `step` pages within the page's own section; before the first and after the
// last page nothing happens. It works on the section's items rather than on buttons, since the
// neighbour may have no button yet.
void TimelineView::_focusNeighbour(const std::shared_ptr<Page>& page, int step) {
  for (auto& widget : _sectionWidgets) {
    const Section* shown = section(widget->calendar);
    if (!shown) continue;
    for (size_t i = 0; i < shown->items.size(); ++i) {
      if (shown->items[i].page != page) continue;
      // Signed, so that one step back from the first page gives -1 instead of wrapping round to a
      // huge index.
      const auto next = static_cast<std::ptrdiff_t>(i) + step;
      if (next < 0 || next >= static_cast<std::ptrdiff_t>(shown->items.size())) return;
      const auto& item = shown->items[next];
      auto horizontal = widget->hadjustment();
      if (item.x < horizontal->get_value() || item.x + item.width > horizontal->get_value() + horizontal->get_page_size())
        horizontal->clamp_page(item.x - kGap, item.x + item.width + kGap);
      // Scrolling merely queues the making of buttons, but the neighbour's has to exist now to
      // take the focus.
      _showItemsInSight();
      if (auto* button = itemButton(item.page->id)) button->grab_focus();
      return;
    }
  }
}

// Builds the whole list anew: chapters as bold headings, with their pages that lack a story time
// below. The model is detached while rows are added, so the tree view does not react to each one;
// attaching it again loses the expanded state, hence expand_all at the end.
void TimelineView::_fillUnplacedList() {
  _unplacedIds.clear();
  _unplacedList.unset_model();
  _listStore->clear();
  const Chapter* heading = nullptr;
  Gtk::TreeModel::iterator chapterRow;
  for (const auto& entry : _entries) {
    if (_isPlaced(*entry.page)) continue;
    // Entries lie in chapter order, so a change of chapter starts a new heading. A chapter whose
    // pages all have a story time never gets here and has none.
    if (entry.chapter.get() != heading) {
      heading = entry.chapter.get();
      chapterRow = _listStore->append();
      (*chapterRow)[_columns.text] = entry.chapter->title;
      (*chapterRow)[_columns.weight] = Pango::WEIGHT_BOLD;
      (*chapterRow)[_columns.position] = static_cast<int64_t>(entry.chapterIndex);
    }
    // `position` means two things: on a chapter row the chapter's index, on a page row the page's
    // index in _entries. _listPage compares against both to find where a row belongs.
    auto row = _listStore->append(chapterRow->children());
    (*row)[_columns.text] = entry.page->title;
    (*row)[_columns.pageId] = entry.page->id;
    (*row)[_columns.weight] = Pango::WEIGHT_NORMAL;
    (*row)[_columns.position] = static_cast<int64_t>(&entry - _entries.data());
    _unplacedIds.push_back(entry.page->id);
  }
  // updatePage searches this list with binary_search, and _listPage and _unlistPage keep the order
  // when they change it.
  std::sort(_unplacedIds.begin(), _unplacedIds.end());
  _unplacedList.set_model(_listStore);
  _unplacedList.expand_all();
  _sideStack.set_visible_child(_unplacedIds.empty() ? "none" : "list");
}

// Adds one page to the list without rebuilding it, so the rest keeps its state. `index` is the
// page's place in _entries, and the caller makes sure that the page is not listed yet.
void TimelineView::_listPage(size_t index) {
  const auto& entry = _entries[index];
  const auto chapterAt = static_cast<int64_t>(entry.chapterIndex);
  Gtk::TreeModel::iterator chapterRow;
  auto chapters = _listStore->children();
  auto after = chapters.begin();
  // Stops at the first chapter at or after the wanted one. With headings 0, 2 and 5, chapter 2 is
  // found, while chapter 3 stops at 5 and gets a new heading inserted before it.
  for (; after != chapters.end(); ++after) {
    const int64_t position = (*after)[_columns.position];
    if (position == chapterAt) chapterRow = after;
    if (position >= chapterAt) break;
  }
  if (!chapterRow) {
    chapterRow = after == chapters.end() ? _listStore->append() : _listStore->insert(after);
    (*chapterRow)[_columns.text] = entry.chapter->title;
    (*chapterRow)[_columns.weight] = Pango::WEIGHT_BOLD;
    (*chapterRow)[_columns.position] = chapterAt;
  }
  auto pages = chapterRow->children();
  auto before = std::find_if(pages.begin(), pages.end(), [&](const Gtk::TreeRow& row) {
    return row[_columns.position] > static_cast<int64_t>(index);
  });
  // Goes before the first page that comes later in the book, or to the end of the chapter if there
  // is none.
  auto row = before == pages.end() ? _listStore->append(pages) : _listStore->insert(before);
  (*row)[_columns.text] = entry.page->title;
  (*row)[_columns.pageId] = entry.page->id;
  (*row)[_columns.weight] = Pango::WEIGHT_NORMAL;
  (*row)[_columns.position] = static_cast<int64_t>(index);
  _unplacedList.expand_row(_listStore->get_path(chapterRow), false);
  _unplacedIds.insert(std::lower_bound(_unplacedIds.begin(), _unplacedIds.end(), entry.page->id), entry.page->id);
  _sideStack.set_visible_child("list");
}

// Takes one page off the list, and its chapter's heading too if that was the last page below it.
// The id must be in _unplacedIds, as updatePage has checked: the erase there trusts lower_bound to
// have found it.
void TimelineView::_unlistPage(const std::string& pageId) {
  for (const auto& chapterRow : _listStore->children())
    for (auto row = chapterRow.children().begin(); row != chapterRow.children().end(); ++row) {
      if (std::string((*row)[_columns.pageId]) != pageId) continue;
      _listStore->erase(row);
      if (chapterRow.children().empty()) _listStore->erase(chapterRow);
      _unplacedIds.erase(std::lower_bound(_unplacedIds.begin(), _unplacedIds.end(), pageId));
      _sideStack.set_visible_child(_unplacedIds.empty() ? "none" : "list");
      // Leaves both loops at once, because the iterators they run on may have just been erased.
      return;
    }
}

void TimelineView::zoomIn() {
  if (_zoomIn->get_sensitive()) _zoomBy(1);
}

void TimelineView::zoomOut() {
  if (_zoomOut->get_sensitive()) _zoomBy(-1);
}

// Notes the moment in the middle of each section, rebuilds at the new scale, then scrolls so that
// the moment is in the middle again. A moment is used because pixel positions mean nothing after
// the scale has changed.
void TimelineView::_zoomBy(int steps) {
  // What is in the middle of each section stays there.
  std::vector<std::pair<StoryTime::Calendar, double>> middles;
  for (auto& widget : _sectionWidgets)
    if (const Section* shown = section(widget->calendar)) {
      auto adjustment = widget->hadjustment();
      // Without an allocation yet, the whole section counts as visible and its middle is kept.
      const double page = adjustment->get_page_size() > 0 ? adjustment->get_page_size() : shown->width;
      middles.emplace_back(widget->calendar, shown->axis.momentAt(adjustment->get_value() + page / 2));
    }
  _zoomStep = std::clamp(_zoomStep + steps, -kZoomSteps, kZoomSteps);
  _place();
  _show();
  for (auto [calendar, moment] : middles)
    for (auto& widget : _sectionWidgets)
      if (const Section* shown = section(calendar); shown && widget->calendar == calendar) {
        auto adjustment = widget->hadjustment();
        const double page = adjustment->get_page_size();
        // An adjustment limits its value to the upper end less the page size, so the end has to
        // cover the new width before the value is set.
        adjustment->set_upper(std::max(adjustment->get_upper(), shown->width));
        // A moment now at 2000 with a page size of 800 scrolls to 1600; one at 300 would give -100
        // and stops at 0.
        adjustment->set_value(std::clamp(shown->axis.xOfMoment(moment) - page / 2, 0.0,
                                         std::max(0.0, shown->width - page)));
      }
}

// Without Ctrl the event is left to the scroller. With it, only the sign of the movement counts,
// up zooming in by one step, and the event ends here even when nothing zooms, so that Ctrl with
// the wheel never scrolls.
bool TimelineView::_onScroll(GdkEventScroll* event) {
  if (!(event->state & GDK_CONTROL_MASK)) return false;
  double dy = 0;
  if (event->direction == GDK_SCROLL_UP) dy = -1;
  else if (event->direction == GDK_SCROLL_DOWN) dy = 1;
  else if (event->direction == GDK_SCROLL_SMOOTH) dy = event->delta_y;
  if (dy < 0) zoomIn();
  else if (dy > 0) zoomOut();
  return true;
}

}  // namespace plotloom
