// NovelSearchPanel: find and replace across the whole novel, beside the page.
#include "widgets/novel_search_panel.hpp"

#include "core/gio.hpp"
#include "core/text.hpp"
#include "widgets/app_bar.hpp"

#include <glibmm/markup.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace plotloom {

namespace {

// Both lists of results lean on this: matches of one page stand next to each other, so a change of
// page or chapter between two neighbours marks a new group.
bool samePage(const NovelMatch& a, const NovelMatch& b) {
  return a.pageId == b.pageId && a.chapterId == b.chapterId;
}

}  // namespace

// Builds the panel from top to bottom: the header, the search and replace fields, then the result
// tree. The panel changes no text and does not close itself; it emits signals and leaves the work
// to whoever listens.
NovelSearchPanel::NovelSearchPanel() : FixedWidthBox(kWidth) {
  get_style_context()->add_class("tool-panel");
  get_style_context()->add_class("search-panel");
  get_accessible()->set_name("Novel search");

  _heading.set_xalign(0);
  _heading.get_style_context()->add_class("tool-panel-title");
  auto* close = makeIconButton("window-close-symbolic", "Close Search");
  close->signal_clicked().connect([this] { _close.emit(); });
  _header.get_style_context()->add_class("tool-panel-header");
  _header.pack_start(_heading, Gtk::PACK_EXPAND_WIDGET);
  _header.pack_start(*close, Gtk::PACK_SHRINK);
  pack_start(_header, Gtk::PACK_SHRINK);

  _query.set_placeholder_text("Search the novel");
  _query.get_accessible()->set_name("Search the novel");
  // At once, not after the entry's own 150 ms pause: a search never holds the field up.
  _query.signal_changed().connect([this] { search(); });
  // Enter opens the selected result, or the first.
  _query.signal_activate().connect([this] {
    if (_matches.empty()) return;
    // Without a selected match, a heading being selected included, the first result is taken. It
    // is selected before the signal goes out, so the list shows which one was opened.
    const size_t index = selectedIndex().value_or(0);
    selectIndex(index);
    _open.emit(_matches[index], indexInPage(index));
  });
  _query.signal_stop_search().connect([this] { _close.emit(); });
  _matchCase.get_accessible()->set_name("Match case");
  _wholeWords.get_accessible()->set_name("Whole words");
  _matchCase.signal_toggled().connect([this] { search(); });
  _wholeWords.signal_toggled().connect([this] { search(); });
  _optionsRow.pack_start(_matchCase, Gtk::PACK_SHRINK);
  _optionsRow.pack_start(_wholeWords, Gtk::PACK_SHRINK);
  // Comments are notes, not the novel's words: searched only when asked for, never replaced.
  _includeComments.get_accessible()->set_name("Include comments");
  _includeComments.signal_toggled().connect([this] { search(); });
  _replacement.set_placeholder_text("Replace with");
  _replacement.get_accessible()->set_name("Replace with");
  _replacement.signal_activate().connect([this] {
    // Goes through the button, so Enter obeys the same rule as a click: nothing happens unless
    // updateButtons() found a replaceable match selected.
    if (_replaceOne.get_sensitive()) _replaceOne.clicked();
  });
  _replaceOne.get_accessible()->set_name("Replace");
  _replaceOne.set_tooltip_text("Replace the selected match");
  _replaceOne.signal_clicked().connect([this] {
    if (auto index = selectedIndex()) _replace.emit(_matches[*index], indexInPage(*index));
  });
  _replaceAllButton.get_accessible()->set_name("Replace All");
  _replaceAllButton.set_tooltip_text("Replace every match in the novel");
  // Carries no arguments: a listener reads query(), options() and replacement() for itself.
  _replaceAllButton.signal_clicked().connect([this] { _replaceAll.emit(); });
  _replaceRow.pack_start(_replaceOne, Gtk::PACK_EXPAND_WIDGET);
  _replaceRow.pack_start(_replaceAllButton, Gtk::PACK_EXPAND_WIDGET);
  _replaceRow.set_homogeneous(true);
  _status.set_xalign(0);
  _status.set_line_wrap(true);
  // Keeps the label's natural width tiny, so a long status wraps inside the panel instead of
  // asking for more width.
  _status.set_max_width_chars(1);
  _status.get_style_context()->add_class("dim");
  _fields.get_style_context()->add_class("search-fields");
  _fields.pack_start(_query, Gtk::PACK_SHRINK);
  _fields.pack_start(_optionsRow, Gtk::PACK_SHRINK);
  _fields.pack_start(_includeComments, Gtk::PACK_SHRINK);
  _fields.pack_start(_replacement, Gtk::PACK_SHRINK);
  _fields.pack_start(_replaceRow, Gtk::PACK_SHRINK);
  _fields.pack_start(_status, Gtk::PACK_SHRINK);
  pack_start(_fields, Gtk::PACK_SHRINK);

  _store = Gtk::TreeStore::create(_columns);
  _view.set_model(_store);
  _view.get_style_context()->add_class("search-results");
  _view.get_accessible()->set_name("Search results");
  _view.set_headers_visible(false);
  _view.set_enable_search(false);
  // The expanders are hidden and the levels not indented; headings differ from matches by their
  // markup alone, and showResults() opens every row.
  _view.set_show_expanders(false);
  _view.set_level_indentation(0);
  _view.set_activate_on_single_click(true);
  _renderer.property_wrap_mode() = Pango::WRAP_WORD_CHAR;
  // 320 - 40 leaves 280 pixels for the text; with 12 pixels of padding on each side a cell takes
  // 304 of the panel's 320.
  _renderer.property_wrap_width() = kWidth - 40;
  _renderer.property_ypad() = 4;
  _renderer.property_xpad() = 12;
  auto* column = Gtk::manage(new Gtk::TreeViewColumn());
  column->pack_start(_renderer, true);
  // The column is read as Pango markup, so text from the novel must be escaped before it goes into
  // the store.
  column->add_attribute(_renderer.property_markup(), _columns.markup);
  _view.append_column(*column);
  _view.signal_row_activated().connect(
      [this](const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn*) { onActivated(path); });
  _view.get_selection()->signal_changed().connect([this] { updateButtons(); });
  _scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroller.add(_view);
  pack_start(_scroller, Gtk::PACK_EXPAND_WIDGET);
  show_all();
  updateButtons();
}

NovelSearchPanel::~NovelSearchPanel() {
  // Asks a running worker to stop early. The worker holds the pages and this flag through shared
  // pointers, so both outlive the panel if it is still reading them.
  if (_cancel) *_cancel = true;
  // Expires the weak pointer held by run(), which checks it after each wait and then leaves
  // without touching the destroyed panel.
  _alive.reset();
}

void NovelSearchPanel::focusQuery() {
  _query.grab_focus();
  _query.select_region(0, -1);
}

std::string NovelSearchPanel::replacement() const {
  std::string text = _replacement.get_text();
  // Each line end character is replaced by itself, so "a\r\nb" gets two spaces. Going byte by byte
  // is sound in UTF-8, where these two values occur only as themselves.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

std::optional<size_t> NovelSearchPanel::selectedIndex() const {
  auto selected = const_cast<Gtk::TreeView&>(_view).get_selection()->get_selected();
  if (!selected) return std::nullopt;
  const int index = (*selected)[_columns.match];
  // Headings carry -1. The upper bound matters because showResults() replaces the matches before
  // the rows, so an old row's index may lie past the new list.
  if (index < 0 || static_cast<size_t>(index) >= _matches.size()) return std::nullopt;
  return static_cast<size_t>(index);
}

// _paths runs parallel to _matches, one path for each listed match; an index past the end is
// ignored.
void NovelSearchPanel::selectIndex(size_t index) {
  if (index >= _paths.size()) return;
  _view.get_selection()->select(_paths[index]);
  _view.scroll_to_row(_paths[index]);
}

Gtk::TreeModel::Path NovelSearchPanel::pathOf(size_t index) const {
  return index < _paths.size() ? _paths[index] : Gtk::TreeModel::Path();
}

void NovelSearchPanel::onActivated(const Gtk::TreeModel::Path& path) {
  auto row = _store->get_iter(path);
  if (!row) return;
  // A match's row gives its index at once. From a chapter's heading the loop below goes down
  // twice: chapter (-1), page (-1), then the first match, say 7.
  int index = (*row)[_columns.match];
  // A heading opens the first match under it.
  for (auto child = row; index < 0 && child && !child->children().empty();) {
    child = child->children().begin();
    index = (*child)[_columns.match];
  }
  if (index < 0 || static_cast<size_t>(index) >= _matches.size()) return;
  selectIndex(static_cast<size_t>(index));
  _open.emit(_matches[static_cast<size_t>(index)], indexInPage(static_cast<size_t>(index)));
}

// The index must be that of a listed match. The walk back stops at the first match of another
// page.
size_t NovelSearchPanel::indexInPage(size_t index) const {
  // The text's matches come before the comments' in a page: their places are the text's alone.
  size_t first = index;
  while (first > 0 && samePage(_matches[first - 1], _matches[index])) --first;
  // With matches on pages A, A, B, B, B, index 4 walks back to 2 and gives 2: the third match on
  // page B.
  return index - first;
}

void NovelSearchPanel::search() {
  // The search under way is of no use any more; the newest starts once it has stopped.
  if (_running) {
    // run() looks at this flag at the end of its round and goes round again, so at most one run is
    // under way and many quick changes lead to a single new round.
    _again = true;
    if (_cancel) *_cancel = true;
    return;
  }
  run().detach();
}

void NovelSearchPanel::searchAndSelect(size_t index) {
  // Kept until results are next shown, so it survives a round that is cancelled and repeated.
  _selectAfter = index;
  search();
}

Task<void> NovelSearchPanel::run() {
  // Held by the coroutine itself, so it can still be asked once the panel and its members are
  // gone.
  std::weak_ptr<bool> alive = _alive;
  _running = true;
  do {
    // Cleared before the query is read: a change made during a later wait sets it again and is not
    // lost.
    _again = false;
    const std::string needle = query();
    if (needle.empty() || !_pages) {
      // An empty field, or no source of pages, clears the list at once without a worker.
      showResults({}, false);
      break;
    }
    // A new flag for each round; the cancelling of the last round must not stop this one.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    _cancel = cancel;
    auto copying = _pages();
    auto pages = std::make_shared<const std::vector<SearchablePage>>(co_await copying);
    // The panel may have been destroyed during the wait, so this check comes before any member is
    // used.
    if (alive.expired()) co_return;
    // Read after the wait, unlike the needle. Should either have changed meanwhile, search() has
    // set _again and the round's results are dropped.
    const SearchOptions chosen = options();
    NovelSearchResults found;
    std::string failure;
    try {
      auto searching = onWorkerThread<NovelSearchResults>([pages, needle, chosen, cancel] {
        return NovelSearch::findInPages(*pages, needle, chosen, kShownResults, cancel.get());
      });
      found = co_await searching;
    } catch (const std::exception& e) {
      // Only the message is kept, so that success and failure pass the same check that the panel
      // still exists.
      failure = e.what();
    }
    if (alive.expired()) co_return;
    if (!failure.empty()) {
      std::fprintf(stderr, "[Search] Could not search the novel: %s\n", failure.c_str());
      showResults({}, false);
      // Set after showResults(), which writes a status of its own and would overwrite this one.
      _status.set_text("Could not search: " + failure);
      break;
    }
    if (!_again) showResults(std::move(found), cancel->load());
  } while (_again);
  _running = false;
}

void NovelSearchPanel::showResults(NovelSearchResults results, bool cancelled) {
  if (cancelled) return;
  // Only the matches are moved out; the page count in results is still read for the status below.
  _matches = std::move(results.matches);
  _total = results.total;
  const size_t shown = _matches.size();
  // Detached while it is filled: the view would otherwise follow every row.
  _view.unset_model();
  _store->clear();
  _paths.clear();
  _paths.reserve(shown);
  Gtk::TreeModel::iterator chapterRow, pageRow;
  for (size_t i = 0; i < shown; ++i) {
    const auto& match = _matches[i];
    // The test for the first match comes first, so the one before it is not looked up at index -1.
    const bool newChapter = i == 0 || _matches[i - 1].chapterId != match.chapterId;
    if (newChapter) {
      chapterRow = _store->append();
      (*chapterRow)[_columns.markup] = "<b>" + Glib::Markup::escape_text(match.chapterTitle) + "</b>";
      (*chapterRow)[_columns.match] = -1;
    }
    if (newChapter || !samePage(_matches[i - 1], match)) {
      size_t inPage = 0;
      // Counts listed matches only: a page cut short by the limit shows fewer than it has. The
      // count runs once for each page, at its first match.
      for (size_t j = i; j < _matches.size() && samePage(_matches[j], match); ++j) ++inPage;
      pageRow = _store->append(chapterRow->children());
      (*pageRow)[_columns.markup] = "<small>" + Glib::Markup::escape_text(match.pageTitle) + " \u00b7 " +
                                    countedText(inPage, "match", "matches") + "</small>";
      (*pageRow)[_columns.match] = -1;
    }
    auto row = _store->append(pageRow->children());
    (*row)[_columns.markup] = std::string(match.commentId.empty() ? "" : "<i>Comment:</i> ") +
                              Glib::Markup::escape_text(match.before) + "<b>" +
                              Glib::Markup::escape_text(match.match) + "</b>" +
                              Glib::Markup::escape_text(match.after);
    (*row)[_columns.match] = static_cast<int>(i);
    // Rows are only ever appended here, so a path taken now still holds when the list is complete.
    _paths.push_back(_store->get_path(row));
  }
  _view.set_model(_store);
  // A row under a closed heading could not be selected by selectIndex(), and there are no
  // expanders to open it with.
  _view.expand_all();
  const std::string found =
      countedText(_total, "match", "matches") + " in " + countedText(results.pages, "page", "pages");
  // With 412 matches in all and 300 listed, the status ends in "; the first 300 are listed".
  if (query().empty())
    _status.set_text("");
  else if (_total == 0)
    _status.set_text("No matches");
  else if (shown < _total)
    _status.set_text(found + "; the first " + std::to_string(shown) + " are listed");
  else
    _status.set_text(found);
  _status.set_visible(!query().empty());
  // The wish is used up even when nothing was found. An index past the end becomes the last
  // result: 5 with three results selects 2.
  if (auto index = std::exchange(_selectAfter, std::nullopt); index && shown > 0) selectIndex(std::min(*index, shown - 1));
  updateButtons();
  // Comes last, so listeners find the new matches, the selection and the buttons in place.
  _searched.emit();
}

void NovelSearchPanel::updateButtons() {
  // Goes by the total, not by the selection or by what is listed.
  _replaceAllButton.set_sensitive(_total > 0);
  // A comment's words are no text of the novel to replace.
  const auto selected = selectedIndex();
  _replaceOne.set_sensitive(selected && _matches[*selected].commentId.empty());
}

}  // namespace plotloom
