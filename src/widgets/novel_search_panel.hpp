// NovelSearchPanel: find and replace across the whole novel, beside the page.
#pragma once

#include "core/task.hpp"
#include "services/novel_search.hpp"
#include "widgets/fixed_width_box.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/treestore.h>
#include <gtkmm/treeview.h>
#include <sigc++/signal.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plotloom {

// A search runs on a worker thread over a copy of the pages as soon as the field or an option
// changes; a newer search cancels the one under way, so the field never waits for a search and
// the results follow the last keystroke. The results are grouped by chapter and page, with the
// words around each match; at most kShownResults are listed at once. A tree view, not a list of
// widgets: it lays out only what is scrolled into view, so hundreds of results cost a few
// milliseconds.
class NovelSearchPanel : public FixedWidthBox {
 public:
  static constexpr int kWidth = 320;
  static constexpr size_t kShownResults = 300;

  NovelSearchPanel();
  ~NovelSearchPanel() override;

  // Where the pages come from: asked on the main thread at the start of every search.
  using Pages = std::function<Task<std::vector<SearchablePage>>()>;
  void setPages(Pages pages) { _pages = std::move(pages); }

  // Puts the keyboard in the search field with its text selected.
  void focusQuery();
  // Searches again now (the novel changed).
  void search();
  // The same, then selects the result at `index` (or the last one), as after a replacement.
  void searchAndSelect(size_t index);

  std::string query() const { return _query.get_text(); }
  SearchOptions options() const {
    return SearchOptions(_matchCase.get_active(), _wholeWords.get_active(), _includeComments.get_active());
  }
  // The replacement as one line (a pasted line end becomes a space).
  std::string replacement() const;
  // The listed matches (the first kShownResults), and how many there are in all.
  const std::vector<NovelMatch>& matches() const { return _matches; }
  size_t totalMatches() const { return _total; }
  // Among the matches; nothing when no result is selected.
  std::optional<size_t> selectedIndex() const;
  void selectIndex(size_t index);
  // Which of its page's matches this one is (0 for the page's first).
  size_t indexInPage(size_t index) const;

  // A result was activated (clicked, or Enter on it).
  sigc::signal<void(const NovelMatch&, size_t)>& signalOpen() { return _open; }
  // "Replace" with the selected result.
  sigc::signal<void(const NovelMatch&, size_t)>& signalReplace() { return _replace; }
  sigc::signal<void()>& signalReplaceAll() { return _replaceAll; }
  sigc::signal<void()>& signalClose() { return _close; }
  // The results of a search are shown.
  sigc::signal<void()>& signalSearched() { return _searched; }

  Gtk::SearchEntry& queryEntry() { return _query; }
  Gtk::Entry& replacementEntry() { return _replacement; }
  Gtk::TreeView& resultView() { return _view; }
  // The row of a match, for activating it.
  Gtk::TreeModel::Path pathOf(size_t index) const;
  Gtk::CheckButton& matchCaseButton() { return _matchCase; }
  Gtk::CheckButton& includeCommentsButton() { return _includeComments; }
  Gtk::CheckButton& wholeWordsButton() { return _wholeWords; }
  Gtk::Button& replaceButton() { return _replaceOne; }
  Gtk::Button& replaceAllButton() { return _replaceAllButton; }
  std::string statusText() const { return _status.get_text(); }

 private:
  struct Columns : Gtk::TreeModelColumnRecord {
    Columns() {
      add(markup);
      add(match);
    }
    Gtk::TreeModelColumn<Glib::ustring> markup;
    Gtk::TreeModelColumn<int> match;  // the match's index; -1 for a chapter's or page's heading
  };

  void onActivated(const Gtk::TreeModel::Path& path);
  Task<void> run();
  void showResults(NovelSearchResults results, bool cancelled);
  void updateButtons();

  Pages _pages;
  std::vector<NovelMatch> _matches;
  size_t _total = 0;
  bool _running = false;
  bool _again = false;  // the field changed while a search ran
  std::optional<size_t> _selectAfter;
  std::shared_ptr<std::atomic<bool>> _cancel;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

  Gtk::Box _header{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label _heading{"Search"};
  Gtk::Box _fields{Gtk::ORIENTATION_VERTICAL, 6};
  Gtk::SearchEntry _query;
  Gtk::Box _optionsRow{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::CheckButton _matchCase{"Match case"};
  Gtk::CheckButton _includeComments{"Include comments"};
  Gtk::CheckButton _wholeWords{"Whole words"};
  Gtk::Entry _replacement;
  Gtk::Box _replaceRow{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Button _replaceOne{"Replace"};
  Gtk::Button _replaceAllButton{"Replace All"};
  Gtk::Label _status;
  Gtk::ScrolledWindow _scroller;
  Columns _columns;
  Glib::RefPtr<Gtk::TreeStore> _store;
  Gtk::TreeView _view;
  Gtk::CellRendererText _renderer;
  std::vector<Gtk::TreeModel::Path> _paths;  // of each listed match
  sigc::signal<void(const NovelMatch&, size_t)> _open;
  sigc::signal<void(const NovelMatch&, size_t)> _replace;
  sigc::signal<void()> _replaceAll;
  sigc::signal<void()> _close;
  sigc::signal<void()> _searched;
};

}  // namespace plotloom
