// TimelineView: the novel's pages in story order, along a time axis, one lane per point of view.
#pragma once

#include "models/page_details.hpp"
#include "models/project.hpp"
#include "models/story_note.hpp"
#include "widgets/timeline_axis.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>
#include <gtkmm/treestore.h>
#include <gtkmm/treeview.h>
#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace plotloom {

class TimelineSection;
class TimelineItem;

// Pages with a story time are buttons along the axis of their calendar: one section for dates,
// one for day numbers, each with its own axis. Each section has a lane per point-of-view
// character, in the order of the story notes, and "No point of view" last; pages that would
// overlap in a lane are stacked. Pages without a story time are listed beside it by chapter.
// A click (or Enter, or Space) on a page asks for it to be opened; Left and Right go to the page
// before or after in story order. The view never changes a record. Ctrl+wheel and the zoom
// buttons change the scale. Each page button is named for assistive technologies by its title,
// lane and story time.
class TimelineView : public Gtk::Box {
 public:
  static constexpr const char* kNoPointOfView = "No point of view";
  static constexpr double kItemWidth = 150;
  static constexpr double kItemHeight = 44;

  TimelineView();
  ~TimelineView() override;

  // Shows these chapters' pages (each list in its own order), lanes named by these story notes.
  void setNovel(std::vector<std::shared_ptr<Chapter>> chapters, StoryNotes storyNotes);
  // The story notes changed (a character renamed, added, removed): the lanes follow.
  void setStoryNotes(StoryNotes storyNotes);
  // The page's title or details changed: it moves to where it now belongs, and what it pushes
  // aside in its lane moves with it; nothing else is made again.
  void updatePage(const std::shared_ptr<Page>& page);

  // A page was clicked, or activated from the keyboard.
  sigc::signal<void(std::shared_ptr<Page>)>& signalOpenPage() { return _openPage; }

  // Each step doubles or halves the scale of both axes, about the middle of what is shown.
  void zoomIn();
  void zoomOut();
  int zoomStep() const { return _zoomStep; }

  // Where everything goes; what the sections show and what tests measure.
  struct Lane {
    std::string name;  // the character's name, or kNoPointOfView
    std::string pointOfViewId;
    double y = 0, height = 0;  // in the section's canvas
  };
  struct Item {
    std::shared_ptr<Page> page;
    StoryTime time;
    size_t lane = 0;
    int row = 0;  // 0 at the top of its lane
    double x = 0, y = 0, width = 0, height = 0;
  };
  struct Section {
    StoryTime::Calendar calendar = StoryTime::Calendar::kDate;
    TimelineAxis axis;
    std::vector<Lane> lanes;
    std::vector<TimelineAxis::Tick> ticks;
    std::vector<Item> items;  // in story order: by time, then as the book reads
    double width = 0, height = 0;
  };
  // The dates first, then the day numbers; a calendar no page uses has no section.
  const std::vector<Section>& sections() const { return _sections; }
  const Section* section(StoryTime::Calendar calendar) const;

  // The button of a page placed on the timeline and in sight (or near it), or nullptr.
  Gtk::Button* itemButton(const std::string& pageId) const;
  // The pages without a story time, as listed: chapters at the top level, their pages below.
  Gtk::TreeView& unplacedList() { return _unplacedList; }
  Gtk::Button& zoomInButton() { return *_zoomIn; }
  Gtk::Button& zoomOutButton() { return *_zoomOut; }
  // The page of a row of the list, or nullptr for a chapter's row.
  std::shared_ptr<Page> pageAt(const Gtk::TreeModel::Path& path) const;

  // "The Storm, Maren, 2026-03-14 06:00": what a placed page's button is called.
  static std::string accessibleNameOf(const Page& page, const std::string& lane);

 private:
  friend class TimelineSection;
  friend class TimelineItem;

  struct Entry {
    std::shared_ptr<Page> page;
    std::shared_ptr<Chapter> chapter;
    size_t chapterIndex = 0, pageIndex = 0;  // as the book reads
  };
  struct ListColumns : Gtk::TreeModel::ColumnRecord {
    ListColumns() {
      add(text);
      add(pageId);
      add(weight);
      add(position);
    }
    Gtk::TreeModelColumn<Glib::ustring> text;
    Gtk::TreeModelColumn<std::string> pageId;
    Gtk::TreeModelColumn<int> weight;
    // Where it comes in the book: a chapter's index, or a page's among all pages.
    Gtk::TreeModelColumn<int64_t> position;
  };

  // Where every page with a story time goes, from the records and the scale.
  void _place();
  // The sections brought in line with the placement, and the pages in sight.
  void _show();
  // Only the pages in sight (and half a screen each way) are buttons: a novel of thousands of pages
  // makes a few hundred, whatever its size. Scrolling brings the others.
  void _showItemsInSight();
  void _queueShowItemsInSight();
  // Focus to the page before or after in story order, scrolled into sight.
  void _focusNeighbour(const std::shared_ptr<Page>& page, int step);
  void _fillUnplacedList();
  // One page onto the list or off it, in its place by chapter and page.
  void _listPage(size_t entry);
  void _unlistPage(const std::string& pageId);
  std::string _laneNameOf(const std::string& pointOfViewId) const;
  void _zoomBy(int steps);
  bool _onScroll(GdkEventScroll* event);
  bool _isPlaced(const Page& page) const { return page.details.storyTime.has_value(); }

  std::vector<Entry> _entries;
  std::unordered_map<std::string, size_t> _entryOf;  // page id → index in _entries
  StoryNotes _storyNotes;
  std::vector<Section> _sections;
  int _zoomStep = 0;
  // The unplaced pages' ids, to tell when the list must be made again.
  std::vector<std::string> _unplacedIds;

  Gtk::Box _main{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _toolbar{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::Label _title{"Timeline"};
  Gtk::Button* _zoomOut = nullptr;
  Gtk::Button* _zoomIn = nullptr;
  Gtk::Stack _stack;
  Gtk::Label _empty;
  Gtk::ScrolledWindow _scroller;
  Gtk::Box _sectionsBox{Gtk::ORIENTATION_VERTICAL};
  std::vector<std::unique_ptr<TimelineSection>> _sectionWidgets;  // one per calendar: dates, days

  Gtk::Box _side{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label _sideTitle{"No story time"};
  Gtk::Stack _sideStack;
  Gtk::Label _allPlaced;
  Gtk::ScrolledWindow _listScroller;
  ListColumns _columns;
  Glib::RefPtr<Gtk::TreeStore> _listStore;
  Gtk::TreeView _unplacedList;

  // Declared last, so that they go before the sections that hold them.
  std::unordered_map<std::string, std::unique_ptr<TimelineItem>> _items;  // shown, by page id
  std::vector<std::unique_ptr<TimelineItem>> _spareItems;                 // hidden, for reuse
  sigc::connection _sightQueued;

  sigc::signal<void(std::shared_ptr<Page>)> _openPage;
};

}  // namespace plotloom
