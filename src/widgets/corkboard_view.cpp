// CorkboardView: the novel as index cards, one per page, grouped under their chapters, shuffled
// by dragging them or from the keyboard.
#include "widgets/corkboard_view.hpp"

#include "core/text.hpp"
#include "widgets/quiet_updates.hpp"
#include "widgets/reorderable_list.hpp"
#include "widgets/theme.hpp"

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gtkmm/accellabel.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/button.h>
#include <gtkmm/checkmenuitem.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>
#include <gtkmm/viewport.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>

namespace plotloom {

namespace {

const char* const kTarget = "plotloom/corkboard-card";
// How long a step of the main loop may make cards, and how long the frame after it should take to
// lay them out: each slice as much shorter as the last one's layout took longer.
constexpr gint64 kLongestSlice = 5000;  // microseconds
constexpr gint64 kShortestSlice = 500;
constexpr gint64 kFirstSlice = 1500;
constexpr double kLayoutWork = 4000;
constexpr gint64 kPaintShare = 4000;  // microseconds of a frame for painting cards afresh
constexpr size_t kFirstScreenCards = 60;      // about what a large window shows, before it is laid out
constexpr int kScrollEdge = 40;              // pixels from the visible edge where a drag scrolls
constexpr int kBandHeight = 5;
constexpr double kCornerRadius = 8;  // as style.css rounds a card

std::string joined(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + " · " + second;
}

void setClass(Gtk::Widget& widget, const char* name, bool on) {
  auto context = widget.get_style_context();
  if (context->has_class(name) == on) return;
  if (on)
    context->add_class(name);
  else
    context->remove_class(name);
}

Gtk::MenuItem* menuItem(const std::string& text, std::function<void()> action, guint key = 0,
                        Gdk::ModifierType modifiers = Gdk::ModifierType(0)) {
  auto* item = Gtk::manage(new Gtk::MenuItem(text));
  item->get_accessible()->set_name(text);
  if (key != 0)
    if (auto* label = dynamic_cast<Gtk::AccelLabel*>(item->get_child())) label->set_accel(key, modifiers);
  if (action) item->signal_activate().connect(std::move(action));
  return item;
}

// A choice among several, the current one checked; `action` runs only for another one.
Gtk::MenuItem* choiceItem(const std::string& text, bool current, std::function<void()> action) {
  auto* item = Gtk::manage(new Gtk::CheckMenuItem(text));
  item->set_draw_as_radio(true);
  item->set_active(current);  // before the action is connected: setting it activates the item
  item->get_accessible()->set_name(text);
  if (!current) item->signal_activate().connect(std::move(action));
  return item;
}

Gtk::Menu* submenuOf(Gtk::MenuItem& item) {
  auto* menu = Gtk::manage(new Gtk::Menu());
  menu->get_style_context()->add_class("row-menu");
  item.set_submenu(*menu);
  return menu;
}

}  // namespace

// One index card: a single widget that paints its texts itself, each in the font and colour the
// style sheet gives its part (.corkboard-card-title, …), so that a board of thousands of cards
// has no child widgets to make, restyle or lay out. Its size is the same for every card; its
// status band is painted over its top edge.
class CorkboardView::Card : public Gtk::FlowBoxChild {
 public:
  Card(CorkboardView& view, Group& group) : group(&group), _view(view) {
    get_style_context()->add_class("corkboard-card");
  }

  void showFace(const CardFace& shown, const std::string& description) {
    if (shown.colour != face.colour) {
      _hasBand = !shown.colour.empty();
      if (_hasBand && !_band.set(shown.colour)) _band.set("#9e9e9e");  // still a status, if unreadable
    }
    if (shown.title != face.title) set_tooltip_text(shown.title);
    if (!(shown.title == face.title && shown.synopsis == face.synopsis && shown.status == face.status &&
          shown.colour == face.colour && shown.pointOfView == face.pointOfView && shown.words == face.words)) {
      face = shown;
      forgetPicture();
      queue_draw();
    }
    setAccessible(*this, shown.title, description);
  }

  Group* group;
  std::shared_ptr<Page> page;
  int position = 0;     // among the group's cards
  bool listed = false;  // by the setNovel under way
  CardFace face;

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override { minimum = natural = kCardWidth; }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    get_preferred_height_for_width_vfunc(kCardWidth, minimum, natural);
  }
  // The same for every card, whatever it shows: the grids measure their cards without laying out
  // any text.
  void get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const override {
    const Inks& inks = _view.inks(*this);
    const Gtk::Border frame = this->frame();
    const int lines = inks.part[kStatus].lineHeight + inks.part[kTitle].lineHeight +
                      4 * inks.part[kSynopsis].lineHeight +
                      std::max(inks.part[kPointOfView].lineHeight, inks.part[kWords].lineHeight);
    minimum = natural = std::max(kCardHeight, frame.get_top() + frame.get_bottom() + lines + 3 * kSpacing);
  }
  void on_style_updated() override {
    Gtk::FlowBoxChild::on_style_updated();
    _view._inked = false;  // a font or colour may have changed
    forgetPicture();
  }

 public:
  // What the card last painted, and the texts laid out for it, let go (a folded chapter's cards
  // are not painted again before they are shown).
  void forgetPicture() {
    _layouts.clear();
    _picture.clear();
  }
  bool pictured() const { return bool(_picture); }

 protected:
  // Painted once into a picture of the card, beside the window's own pixels, then copied: a card
  // repainted as the board grows or scrolls costs one copy, not its frame, shadow and five texts.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const Gtk::Allocation area = get_allocation(), clip = get_clip();
    const int left = area.get_x() - clip.get_x(), top = area.get_y() - clip.get_y();
    const unsigned state = unsigned(get_state_flags()) | (has_visible_focus() ? 1u << 31 : 0u);
    if (!_picture || state != _pictureState || clip.get_width() != _pictureWidth ||
        clip.get_height() != _pictureHeight || area.get_width() != _pictureInner) {
      // A frame that has painted its share of new pictures leaves this one to the next.
      if (!_view.mayPaint(*this)) return true;
      const gint64 start = g_get_monotonic_time();
      if (area.get_width() != _pictureInner) _layouts.clear();
      _picture.clear();
      // Drawn in this process, then handed to the display's side once.
      const int scale = get_scale_factor();
      auto drawn = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, clip.get_width() * scale,
                                               clip.get_height() * scale);
      cairo_surface_set_device_scale(drawn->cobj(), scale, scale);
      auto drawing = Cairo::Context::create(drawn);
      drawing->translate(left, top);
      paintFace(drawing);
      _picture = Cairo::Surface::create(cr->get_target(), Cairo::CONTENT_COLOR_ALPHA, clip.get_width(),
                                        clip.get_height());
      auto copy = Cairo::Context::create(_picture);
      copy->set_operator(Cairo::OPERATOR_SOURCE);
      copy->set_source(drawn, 0, 0);
      copy->paint();
      _pictureState = state;
      _pictureWidth = clip.get_width();
      _pictureHeight = clip.get_height();
      _pictureInner = area.get_width();
      _view.painted(g_get_monotonic_time() - start);
    }
    cr->set_source(_picture, -left, -top);
    cr->paint();
    return true;
  }

 private:
  void paintFace(const Cairo::RefPtr<Cairo::Context>& cr) {
    Gtk::FlowBoxChild::on_draw(cr);  // the background and border
    const double width = get_allocated_width(), height = get_allocated_height();
    if (_hasBand) {
      const double r = kCornerRadius;
      cr->save();
      cr->begin_new_sub_path();
      cr->arc(r, r, r, M_PI, 1.5 * M_PI);
      cr->arc(width - r, r, r, 1.5 * M_PI, 2 * M_PI);
      cr->line_to(width, kBandHeight);
      cr->line_to(0, kBandHeight);
      cr->close_path();
      cr->set_source_rgba(_band.get_red(), _band.get_green(), _band.get_blue(), 1);
      cr->fill();
      cr->restore();
    }
    const Inks& inks = _view.inks(*this);
    const bool selected = (get_state_flags() & Gtk::STATE_FLAG_SELECTED) != 0;
    const Gtk::Border frame = this->frame();
    const int x = frame.get_left(), inner = std::max(1, int(width) - frame.get_left() - frame.get_right());
    if (_layouts.empty()) layOut(inks, inner);
    auto paint = [&](Part part, double atX, double atY) {
      const auto& colour = selected ? inks.part[part].selected : inks.part[part].colour;
      cr->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(), colour.get_alpha());
      cr->move_to(atX, atY);
      _layouts[part]->show_in_cairo_context(cr);
    };
    int y = frame.get_top();
    paint(kStatus, x, y);
    y += inks.part[kStatus].lineHeight + kSpacing;
    paint(kTitle, x, y);
    y += inks.part[kTitle].lineHeight + kSpacing;
    paint(kSynopsis, x, y);
    const int footer = std::max(inks.part[kPointOfView].lineHeight, inks.part[kWords].lineHeight);
    const int bottom = int(height) - frame.get_bottom() - footer;
    int wordsWidth = 0, wordsHeight = 0;
    _layouts[kWords]->get_pixel_size(wordsWidth, wordsHeight);
    paint(kPointOfView, x, bottom);
    paint(kWords, x + inner - wordsWidth, bottom);
  }

  // The card's border and padding together.
  Gtk::Border frame() const {
    auto context = get_style_context();
    const auto state = context->get_state();
    const Gtk::Border padding = context->get_padding(state), border = context->get_border(state);
    Gtk::Border both;
    both.set_left(padding.get_left() + border.get_left());
    both.set_right(padding.get_right() + border.get_right());
    both.set_top(padding.get_top() + border.get_top());
    both.set_bottom(padding.get_bottom() + border.get_bottom());
    return both;
  }

  void layOut(const Inks& inks, int width) {
    const std::string* texts[kParts] = {&face.status, &face.title, &face.synopsis, &face.pointOfView, &face.words};
    int wordsWidth = 0;
    for (int part = kParts - 1; part >= 0; --part) {
      auto layout = create_pango_layout(*texts[part]);
      layout->set_font_description(inks.part[part].font);
      if (part == kWords) {
        int height = 0;
        layout->get_pixel_size(wordsWidth, height);
      } else {
        const int available = part == kPointOfView ? width - wordsWidth - kSpacing * 2 : width;
        layout->set_width(std::max(1, available) * PANGO_SCALE);
        layout->set_ellipsize(Pango::ELLIPSIZE_END);
        if (part == kSynopsis) {
          layout->set_wrap(Pango::WRAP_WORD_CHAR);
          layout->set_height(-4);  // four lines at most
        }
      }
      _layouts[part] = layout;
    }
  }

  CorkboardView& _view;
  std::map<int, Glib::RefPtr<Pango::Layout>> _layouts;  // made when first painted
  Cairo::RefPtr<Cairo::Surface> _picture;
  unsigned _pictureState = 0;
  int _pictureWidth = 0, _pictureHeight = 0, _pictureInner = 0;
  Gdk::RGBA _band;
  bool _hasBand = false;
};

// The font, colour and line height of each part of a card, as the style sheet gives them to a
// card's parts (plain and selected), taken once for every card.
const CorkboardView::Inks& CorkboardView::inks(const Gtk::Widget& card) const {
  if (_inked) return _inks;
  static const char* const kClasses[kParts] = {"corkboard-card-status", "corkboard-card-title",
                                               "corkboard-card-synopsis", "corkboard-card-pov",
                                               "corkboard-card-words"};
  auto context = card.get_style_context();
  for (int part = 0; part < kParts; ++part) {
    Ink& ink = _inks.part[part];
    context->context_save();
    context->add_class(kClasses[part]);
    context->set_state(Gtk::STATE_FLAG_NORMAL);
    ink.font = context->get_font(Gtk::STATE_FLAG_NORMAL);
    ink.colour = context->get_color(Gtk::STATE_FLAG_NORMAL);
    context->set_state(Gtk::STATE_FLAG_SELECTED);
    ink.selected = context->get_color(Gtk::STATE_FLAG_SELECTED);
    context->context_restore();
    auto layout = const_cast<Gtk::Widget&>(card).create_pango_layout("Ág");
    layout->set_font_description(ink.font);
    int width = 0;
    layout->get_pixel_size(width, ink.lineHeight);
  }
  _inked = true;
  return _inks;
}

// One chapter: its heading, and its cards in a grid that wraps with the width.
class CorkboardView::Group : public Gtk::Box {
 public:
  explicit Group(CorkboardView& view) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10), _view(view) {
    get_style_context()->add_class("corkboard-chapter");
    _title.set_xalign(0);
    _title.set_ellipsize(Pango::ELLIPSIZE_END);
    _title.get_style_context()->add_class("corkboard-chapter-title");
    _summary.set_xalign(0);
    _summary.get_style_context()->add_class("corkboard-chapter-summary");
    _header.pack_start(_title, Gtk::PACK_SHRINK);
    _header.pack_start(_summary, Gtk::PACK_SHRINK);
    _summary.set_valign(Gtk::ALIGN_BASELINE);
    _title.set_valign(Gtk::ALIGN_BASELINE);
    pack_start(_header, Gtk::PACK_SHRINK);
    empty.set_xalign(0);
    empty.get_style_context()->add_class("corkboard-chapter-empty");
    empty.set_no_show_all(true);
    pack_start(empty, Gtk::PACK_SHRINK);

    cards.get_style_context()->add_class("corkboard-cards");
    cards.set_selection_mode(Gtk::SELECTION_SINGLE);
    cards.set_activate_on_single_click(false);
    cards.set_homogeneous(true);
    cards.set_min_children_per_line(1);
    cards.set_max_children_per_line(64);
    cards.set_row_spacing(14);
    cards.set_column_spacing(14);
    cards.set_valign(Gtk::ALIGN_START);
    cards.set_sort_func([](Gtk::FlowBoxChild* a, Gtk::FlowBoxChild* b) {
      return static_cast<Card*>(a)->position - static_cast<Card*>(b)->position;
    });
    pack_start(cards, Gtk::PACK_SHRINK);
    view.connectGroup(*this);
    show_all_children();
  }

  void showHeading(const std::shared_ptr<Chapter>& shown, size_t pageCount) {
    chapter = shown;
    setText(_title, chapter->title);
    setText(_summary, countedText(static_cast<int64_t>(pageCount), "page", "pages") + " · " +
                          wordCountText(chapter->wordCount));
    setAccessible(*this, chapter->title, _summary.get_text());
    setAccessible(cards, chapter->title, "");
  }
  std::pair<std::string, std::string> heading() const { return {_title.get_text(), _summary.get_text()}; }

  // Folded, the group keeps its place and its height (its parts are measured as ever) but its
  // heading and cards are not laid out, mapped or painted: a group moved by a change above it is
  // then one widget to place, its grid no window to move and clip, and a board of hundreds of
  // chapters lays out and paints what is near the view.
  void fold(bool on) {
    if (folded == on) return;
    folded = on;
    for (Gtk::Widget* part : {static_cast<Gtk::Widget*>(&_header), static_cast<Gtk::Widget*>(&empty),
                              static_cast<Gtk::Widget*>(&cards)})
      part->set_child_visible(!on);
    laidOut = false;
    if (on)
      for (Card* card : shown) card->forgetPicture();
    else
      queue_allocate();
  }

  std::shared_ptr<Chapter> chapter;
  std::vector<std::shared_ptr<Page>> pages;  // as the last setNovel listed them
  std::vector<Card*> shown;                  // the cards, in their order
  bool moved = false;                        // a card's position changed: sort again
  Card* pressed = nullptr;                   // the card the pointer went down on
  bool folded = false;
  bool placed = false;   // given a place on the board
  bool laidOut = false;  // its parts laid out since it was unfolded
  Gtk::Label empty{"No pages"};
  Gtk::FlowBox cards;

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override {
    placed = true;
    if (folded) {
      set_allocation(allocation);
      set_clip(allocation);
      return;
    }
    Gtk::Box::on_size_allocate(allocation);
    if (!laidOut) _view.foldSoon();  // a card waiting to be scrolled to may be here
    laidOut = true;
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override { return folded || Gtk::Box::on_draw(cr); }

 private:
  CorkboardView& _view;
  Gtk::Box _header{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Label _title;
  Gtk::Label _summary;
};

CorkboardView::CorkboardView() : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _slice(kFirstSlice) {
  get_style_context()->add_class("corkboard");
  get_accessible()->set_name("Corkboard");
  // A card still to come takes the keyboard only while the board is on screen: once another view
  // shows, the keyboard is that view's.
  signal_unmap().connect([this] { _focusWanted.clear(); });

  _board.get_style_context()->add_class("corkboard-board");
  _board.set_border_width(24);
  // The board grows as cards are made: what moved or changed repaints itself, not the whole view.
  _board.set_redraw_on_allocate(false);
  _board.drag_dest_set({Gtk::TargetEntry(kTarget, Gtk::TARGET_SAME_APP)}, Gtk::DestDefaults(0), Gdk::ACTION_MOVE);
  _board.signal_drag_motion().connect(sigc::mem_fun(*this, &CorkboardView::onDragMotion), false);
  _board.signal_drag_leave().connect([this](const Glib::RefPtr<Gdk::DragContext>&, guint) {
    showMark({});
    _scrollStep = 0;
  });
  _board.signal_drag_drop().connect(sigc::mem_fun(*this, &CorkboardView::onDragDrop), false);
  _board.signal_size_allocate().connect([this](Gtk::Allocation&) { foldSoon(); });
  _scroller.get_vadjustment()->signal_value_changed().connect([this] { foldSoon(); });
  _scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroller.add(_board);
  if (auto* viewport = dynamic_cast<Gtk::Viewport*>(_scroller.get_child())) viewport->set_shadow_type(Gtk::SHADOW_NONE);
  _empty.get_style_context()->add_class("corkboard-empty");
  _empty.set_halign(Gtk::ALIGN_CENTER);
  _empty.set_valign(Gtk::ALIGN_CENTER);
  _stack.add(_scroller, "board");
  _stack.add(_empty, "empty");
  pack_start(_stack, Gtk::PACK_EXPAND_WIDGET);

  _menu.get_style_context()->add_class("row-menu");
  _menu.get_accessible()->set_name("Card Options");

  // The synopsis in place: Ctrl+Enter or "Done" keeps it, and so does a click elsewhere;
  // Escape or "Cancel" leaves it as it was.
  _editor.get_style_context()->add_class("corkboard-synopsis-editor");
  _editorLabel.set_xalign(0);
  _editorLabel.get_style_context()->add_class("field-label");
  _editorLabel.set_mnemonic_widget(_editorText);
  _editorText.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  _editorText.set_accepts_tab(false);
  _editorText.get_accessible()->set_name("Synopsis");
  _editorScroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _editorScroller.set_size_request(300, 110);
  _editorScroller.set_shadow_type(Gtk::SHADOW_IN);
  _editorScroller.add(_editorText);
  auto* cancel = Gtk::manage(new Gtk::Button("Cancel"));
  cancel->get_style_context()->add_class("flat");
  cancel->signal_clicked().connect([this] { closeEditor(false); });
  auto* done = Gtk::manage(new Gtk::Button("Done"));
  done->get_style_context()->add_class("suggested-action");
  done->signal_clicked().connect([this] { closeEditor(true); });
  _editorButtons.set_halign(Gtk::ALIGN_END);
  _editorButtons.pack_start(*cancel, Gtk::PACK_SHRINK);
  _editorButtons.pack_start(*done, Gtk::PACK_SHRINK);
  _editorBox.set_border_width(12);
  _editorBox.pack_start(_editorLabel, Gtk::PACK_SHRINK);
  _editorBox.pack_start(_editorScroller, Gtk::PACK_EXPAND_WIDGET);
  _editorBox.pack_start(_editorButtons, Gtk::PACK_SHRINK);
  _editorBox.show_all();
  _editor.add(_editorBox);
  _editor.set_relative_to(*this);
  _editor.set_position(Gtk::POS_BOTTOM);
  _editor.signal_key_press_event().connect(
      [this](GdkEventKey* event) {
        if (event->keyval != GDK_KEY_Escape) return false;
        closeEditor(false);
        return true;
      },
      false);
  // Before the text takes Enter as a new line.
  _editorText.signal_key_press_event().connect(
      [this](GdkEventKey* event) {
        const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
        if ((event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter) || modifiers != GDK_CONTROL_MASK)
          return false;
        closeEditor(true);
        return true;
      },
      false);
  // Closed by a click elsewhere, or hidden any other way: what was typed is kept.
  _editor.signal_closed().connect([this] { closeEditor(true); });
  _editor.signal_hide().connect([this] { closeEditor(true); });

  show_all();
  _stack.set_visible_child(_empty);
}

CorkboardView::~CorkboardView() {
  _alive.reset();
  _building.disconnect();
  stopWaiting();
  _folding.disconnect();
  _repaint.disconnect();
  forgetClock();  // destroyed while realized, the window's clock outlives it
  _scrollTimer.disconnect();
}

// --- Showing the novel ---------------------------------------------------------------------------

void CorkboardView::setNovel(std::vector<std::shared_ptr<Chapter>> chapters, std::vector<StatusLabel> labels,
                             StoryNotes storyNotes) {
  _chapters = std::move(chapters);
  _labels = labels.empty() ? StatusLabel::defaults() : std::move(labels);
  _storyNotes = std::move(storyNotes);
  _names.clear();
  for (const auto& note : _storyNotes) _names.emplace(note->id, note->name);

  _plan.clear();
  std::unordered_set<std::string> listed;
  for (const auto& chapter : sortedByOrder(_chapters)) {
    if (!listed.insert(chapter->id).second) continue;  // a repeated chapter shows once
    _plan.push_back({chapter, sortedByOrder(chapter->pages)});
  }
  // Chapters no longer there go at once, with their cards.
  for (auto it = _groups.begin(); it != _groups.end();) {
    if (listed.contains(it->first)) {
      ++it;
      continue;
    }
    Group* group = it->second;
    for (auto* child : group->cards.get_children())
      if (auto* card = dynamic_cast<Card*>(child)) letGo(*card);
    if (_mark.group == group) showMark({});
    std::erase(_unfolded, group);
    it = _groups.erase(it);
    _boardOrder.erase(std::find(_boardOrder.begin(), _boardOrder.end(), group));
    _board.remove(*group);
  }
  for (auto& [id, card] : _cards) card->listed = false;
  _nextGroup = 0;
  _nextPage = 0;
  _nextShell = 0;
  // The chapters whose cards fill the first screen, about: once the view is laid out, what it
  // holds, since each card made costs the first frame that lays it out.
  size_t cards = 0, screen = kFirstScreenCards;
  if (const int width = get_allocated_width(), height = get_allocated_height(); width > 1)
    screen = size_t(std::max(1, width / kCardWidth) * std::max(1, height / kCardHeight + 1));
  for (_firstScreen = 0; _firstScreen < _plan.size() && cards < screen; ++_firstScreen)
    cards += _plan[_firstScreen].pages.size();
  _building.disconnect();
  stopWaiting();
  Gtk::Widget& shown = _plan.empty() ? static_cast<Gtk::Widget&>(_empty) : _scroller;
  if (_stack.get_visible_child() != &shown) _stack.set_visible_child(shown);
  buildSome();
}

// Makes cards for a slice of time; what is left follows from the main loop.
void CorkboardView::buildSome() {
  const gint64 start = g_get_monotonic_time(), until = start + _slice;
  bool more = true;
  const bool firstScreen = _nextGroup < _firstScreen;
  while (more && g_get_monotonic_time() < until && !(firstScreen && _nextGroup >= _firstScreen)) more = buildStep();
  _sliceTook = g_get_monotonic_time() - start;
  if (more) buildAfterFrame();
}

// On screen, the next slice comes after the frame that lays out and paints this one's cards and
// groups, so that a frame never has more than one slice's worth of them to take in; and it is as
// long as that frame leaves room for.
void CorkboardView::buildAfterFrame() {
  GdkFrameClock* clock = get_mapped() ? gtk_widget_get_frame_clock(GTK_WIDGET(gobj())) : nullptr;
  if (!clock) {
    nextSlice();
    return;
  }
  _frameClock = GDK_FRAME_CLOCK(g_object_ref(clock));
  _frameStart = 0;
  _frameStarted = g_signal_connect_swapped(clock, "before-paint", G_CALLBACK(+[](CorkboardView* view) {
                                             view->_frameStart = g_get_monotonic_time();
                                           }),
                                           this);
  // After the board's own handler, connected when the slice asked for a new layout.
  _laidOut = g_signal_connect_swapped(clock, "layout", G_CALLBACK(+[](CorkboardView* view) {
                                        if (view->_frameStart == 0) return;
                                        const double work =
                                            std::max<double>(100, double(g_get_monotonic_time() - view->_frameStart));
                                        view->_frameStart = 0;  // this frame's slice is adjusted
                                        const double took = double(std::max<gint64>(view->_sliceTook, 1));
                                        // Growing by half at most: the next slice may make widgets
                                        // that cost more to lay out (chapters rather than cards).
                                        view->_slice = std::clamp(
                                            std::min(gint64(took * kLayoutWork / work), view->_slice * 3 / 2),
                                            kShortestSlice, kLongestSlice);
                                      }),
                                      this);
  // A frame with nothing to lay out (cards handed the same pages again): longer slices.
  _frameDone = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](CorkboardView* view) {
                                          if (view->_frameStart > 0)
                                            view->_slice = std::min(kLongestSlice, view->_slice * 3 / 2);
                                          view->nextSlice();
                                        }),
                                        this);
  // A frame even when the slice changed nothing on screen; and no waiting on a clock that is held
  // (while the window is being resized, say).
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
  _building = Glib::signal_timeout().connect(
      [this] {
        nextSlice();
        return false;
      },
      100);
}

void CorkboardView::stopWaiting() {
  if (!_frameClock) return;
  for (gulong handler : {_frameStarted, _laidOut, _frameDone}) g_signal_handler_disconnect(_frameClock, handler);
  g_object_unref(_frameClock);
  _frameClock = nullptr;
}

void CorkboardView::nextSlice() {
  stopWaiting();
  _building.disconnect();
  _building = Glib::signal_idle().connect(
      [this] {
        _building.disconnect();
        buildSome();
        return false;
      },
      Glib::PRIORITY_DEFAULT_IDLE);
}

// One step: a chapter's group with its heading, one card, or the end of a chapter's cards; false
// once the board shows the whole plan. The groups of the first screen come with their cards, then
// every other group, then their cards: a group or card added restyles those beside it (their
// places among their siblings change), and an empty group is cheap to restyle.
bool CorkboardView::buildStep() {
  if (_nextGroup >= _plan.size()) return false;
  if (_nextShell < _plan.size() && (_nextShell == _nextGroup || _nextGroup >= _firstScreen)) {
    makeGroup(_nextShell++);
    return true;
  }
  const Planned& planned = _plan[_nextGroup];
  Group* group = groupOf(planned.chapter->id);
  if (_nextPage >= planned.pages.size()) {
    finishGroup(*group);
    ++_nextGroup;
    _nextPage = 0;
    return _nextGroup < _plan.size();
  }

  const auto& page = planned.pages[_nextPage];
  const int position = static_cast<int>(_nextPage);
  ++_nextPage;
  Card* card = nullptr;
  if (auto found = _cards.find(page->id); found != _cards.end()) {
    card = found->second;
    if (card->listed) return true;  // a page listed twice shows once
    if (card->group != group) {         // moved into this chapter: made anew here
      forgetCard(*card);
      card = nullptr;
    }
  }
  if (!card) {
    card = Gtk::manage(new Card(*this, *group));
    card->position = position;
    group->cards.insert(*card, -1);
    card->show();  // once in place: one shown before repaints the whole grid
    _cards.emplace(page->id, card);
  } else if (card->position != position) {
    card->position = position;
    group->moved = true;
  }
  card->listed = true;
  fill(*card, page);
  if (page->id == _focusWanted) {
    _focusWanted.clear();
    unfold(*group);
    group->cards.select_child(*card);
    card->grab_focus();
    scrollTo(*card);
  }
  return true;
}

// The chapter's cards are all there: those of pages it no longer has go, the rest take their order.
void CorkboardView::makeGroup(size_t index) {
  const Planned& planned = _plan[index];
  Group* group = groupOf(planned.chapter->id);
  if (!group) {
    group = Gtk::manage(new Group(*this));
    // Those of the first screen unfolded at once; the others once laid out near the view.
    if (index < _firstScreen)
      _unfolded.push_back(group);
    else
      group->fold(true);
    _groups.emplace(planned.chapter->id, group);
    _board.pack_start(*group, Gtk::PACK_SHRINK);
    group->show();  // once in place: one shown before repaints the whole board
    _boardOrder.push_back(group);
  }
  // Only when it is out of place: a move restyles the groups beside it.
  if (_boardOrder[index] != group) {
    _boardOrder.erase(std::find(_boardOrder.begin(), _boardOrder.end(), group));
    _boardOrder.insert(_boardOrder.begin() + std::ptrdiff_t(index), group);
    _board.reorder_child(*group, static_cast<int>(index));
  }
  group->showHeading(planned.chapter, planned.pages.size());
  group->pages = planned.pages;
}

void CorkboardView::finishGroup(Group& group) {
  for (auto* child : group.cards.get_children())
    if (auto* card = dynamic_cast<Card*>(child); card && !card->listed) forgetCard(*card);
  group.shown.clear();
  for (const auto& page : group.pages)
    if (auto found = _cards.find(page->id); found != _cards.end() && found->second->group == &group &&
                                            std::find(group.shown.begin(), group.shown.end(), found->second) ==
                                                group.shown.end())
      group.shown.push_back(found->second);
  if (group.moved) {
    group.cards.invalidate_sort();
    group.moved = false;
  }
  if (group.empty.get_visible() != group.shown.empty()) group.empty.set_visible(group.shown.empty());
}

// Follows the frames of the window's clock, so that a card painted afresh knows whether it is
// painted for one, and how much of it is left.
void CorkboardView::on_realize() {
  Gtk::Box::on_realize();
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(gobj()));
  if (!clock) return;
  _paintClock = GDK_FRAME_CLOCK(g_object_ref(clock));
  _paintStarts = g_signal_connect_swapped(clock, "before-paint", G_CALLBACK(+[](CorkboardView* view) {
                                            view->_inFrame = true;
                                            view->_paintSpent = 0;
                                          }),
                                          this);
  _paintEnds = g_signal_connect_swapped(clock, "after-paint",
                                        G_CALLBACK(+[](CorkboardView* view) { view->_inFrame = false; }), this);
}

void CorkboardView::on_unrealize() {
  forgetClock();
  Gtk::Box::on_unrealize();
}

void CorkboardView::forgetClock() {
  if (_paintClock) {
    g_signal_handler_disconnect(_paintClock, _paintStarts);
    g_signal_handler_disconnect(_paintClock, _paintEnds);
    g_object_unref(_paintClock);
    _paintClock = nullptr;
  }
  _inFrame = false;
}

// A frame spends at most kPaintShare painting cards afresh (their frame, shadow and texts): a
// board shown, or scrolled far, gets a screenful of them over two or three frames.
bool CorkboardView::mayPaint(Card& card) {
  if (!_inFrame || _paintSpent < kPaintShare || !card.page) return true;
  _paintLater.push_back(card.page->id);
  if (!_repaint.connected()) {
    // After this frame: each card asks for the next.
    _repaint = Glib::signal_idle().connect(
        [this] {
          for (const auto& id : std::exchange(_paintLater, {}))
            if (auto found = _cards.find(id); found != _cards.end() && !found->second->pictured())
              found->second->queue_draw();
          return false;
        },
        GDK_PRIORITY_REDRAW + 10);
  }
  return false;
}

void CorkboardView::foldSoon() {
  if (_folding.connected()) return;
  // Before the next frame is laid out; never while the board is being laid out.
  _folding = Glib::signal_idle().connect(
      [this] {
        updateFolds();
        return false;
      },
      Glib::PRIORITY_HIGH_IDLE);
}

// Unfolded: within a screen above the visible part and two below; folded again beyond two above
// and three below, so that a group does not fold and unfold as the board scrolls to and fro.
void CorkboardView::updateFolds() {
  auto adjustment = _scroller.get_vadjustment();
  const double page = std::max(1.0, adjustment->get_page_size()), top = adjustment->get_value();
  auto within = [](const Group& group, double from, double to) {
    const auto area = group.get_allocation();
    return area.get_y() + area.get_height() >= from && area.get_y() <= to;
  };
  std::erase_if(_unfolded, [&](Group* group) {
    if (!group->placed || within(*group, top - 2 * page, top + 3 * page) || busy(*group)) return false;
    group->fold(true);
    return true;
  });
  for (Group* group : _boardOrder) {
    if (!group->placed) continue;
    const auto area = group->get_allocation();
    if (area.get_y() > top + 2 * page) break;
    if (group->folded && within(*group, top - page, top + 2 * page)) unfold(*group);
  }
  if (!_scrollWanted.empty()) {
    auto found = _cards.find(_scrollWanted);
    if (found == _cards.end())
      _scrollWanted.clear();
    else if (found->second->group->laidOut)
      scrollTo(*found->second);
  }
}

void CorkboardView::unfold(Group& group) {
  if (!group.folded) return;
  group.fold(false);
  _unfolded.push_back(&group);
}

// A group that holds the keyboard, the card dragged, the drop mark or the synopsis being edited
// stays unfolded wherever the board is scrolled.
bool CorkboardView::busy(const Group& group) const {
  if (group.cards.get_focus_child() || (_dragged && _dragged->group == &group) || _mark.group == &group) return true;
  if (_editing)
    if (auto found = _cards.find(_editing->id); found != _cards.end() && found->second->group == &group) return true;
  return false;
}

void CorkboardView::forgetCard(Card& card) {
  letGo(card);
  Group* group = card.group;
  auto& shown = group->shown;
  shown.erase(std::remove(shown.begin(), shown.end(), &card), shown.end());
  group->cards.remove(card);
}

// Whatever refers to a card that goes lets go of it.
void CorkboardView::letGo(Card& card) {
  if (_dragged == &card) _dragged = nullptr;
  if (_mark.marked == &card) showMark({});
  if (card.group->pressed == &card) card.group->pressed = nullptr;
  if (card.page) _cards.erase(card.page->id);
  if (_editor.get_relative_to() == &card) {
    // The synopsis typed is kept, told from the main loop: this runs while the board is rebuilt.
    auto page = _editing;
    const std::string text = _editorText.get_buffer()->get_text();
    _editing = nullptr;
    _editor.popdown();
    _editor.set_relative_to(*this);
    if (page && text != page->details.synopsis) {
      PageDetails details = page->details;
      details.synopsis = text;
      std::weak_ptr<bool> alive = _alive;
      Glib::signal_idle().connect_once([this, alive, page, details] {
        if (!alive.expired()) _detailsChanged.emit(page, details);
      });
    }
  }
}

CorkboardView::Group* CorkboardView::groupOf(const std::string& chapterId) const {
  auto found = _groups.find(chapterId);
  return found == _groups.end() ? nullptr : found->second;
}

const StatusLabel* CorkboardView::labelOf(const std::string& id) const {
  if (id.empty()) return nullptr;
  for (const auto& label : _labels)
    if (label.id == id) return &label;
  return nullptr;
}

std::string CorkboardView::nameOf(const std::string& storyNoteId) const {
  auto found = _names.find(storyNoteId);
  return found == _names.end() ? "" : found->second;
}

void CorkboardView::fill(Card& card, const std::shared_ptr<Page>& page) {
  card.page = page;
  CardFace face;
  face.title = page->title;
  face.synopsis = page->details.synopsis;
  if (const auto* label = labelOf(page->details.statusId)) {
    face.status = label->name;
    face.colour = label->colour;
  }
  face.pointOfView = nameOf(page->details.pointOfViewId);
  face.words = wordCountText(page->wordCount);
  std::string description = joined(face.status, face.pointOfView.empty() ? "" : "Point of view: " + face.pointOfView);
  description = joined(description, face.words);
  if (!face.synopsis.empty()) description += ". " + oneLine(face.synopsis);
  card.showFace(face, description);
  ++_filled;
}

void CorkboardView::updatePage(const std::shared_ptr<Page>& page) {
  if (!page) return;
  auto found = _cards.find(page->id);
  if (found == _cards.end()) return;
  Card& card = *found->second;
  fill(card, page);
  if (Group* group = card.group; group && group->chapter) group->showHeading(group->chapter, group->pages.size());
}

bool CorkboardView::focusPage(const std::shared_ptr<Page>& page) {
  auto found = page ? _cards.find(page->id) : _cards.end();
  if (found == _cards.end()) {
    // Still to be made: it takes the keyboard when it is.
    if (page && building()) _focusWanted = page->id;
    return false;
  }
  Card& card = *found->second;
  unfold(*card.group);
  card.group->cards.select_child(card);
  card.grab_focus();
  scrollTo(card);
  return true;
}

// Once the card is laid out where it is: a group just unfolded is not, yet.
void CorkboardView::scrollTo(Card& card) {
  int x = 0, y = 0;
  if (!card.group->laidOut) {
    if (card.page) _scrollWanted = card.page->id;
    return;
  }
  if (card.page && card.page->id == _scrollWanted) _scrollWanted.clear();
  if (!card.get_mapped() || !card.translate_coordinates(_board, 0, 0, x, y)) return;
  _scroller.get_vadjustment()->clamp_page(y - 12, y + card.get_allocated_height() + 12);
}

// --- What tests and benchmarks look at --------------------------------------------------------

std::vector<std::pair<std::string, std::vector<std::string>>> CorkboardView::shownIds() const {
  std::vector<std::pair<std::string, std::vector<std::string>>> shown;
  for (auto* child : const_cast<Gtk::Box&>(_board).get_children()) {
    auto* group = dynamic_cast<Group*>(child);
    if (!group || !group->chapter) continue;
    std::vector<std::string> pages;
    for (int i = 0; auto* card = group->cards.get_child_at_index(i); ++i)
      if (auto* shownCard = dynamic_cast<Card*>(card); shownCard && shownCard->page)
        pages.push_back(shownCard->page->id);
    shown.emplace_back(group->chapter->id, std::move(pages));
  }
  return shown;
}

Gtk::FlowBox* CorkboardView::cardsOf(const std::string& chapterId) const {
  Group* group = groupOf(chapterId);
  return group ? &group->cards : nullptr;
}

Gtk::FlowBoxChild* CorkboardView::cardOf(const std::string& pageId) const {
  auto found = _cards.find(pageId);
  return found == _cards.end() ? nullptr : found->second;
}

CorkboardView::CardFace CorkboardView::faceOf(const std::string& pageId) const {
  auto found = _cards.find(pageId);
  return found == _cards.end() ? CardFace{} : found->second->face;
}

std::pair<std::string, std::string> CorkboardView::headingOf(const std::string& chapterId) const {
  Group* group = groupOf(chapterId);
  return group ? group->heading() : std::pair<std::string, std::string>{};
}

std::pair<std::string, std::string> CorkboardView::dropMark() const {
  if (_mark.marked && _mark.marked->page) return {_mark.marked->page->id, _mark.after ? "after" : "before"};
  if (_mark.group && _mark.group->chapter) return {_mark.group->chapter->id, "into"};
  return {};
}

// --- Moving cards ------------------------------------------------------------------------------

void CorkboardView::moveTo(const std::shared_ptr<Page>& page, Group& to, size_t gap) {
  auto found = _cards.find(page->id);
  if (found == _cards.end() || !to.chapter) return;
  Group& from = *found->second->group;
  if (&from != &to) {
    auto chapter = to.chapter;
    _move.emit(page, chapter, std::min(gap, to.pages.size()));
    return;
  }
  auto index = std::find(from.pages.begin(), from.pages.end(), page) - from.pages.begin();
  if (gap == static_cast<size_t>(index) || gap == static_cast<size_t>(index) + 1) return;
  if (!isMoveWithin(from.pages.size(), static_cast<int>(index), static_cast<int>(gap))) return;
  auto chapter = from.chapter;
  _reorder.emit(chapter, reordered(from.pages, static_cast<size_t>(index), gap));
}

// One place earlier (-1) or later (+1) in reading order: over the edge of a chapter it goes to
// the end of the one before or the start of the one after.
void CorkboardView::moveBy(const std::shared_ptr<Page>& page, int step) {
  auto found = _cards.find(page->id);
  if (found == _cards.end()) return;
  Group& group = *found->second->group;
  const auto index = static_cast<size_t>(std::find(group.pages.begin(), group.pages.end(), page) - group.pages.begin());
  if (index >= group.pages.size()) return;
  size_t at = 0;
  while (at < _plan.size() && _plan[at].chapter != group.chapter) ++at;
  _focusWanted = page->id;
  if (step < 0 && index > 0) {
    moveTo(page, group, index - 1);
  } else if (step > 0 && index + 1 < group.pages.size()) {
    moveTo(page, group, index + 2);
  } else if (step < 0 && at > 0 && at < _plan.size()) {
    if (Group* before = groupOf(_plan[at - 1].chapter->id)) moveTo(page, *before, before->pages.size());
  } else if (step > 0 && at + 1 < _plan.size()) {
    if (Group* after = groupOf(_plan[at + 1].chapter->id)) moveTo(page, *after, 0);
  } else {
    _focusWanted.clear();
  }
}

CorkboardView::Card* CorkboardView::focusedCard() const {
  auto* window = dynamic_cast<const Gtk::Window*>(get_toplevel());
  if (!window) return nullptr;
  auto* card = dynamic_cast<Card*>(const_cast<Gtk::Widget*>(window->get_focus()));
  return card && card->page && _cards.contains(card->page->id) ? card : nullptr;
}

bool CorkboardView::onCardsKey(GdkEventKey* event) {
  Card* card = focusedCard();
  if (!card) return false;
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const bool left = event->keyval == GDK_KEY_Left || event->keyval == GDK_KEY_KP_Left;
  const bool right = event->keyval == GDK_KEY_Right || event->keyval == GDK_KEY_KP_Right;
  if (modifiers == GDK_MOD1_MASK && (left || right)) {
    auto page = card->page;
    moveBy(page, left ? -1 : 1);
    return true;
  }
  if (modifiers == 0 && event->keyval == GDK_KEY_F2) {
    editSynopsis(card->page);
    return true;
  }
  return false;
}

// --- Dragging ----------------------------------------------------------------------------------

// The chapter's grid takes the input for its cards, and is the drag source: a card is found under
// the pointer when it goes down, so that no card needs a window of its own.
void CorkboardView::connectGroup(Group& group) {
  Gtk::FlowBox& cards = group.cards;
  cards.signal_child_activated().connect([this](Gtk::FlowBoxChild* child) {
    if (auto* card = dynamic_cast<Card*>(child); card && card->page) {
      auto page = card->page;
      _openPage.emit(page);
    }
  });
  cards.signal_key_press_event().connect(sigc::mem_fun(*this, &CorkboardView::onCardsKey), false);
  cards.signal_popup_menu().connect([this] {
    Card* card = focusedCard();
    if (card) showMenu(*card, nullptr);
    return card != nullptr;
  });
  cards.signal_set_focus_child().connect([this](Gtk::Widget* child) {
    if (auto* card = dynamic_cast<Card*>(child)) scrollTo(*card);
  });
  cards.signal_button_press_event().connect(
      [this, &group](GdkEventButton* event) {
        group.pressed = dynamic_cast<Card*>(Glib::wrap(gtk_flow_box_get_child_at_pos(group.cards.gobj(), int(event->x), int(event->y))));
        if (!gdk_event_triggers_context_menu(reinterpret_cast<GdkEvent*>(event))) return false;
        if (group.pressed) showMenu(*group.pressed, reinterpret_cast<GdkEvent*>(event));
        return true;
      },
      false);
  cards.drag_source_set({Gtk::TargetEntry(kTarget, Gtk::TARGET_SAME_APP)}, Gdk::BUTTON1_MASK, Gdk::ACTION_MOVE);
  cards.signal_drag_begin().connect([this, &group](const Glib::RefPtr<Gdk::DragContext>& context) {
    Card* card = group.pressed;
    if (!card || !card->page) {
      gtk_drag_cancel(context->gobj());
      return;
    }
    _dragged = card;
    _draggedPage = card->page;
    // The card itself follows the pointer, held where it was grabbed.
    auto area = card->get_allocation();
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, area.get_width(), area.get_height());
    auto cr = Cairo::Context::create(surface);
    card->get_style_context()->add_class("drag-icon");
    gtk_widget_draw(GTK_WIDGET(card->gobj()), cr->cobj());
    card->get_style_context()->remove_class("drag-icon");
    int x = 0, y = 0;
    Gdk::ModifierType mask;
    if (auto window = group.cards.get_window(); window && context->get_device())
      window->get_device_position(context->get_device(), x, y, mask);
    surface->set_device_offset(-std::clamp(x - area.get_x(), 0, area.get_width()),
                               -std::clamp(y - area.get_y(), 0, area.get_height()));
    gtk_drag_set_icon_surface(context->gobj(), surface->cobj());
    card->get_style_context()->add_class("dragging");
  });
  cards.signal_drag_data_get().connect(
      [this](const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& data, guint, guint) {
        std::string id = _draggedPage ? _draggedPage->id : "";
        data.set(data.get_target(), 8, reinterpret_cast<const guint8*>(id.data()), static_cast<int>(id.size()));
      });
  cards.signal_drag_end().connect([this](const Glib::RefPtr<Gdk::DragContext>&) { endDrag(); });
}

void CorkboardView::endDrag() {
  if (_dragged) _dragged->get_style_context()->remove_class("dragging");
  _dragged = nullptr;
  _draggedPage = nullptr;
  showMark({});
  _scrollStep = 0;
}

// Where a card let go at (x, y) on the board lands: the chapter whose group the pointer is in
// (between two, the one above), and the gap among its cards before which it goes.
CorkboardView::Place CorkboardView::placeAt(int x, int y) const {
  Place place;
  for (auto* child : const_cast<Gtk::Box&>(_board).get_children()) {
    auto* group = dynamic_cast<Group*>(child);
    if (!group || !group->chapter || !group->get_visible()) continue;
    int gx = 0, gy = 0;
    const_cast<Gtk::Box&>(_board).translate_coordinates(*group, x, y, gx, gy);
    if (gy < 0 && place.group) break;
    place.group = group;
  }
  if (!place.group) return place;
  const auto& shown = place.group->shown;
  if (shown.empty()) return place;
  int fx = 0, fy = 0;
  const_cast<Gtk::Box&>(_board).translate_coordinates(place.group->cards, x, y, fx, fy);
  const int rowSpacing = static_cast<int>(place.group->cards.get_row_spacing());
  place.gap = shown.size();
  place.marked = shown.back();
  place.after = true;
  for (size_t i = 0; i < shown.size(); ++i) {
    const auto area = shown[i]->get_allocation();
    const bool rowBelow = fy < area.get_y();  // the pointer is in an earlier row than this card
    const bool leftOf = fy < area.get_y() + area.get_height() + rowSpacing && fx < area.get_x() + area.get_width() / 2;
    if (!rowBelow && !leftOf) continue;
    place.gap = i;
    if (rowBelow && i > 0 && fy >= shown[i - 1]->get_allocation().get_y()) {
      place.marked = shown[i - 1];  // past the end of the row above: marked at that row's end
      place.after = true;
    } else {
      place.marked = shown[i];
      place.after = false;
    }
    break;
  }
  return place;
}

void CorkboardView::showMark(const Place& place) {
  if (_mark.marked != place.marked || _mark.after != place.after) {
    if (_mark.marked) {
      setClass(*_mark.marked, "drop-before", false);
      setClass(*_mark.marked, "drop-after", false);
    }
    if (place.marked) setClass(*place.marked, place.after ? "drop-after" : "drop-before", true);
  }
  Group* into = place.group && !place.marked ? place.group : nullptr;
  Group* wasInto = _mark.group && !_mark.marked ? _mark.group : nullptr;
  if (into != wasInto) {
    if (wasInto && _groups.contains(wasInto->chapter->id)) setClass(*wasInto, "drop-into", false);
    if (into) setClass(*into, "drop-into", true);
  }
  _mark = place;
}

// Scrolls while the pointer rests near the top or bottom of the visible part of the board.
void CorkboardView::scrollNear(int y) {
  int visibleX = 0, visibleY = 0;
  if (!_board.translate_coordinates(_scroller, 0, y, visibleX, visibleY)) return;
  const int height = _scroller.get_allocated_height();
  _scrollStep = visibleY < kScrollEdge ? -12 : visibleY > height - kScrollEdge ? 12 : 0;
  if (_scrollStep == 0 || _scrollTimer.connected()) return;
  _scrollTimer = Glib::signal_timeout().connect(
      [this] {
        if (_scrollStep == 0) return false;
        auto adjustment = _scroller.get_vadjustment();
        adjustment->set_value(adjustment->get_value() + _scrollStep);
        return true;
      },
      30);
}

bool CorkboardView::onDragMotion(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y, guint time) {
  if (!_dragged || _board.drag_dest_find_target(context).empty()) return false;
  showMark(placeAt(x, y));
  scrollNear(y);
  context->drag_status(Gdk::ACTION_MOVE, time);
  return true;
}

bool CorkboardView::onDragDrop(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y, guint time) {
  auto page = _draggedPage;
  const Place place = placeAt(x, y);
  showMark({});
  _scrollStep = 0;
  const bool ours = _dragged && page && place.group;
  // Finished before the owner hears of it: the owner may rebuild the board at once.
  context->drag_finish(ours, false, time);
  if (ours) moveTo(page, *place.group, place.gap);
  return true;
}

// --- The card's menu and its synopsis ------------------------------------------------------------

void CorkboardView::showMenu(Card& card, const GdkEvent* event) {
  if (!card.page) return;
  unfold(*card.group);
  buildMenu(card.page);
  if (event) {
    _menu.popup_at_pointer(event);
    return;
  }
  // From the keyboard: below the card, with the key press as the menu's trigger.
  GdkEvent* key = gtk_get_current_event();
  _menu.popup_at_widget(&card, Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, key);
  if (key) gdk_event_free(key);
}

Gtk::Menu* CorkboardView::openCardMenu(const std::shared_ptr<Page>& page) {
  auto found = page ? _cards.find(page->id) : _cards.end();
  if (found == _cards.end()) return nullptr;
  showMenu(*found->second, nullptr);
  return &_menu;
}

void CorkboardView::buildMenu(const std::shared_ptr<Page>& page) {
  _menuPage = page;
  for (auto* child : _menu.get_children()) _menu.remove(*child);
  auto* card = _cards.at(page->id);
  Group& group = *card->group;

  _menu.append(*menuItem("Open Page", [this, page] { _openPage.emit(page); }, GDK_KEY_Return));
  // Once the menu has gone: its grab, let go, would close the editor at once.
  _menu.append(*menuItem(
      "Edit Synopsis…",
      [this, page] {
        std::weak_ptr<bool> alive = _alive;
        Glib::signal_idle().connect_once([this, alive, page] {
          if (!alive.expired()) editSynopsis(page);
        });
      },
      GDK_KEY_F2));
  _menu.append(*Gtk::manage(new Gtk::SeparatorMenuItem()));

  auto* status = menuItem("Status", nullptr);
  auto* statuses = submenuOf(*status);
  auto setStatus = [this, page](std::string id) {
    PageDetails details = page->details;
    details.statusId = std::move(id);
    changeDetails(page, details);
  };
  const bool knownStatus = labelOf(page->details.statusId) != nullptr;
  statuses->append(*choiceItem("None", !knownStatus, [setStatus] { setStatus(""); }));
  for (const auto& label : _labels)
    statuses->append(
        *choiceItem(label.name, label.id == page->details.statusId, [setStatus, id = label.id] { setStatus(id); }));
  _menu.append(*status);

  auto* pointOfView = menuItem("Point of View", nullptr);
  auto* characters = submenuOf(*pointOfView);
  auto setPointOfView = [this, page](std::string id) {
    PageDetails details = page->details;
    details.pointOfViewId = std::move(id);
    changeDetails(page, details);
  };
  bool knownCharacter = false;
  for (const auto& note : _storyNotes)
    knownCharacter |= note->kind == StoryNote::Kind::kCharacter && note->id == page->details.pointOfViewId;
  characters->append(*choiceItem("None", !knownCharacter, [setPointOfView] { setPointOfView(""); }));
  for (const auto& note : _storyNotes)
    if (note->kind == StoryNote::Kind::kCharacter)
      characters->append(*choiceItem(note->name, note->id == page->details.pointOfViewId,
                                     [setPointOfView, id = note->id] { setPointOfView(id); }));
  _menu.append(*pointOfView);
  _menu.append(*Gtk::manage(new Gtk::SeparatorMenuItem()));

  const bool first = !_plan.empty() && _plan.front().chapter == group.chapter && !group.pages.empty() &&
                     group.pages.front() == page;
  const bool last = !_plan.empty() && _plan.back().chapter == group.chapter && !group.pages.empty() &&
                    group.pages.back() == page;
  auto* earlier = menuItem("Move Earlier", [this, page] { moveBy(page, -1); }, GDK_KEY_Left, Gdk::MOD1_MASK);
  earlier->set_sensitive(!first);
  _menu.append(*earlier);
  auto* later = menuItem("Move Later", [this, page] { moveBy(page, 1); }, GDK_KEY_Right, Gdk::MOD1_MASK);
  later->set_sensitive(!last);
  _menu.append(*later);
  auto* moveToChapter = menuItem("Move to Chapter", nullptr);
  auto* chapters = submenuOf(*moveToChapter);
  for (const auto& planned : _plan) {
    if (planned.chapter == group.chapter) continue;
    chapters->append(*menuItem(planned.chapter->title, [this, page, chapter = planned.chapter] {
      if (Group* to = groupOf(chapter->id)) {
        _focusWanted = page->id;
        moveTo(page, *to, to->pages.size());
      }
    }));
  }
  moveToChapter->set_sensitive(_plan.size() > 1);
  _menu.append(*moveToChapter);
  _menu.show_all();
  // A menu lives in a window of its own, which needs the application's look too; so do its
  // submenus.
  for (Gtk::Menu* menu : {&_menu, statuses, characters, chapters})
    if (auto* window = dynamic_cast<Gtk::Window*>(menu->get_toplevel())) Theme::attach(*window);
}

void CorkboardView::changeDetails(const std::shared_ptr<Page>& page, const PageDetails& details) {
  if (details == page->details) return;
  _detailsChanged.emit(page, details);
}

void CorkboardView::editSynopsis(const std::shared_ptr<Page>& page) {
  auto found = page ? _cards.find(page->id) : _cards.end();
  if (found == _cards.end()) return;
  if (_editing) closeEditor(true);
  unfold(*found->second->group);
  _editing = page;
  _editorText.get_buffer()->set_text(page->details.synopsis);
  _editorLabel.set_text("Synopsis of “" + page->title + "”");
  _editor.set_relative_to(*found->second);
  _editor.popup();
  _editorText.grab_focus();
}

void CorkboardView::closeEditor(bool keep) {
  auto page = std::move(_editing);
  _editing = nullptr;
  if (!page) return;
  const std::string text = _editorText.get_buffer()->get_text();
  _editor.popdown();
  if (auto found = _cards.find(page->id); found != _cards.end()) found->second->grab_focus();
  if (!keep) return;
  PageDetails details = page->details;
  details.synopsis = text;
  changeDetails(page, details);
}

}  // namespace plotloom
