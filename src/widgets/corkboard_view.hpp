// CorkboardView: the novel as index cards, one per page, grouped under their chapters, shuffled
// by dragging them or from the keyboard.
#pragma once

#include "models/project.hpp"
#include "models/story_note.hpp"

#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/flowboxchild.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>
#include <gtkmm/textview.h>
#include <pangomm/fontdescription.h>
#include <sigc++/signal.h>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace plotloom {

// Each card shows the page's title, its synopsis (four lines at most), a band in its status's
// colour with the status's name, the name of its point-of-view character and its words.
//
// Changes no record itself: what the writer does comes out as signals, and the owner hands the
// changed records back through setNovel (a move or a new order) or updatePage (one page's
// details, title or count).
//
// A card is dragged (pressed and moved) to another place in its chapter or into another chapter;
// a line in the primary colour beside a card, or around an empty chapter, marks where it will
// land. From the keyboard: Alt+Left and Alt+Right move the focused card one place (over a
// chapter's edge into the next chapter), Enter opens its page, F2 edits its synopsis, and the
// card's menu (right click, Menu or Shift+F10) does all of that, sets its status and point of
// view and moves it to another chapter.
//
// At size: the cards are made a slice at a time from the main loop, the top of the board first,
// so that a novel of thousands of pages is on screen at once and the window answers while the
// rest arrive; a card is one widget, with no window of its own, that paints its texts itself; and
// the chapters far from the visible part of the board are folded (their height kept, their
// heading and cards hidden), so that laying out and painting cost what is near the view.
class CorkboardView : public Gtk::Box {
 public:
  // A card's size, in pixels, at the least: every card the same, as index cards are, and tall
  // enough for four lines of synopsis in the fonts of the look.
  static constexpr int kCardWidth = 224;
  static constexpr int kCardHeight = 150;

  CorkboardView();
  ~CorkboardView() override;

  // The chapters with their pages (shown by their `order`), the status labels in effect (empty:
  // StatusLabel::defaults()) and the story notes, whose characters' names the cards show. Cards
  // and chapter groups are kept by id: handing the same novel again, or one with a page moved,
  // remakes only what changed.
  void setNovel(std::vector<std::shared_ptr<Chapter>> chapters, std::vector<StatusLabel> labels,
                StoryNotes storyNotes);
  // What the card of `page` shows changed (its title, details or count, as typed elsewhere): its
  // card follows, no other is touched.
  void updatePage(const std::shared_ptr<Page>& page);
  // Gives the keyboard to the card of `page` and scrolls to it; false when it has no card (yet:
  // a card still to be made takes the keyboard when it is).
  bool focusPage(const std::shared_ptr<Page>& page);

  // A card was activated (Enter, a double click, "Open Page").
  sigc::signal<void(std::shared_ptr<Page>)>& signalOpenPage() { return _openPage; }
  // A card was moved within its chapter: every page of the chapter, in the new order.
  sigc::signal<void(std::shared_ptr<Chapter>, std::vector<std::shared_ptr<Page>>)>& signalReorder() {
    return _reorder;
  }
  // A card was moved into another chapter, to `index` among that chapter's pages (as they are,
  // without it).
  sigc::signal<void(std::shared_ptr<Page>, std::shared_ptr<Chapter>, size_t)>& signalMove() { return _move; }
  // The synopsis, status or point of view was changed on a card: the page's details as they are
  // now with that change.
  sigc::signal<void(std::shared_ptr<Page>, PageDetails)>& signalDetailsChanged() { return _detailsChanged; }

  // For tests, benchmarks and whoever drives the board as the writer does.
  struct CardFace {
    std::string title;
    std::string synopsis;
    std::string status;       // the label's name, "" for none
    std::string colour;       // the label's colour, "" for none
    std::string pointOfView;  // the character's name, "" for none
    std::string words;
  };
  // Whether cards are still to be made (from the main loop).
  bool building() const { return _building.connected() || _frameClock != nullptr; }
  Gtk::ScrolledWindow& scroller() { return _scroller; }
  // The chapters' ids and, for each, its cards' page ids, top to bottom and left to right.
  std::vector<std::pair<std::string, std::vector<std::string>>> shownIds() const;
  Gtk::FlowBox* cardsOf(const std::string& chapterId) const;
  Gtk::FlowBoxChild* cardOf(const std::string& pageId) const;
  CardFace faceOf(const std::string& pageId) const;
  // The heading of a chapter's group: its title, and its pages and words.
  std::pair<std::string, std::string> headingOf(const std::string& chapterId) const;
  // How many times a card was handed its page, since the board was made.
  size_t filled() const { return _filled; }
  // The card whose drop mark shows, and on which side ("before", "after"), or the chapter whose
  // empty group is marked ("into"); empty when nothing is marked.
  std::pair<std::string, std::string> dropMark() const;
  // The card menu of `page`, opened below its card as from the keyboard.
  Gtk::Menu* openCardMenu(const std::shared_ptr<Page>& page);
  Gtk::Menu& cardMenu() { return _menu; }
  // The synopsis editor on the card of `page`, as F2 opens it.
  void editSynopsis(const std::shared_ptr<Page>& page);
  Gtk::Popover& synopsisEditor() { return _editor; }
  Gtk::TextView& synopsisText() { return _editorText; }

 private:
  class Card;
  class Group;
  friend class Card;
  friend class Group;

  struct Place {
    Group* group = nullptr;
    size_t gap = 0;       // among the group's cards, counted with the dragged card in place
    Card* marked = nullptr;
    bool after = false;   // the mark on the right of `marked`
  };

  void buildSome();
  // Whether the frame being painted may paint `card` afresh; if not, it is painted in the next.
  bool mayPaint(Card& card);
  void painted(gint64 microseconds) { _paintSpent += microseconds; }
  void on_realize() override;
  void on_unrealize() override;
  void forgetClock();
  void buildAfterFrame();
  void nextSlice();
  void stopWaiting();
  // Unfolds the groups near the visible part of the board and folds those far from it, once the
  // board has been laid out or scrolled.
  void foldSoon();
  void updateFolds();
  void unfold(Group& group);
  bool busy(const Group& group) const;
  bool buildStep();
  void makeGroup(size_t index);
  void finishGroup(Group& group);
  Group* groupOf(const std::string& chapterId) const;
  void fill(Card& card, const std::shared_ptr<Page>& page);
  const StatusLabel* labelOf(const std::string& id) const;
  std::string nameOf(const std::string& storyNoteId) const;
  void forgetCard(Card& card);
  void letGo(Card& card);

  // Moves: within a chapter as a new order, into another as a move; nothing for no change.
  void moveTo(const std::shared_ptr<Page>& page, Group& to, size_t gap);
  void moveBy(const std::shared_ptr<Page>& page, int step);
  Card* focusedCard() const;
  void scrollTo(Card& card);
  bool onCardsKey(GdkEventKey* event);

  // Dragging.
  void connectGroup(Group& group);
  Place placeAt(int x, int y) const;
  void showMark(const Place& place);
  void scrollNear(int y);
  bool onDragMotion(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y, guint time);
  bool onDragDrop(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y, guint time);
  void endDrag();

  void showMenu(Card& card, const GdkEvent* event);
  void buildMenu(const std::shared_ptr<Page>& page);
  void changeDetails(const std::shared_ptr<Page>& page, const PageDetails& details);
  void closeEditor(bool keep);

  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  std::vector<std::shared_ptr<Chapter>> _chapters;
  std::vector<StatusLabel> _labels;
  StoryNotes _storyNotes;
  std::unordered_map<std::string, std::string> _names;  // story-note id → name

  // What setNovel asked for, made a step at a time.
  struct Planned {
    std::shared_ptr<Chapter> chapter;
    std::vector<std::shared_ptr<Page>> pages;  // by order
  };
  std::vector<Planned> _plan;
  size_t _nextShell = 0;    // the next group to make or put in place
  size_t _firstScreen = 0;  // the groups made, with their cards, before the others
  size_t _nextGroup = 0;    // the next group whose cards are made
  size_t _nextPage = 0;
  sigc::connection _building;
  GdkFrameClock* _frameClock = nullptr;  // held while the next slice waits for its frame
  gulong _frameStarted = 0, _laidOut = 0, _frameDone = 0;
  gint64 _slice;           // how long the next slice may take, in microseconds
  gint64 _sliceTook = 0;   // and the last one took
  gint64 _frameStart = 0;  // when the frame after it began

  std::unordered_map<std::string, Group*> _groups;  // by chapter id
  std::vector<Group*> _boardOrder;                  // as the board lists them
  std::unordered_map<std::string, Card*> _cards;    // by page id
  GdkFrameClock* _paintClock = nullptr;  // the window's, while realized
  gulong _paintStarts = 0, _paintEnds = 0;
  bool _inFrame = false;   // a frame of the window's clock is under way
  gint64 _paintSpent = 0;  // by this frame on new card pictures
  std::vector<std::string> _paintLater;  // the pages whose cards wait for the next frame
  sigc::connection _repaint;
  std::vector<Group*> _unfolded;
  sigc::connection _folding;
  std::string _focusWanted;   // the page whose card takes the keyboard once it is made
  std::string _scrollWanted;  // the page whose card is scrolled to once it is laid out
  size_t _filled = 0;
  // How a card paints each of its parts.
  enum Part { kStatus, kTitle, kSynopsis, kPointOfView, kWords, kParts };
  static constexpr int kSpacing = 4;  // between a card's lines
  struct Ink {
    Pango::FontDescription font;
    Gdk::RGBA colour;
    Gdk::RGBA selected;
    int lineHeight = 0;
  };
  struct Inks {
    Ink part[kParts];
  };
  const Inks& inks(const Gtk::Widget& card) const;
  mutable Inks _inks;
  mutable bool _inked = false;
  // The drag under way: its card, and the mark shown.
  Card* _dragged = nullptr;
  std::shared_ptr<Page> _draggedPage;
  Place _mark;
  int _scrollStep = 0;
  sigc::connection _scrollTimer;

  std::shared_ptr<Page> _menuPage;
  Gtk::Menu _menu;

  std::shared_ptr<Page> _editing;  // the page whose synopsis the editor shows
  bool _keepEdit = true;
  Gtk::Popover _editor;
  Gtk::Box _editorBox{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Label _editorLabel{"Synopsis"};
  Gtk::ScrolledWindow _editorScroller;
  Gtk::TextView _editorText;
  Gtk::Box _editorButtons{Gtk::ORIENTATION_HORIZONTAL, 8};

  Gtk::Stack _stack;
  Gtk::ScrolledWindow _scroller;
  Gtk::Box _board{Gtk::ORIENTATION_VERTICAL, 28};
  Gtk::Label _empty{"No chapters yet"};

  sigc::signal<void(std::shared_ptr<Page>)> _openPage;
  sigc::signal<void(std::shared_ptr<Chapter>, std::vector<std::shared_ptr<Page>>)> _reorder;
  sigc::signal<void(std::shared_ptr<Page>, std::shared_ptr<Chapter>, size_t)> _move;
  sigc::signal<void(std::shared_ptr<Page>, PageDetails)> _detailsChanged;
};

}  // namespace plotloom
