// StoryNotesPanel: the novel's story notes beside the page: who is who and what is where.
#include "widgets/story_notes_panel.hpp"

#include "core/text.hpp"
#include "widgets/app_bar.hpp"
#include "widgets/dialogs.hpp"
#include "widgets/labelled_field.hpp"
#include "widgets/quiet_updates.hpp"
#include "widgets/wheel_to_the_page.hpp"

#include <gtkmm/image.h>
#include <gtkmm/listboxrow.h>
#include <gtkmm/separator.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <utility>

namespace plotloom {

namespace {

// In the order the list groups them and the chooser offers them.
constexpr StoryNote::Kind kKinds[] = {StoryNote::Kind::kCharacter, StoryNote::Kind::kPlace,
                                      StoryNote::Kind::kThing, StoryNote::Kind::kNote};

// Shown in the list, the form's title and the delete question; the note itself keeps its blank
// name.
constexpr const char* kUnnamed = "Unnamed entry";

std::string shownName(const StoryNote& note) {
  auto name = trimWhiteSpace(note.name);
  return name.empty() ? std::string(kUnnamed) : std::string(name);
}

// Names and the search text both pass through here, so they compare without regard to case or
// outer white space: " MAREN " and "Maren" both give "maren".
Glib::ustring folded(std::string_view text) {
  return Glib::ustring(std::string(trimWhiteSpace(text))).casefold();
}

// One line as typed into a single-line field: a pasted line end becomes a space.
std::string oneLine(std::string text) {
  // Going byte by byte works for UTF-8, where these two never occur inside a longer character. A
  // carriage return followed by a line feed becomes two spaces.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// Around a name taken from the page: quotes, brackets, dashes and the punctuation of a sentence.
bool isAroundName(gunichar c) {
  static const std::u32string kAround =
      U"\"'`\u201c\u201d\u201e\u2018\u2019\u201a\u00ab\u00bb\u2039\u203a()[]{},.;:!?\u2026-\u2013\u2014*_";
  return isWhiteSpace(c) || kAround.find(static_cast<char32_t>(c)) != std::u32string::npos;
}

Glib::ustring stripAround(Glib::ustring text) {
  // Positions count characters, not bytes. Only the ends are cut, so "(O'Neil-Hale)," gives
  // "O'Neil-Hale"; text made of nothing but such marks gives an empty string.
  size_t start = 0, end = text.size();
  while (start < end && isAroundName(text[start])) ++start;
  while (end > start && isAroundName(text[end - 1])) --end;
  return text.substr(start, end - start);
}

}  // namespace

// One entry of the list: its name and, below it, its summary.
class StoryNotesPanel::EntryRow : public Gtk::ListBoxRow {
 public:
  EntryRow() {
    get_style_context()->add_class("story-note-row");
    _title.set_xalign(0);
    _title.set_ellipsize(Pango::ELLIPSIZE_END);
    _title.get_style_context()->add_class("page-title");
    _summary.set_xalign(0);
    _summary.set_ellipsize(Pango::ELLIPSIZE_END);
    _summary.get_style_context()->add_class("row-words");
    // Otherwise a show_all from further up would bring out an empty summary that setNote has
    // hidden.
    _summary.set_no_show_all(true);
    _texts.pack_start(_title, Gtk::PACK_SHRINK);
    _texts.pack_start(_summary, Gtk::PACK_SHRINK);
    add(_texts);
    show_all();
  }

  // Whether where the row stands (its group, its place in it) or what the filter sees changed.
  bool setNote(std::shared_ptr<StoryNote> note) {
    // Compares the entry shown so far with the new one, so an edit has to arrive as a new
    // StoryNote; one changed in place would be compared with itself. A change of summary or notes
    // alone does not count.
    const bool placed = !_note || _note->kind != note->kind || _note->name != note->name ||
                        _note->alsoCalled != note->alsoCalled;
    _note = std::move(note);
    const std::string title = shownName(*_note);
    setText(_title, title);
    setText(_summary, _note->summary);
    _summary.set_visible(!_note->summary.empty());
    _title.get_style_context()->remove_class("dim");
    if (trimWhiteSpace(_note->name).empty()) _title.get_style_context()->add_class("dim");
    // The headings are not in the accessibility tree (a list's headers are its internals): each
    // row says its kind.
    std::string description(StoryNote::labelOf(_note->kind));
    if (!_note->summary.empty()) description += " \u00b7 " + _note->summary;
    setAccessible(*this, title, description);
    if (placed) {
      // Collation keys compare as plain strings in the order of the locale, so the costly part is
      // done once per change of name and not for each comparison of a sort.
      _sortKey = folded(_note->name).collate_key();
      _names.clear();
      // What matches searches: the name first, then the other names. The summary is not searched.
      _names.push_back(folded(_note->name));
      for (const auto& other : _note->alsoCalled) _names.push_back(folded(other));
    }
    return placed;
  }

  const std::shared_ptr<StoryNote>& note() const { return _note; }
  const std::string& sortKey() const { return _sortKey; }

  // Whether the name or another name holds `query` (case-folded); any entry for a blank query.
  bool matches(const Glib::ustring& query) const {
    if (query.empty()) return true;
    // Part of a name is enough: "mar" finds "Maren". The query must have gone through folded, as
    // the names have.
    return std::any_of(_names.begin(), _names.end(),
                       [&](const Glib::ustring& name) { return name.find(query) != Glib::ustring::npos; });
  }

 private:
  std::shared_ptr<StoryNote> _note;
  std::string _sortKey;
  std::vector<Glib::ustring> _names;
  Gtk::Box _texts{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label _title;
  Gtk::Label _summary;
};

namespace {

// One line of "Mentioned in": the page, and below it its chapter and how often.
class MentionRow : public Gtk::ListBoxRow {
 public:
  // Rows of mentions are not updated in place; showMentionRows makes new ones each time.
  explicit MentionRow(const StoryNoteMention& mention) {
    get_style_context()->add_class("story-note-mention");
    const std::string details =
        mention.chapterTitle + " \u00b7 " + countedText(mention.count, "mention", "mentions");
    _page.set_text(mention.pageTitle);
    _page.set_xalign(0);
    _page.set_ellipsize(Pango::ELLIPSIZE_END);
    _page.get_style_context()->add_class("page-title");
    _details.set_text(details);
    _details.set_xalign(0);
    _details.set_ellipsize(Pango::ELLIPSIZE_END);
    _details.get_style_context()->add_class("row-words");
    _texts.pack_start(_page, Gtk::PACK_SHRINK);
    _texts.pack_start(_details, Gtk::PACK_SHRINK);
    add(_texts);
    setAccessible(*this, mention.pageTitle, details);
    show_all();
  }

 private:
  Gtk::Box _texts{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label _page;
  Gtk::Label _details;
};

}  // namespace

// The panel holds two views in a stack: the list, and the form of the entry in _open. _notes is
// the panel's own list of shared entries, and showRows brings the rows in line with it. Edits,
// deletions and requests for new entries or mentions leave as signals; entries and mentions come
// in through setNotes and showMentions.
StoryNotesPanel::StoryNotesPanel() : FixedWidthBox(kWidth) {
  get_style_context()->add_class("tool-panel");
  get_style_context()->add_class("story-notes-panel");
  get_accessible()->set_name("Story Notes");

  _heading.set_xalign(0);
  _heading.get_style_context()->add_class("tool-panel-title");
  auto* close = makeIconButton("window-close-symbolic", "Close Story Notes");
  close->signal_clicked().connect([this] { _close.emit(); });
  _header.get_style_context()->add_class("tool-panel-header");
  _header.pack_start(_heading, Gtk::PACK_EXPAND_WIDGET);
  _header.pack_start(*close, Gtk::PACK_SHRINK);
  pack_start(_header, Gtk::PACK_SHRINK);

  buildList();
  buildForm();
  // List and form side by side, as a list and its detail slide on a narrow GNOME window.
  _views.set_transition_duration(200);
  _views.add(_listView, "list");
  _views.add(_formView, "entry");
  pack_start(_views, Gtk::PACK_EXPAND_WIDGET);
  show_all();
  // A stack switches only to a child that is itself visible, so the first view is chosen after
  // show_all, and showRows, which picks the page inside the list view, comes last.
  _views.set_visible_child(_listView);
  showRows();
}

StoryNotesPanel::~StoryNotesPanel() {
  // confirmDelete may still be waiting with a weak reference to this. Emptying it tells that
  // coroutine not to touch the panel.
  _alive.reset();
}

void StoryNotesPanel::buildList() {
  // Shown only when there is something to search.
  _search.set_no_show_all(true);
  _search.set_placeholder_text("Search story notes");
  _search.get_accessible()->set_name("Search Story Notes");
  // At once, not after the entry's own pause: the list is short and filtering it costs nothing.
  _search.signal_changed().connect([this] {
    _query = folded(_search.get_text().raw());  // folded once, not for every row
    _list.invalidate_filter();
    _list.invalidate_headers();
    // Filtering may have hidden the last row or brought one back, which changes the page to show.
    updateListState();
  });
  // Enter opens the first entry shown.
  _search.signal_activate().connect([this] {
    auto shown = shownIds();
    if (!shown.empty()) openEntry(shown.front());
  });
  // Escape works in two steps: it clears a search first, and closes the panel when there is
  // nothing to clear.
  _search.signal_stop_search().connect([this] {
    if (!_search.get_text().empty())
      _search.set_text("");
    else
      _close.emit();
  });
  _newEntry.set_label("New Entry");
  _newEntry.set_image_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_BUTTON);
  _newEntry.set_always_show_image(true);
  _newEntry.get_style_context()->add_class("suggested-action");
  _newEntry.get_accessible()->set_name("New Entry");
  _newEntry.set_tooltip_text("A character, a place, a thing or a note");
  _newEntry.signal_clicked().connect([this] { onCreateClicked(); });
  _listTop.get_style_context()->add_class("story-notes-top");
  _listTop.pack_start(_search, Gtk::PACK_SHRINK);
  _listTop.pack_start(_newEntry, Gtk::PACK_SHRINK);
  _listView.pack_start(_listTop, Gtk::PACK_SHRINK);
  _listView.pack_start(*Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_HORIZONTAL)), Gtk::PACK_SHRINK);

  _list.get_style_context()->add_class("sidebar-list");
  _list.get_style_context()->add_class("story-notes-list");
  _list.get_accessible()->set_name("Story Notes Entries");
  _list.set_selection_mode(Gtk::SELECTION_NONE);
  _list.set_activate_on_single_click(true);
  // By kind, then by name, then by id, so that entries of the same name keep a fixed order. The
  // casts hold because showRows puts only EntryRow objects in this list.
  _list.set_sort_func([](Gtk::ListBoxRow* a, Gtk::ListBoxRow* b) {
    const auto& first = *static_cast<EntryRow*>(a);
    const auto& second = *static_cast<EntryRow*>(b);
    if (first.note()->kind != second.note()->kind)
      return static_cast<int>(first.note()->kind) < static_cast<int>(second.note()->kind) ? -1 : 1;
    if (int byName = first.sortKey().compare(second.sortKey())) return byName;
    return first.note()->id.compare(second.note()->id);
  });
  // Reads _query at the time of the call, so a new search needs no new filter function, only
  // invalidate_filter.
  _list.set_filter_func(
      [this](Gtk::ListBoxRow* row) { return static_cast<EntryRow*>(row)->matches(_query); });
  // Each kind under its heading; the header of a row is the first of its kind that is shown.
  _list.set_header_func([](Gtk::ListBoxRow* row, Gtk::ListBoxRow* before) {
    const auto kind = static_cast<EntryRow*>(row)->note()->kind;
    // The row before is the one shown just above, or null at the top; a row of the same kind needs
    // no heading of its own.
    if (before && static_cast<EntryRow*>(before)->note()->kind == kind) {
      row->unset_header();
      return;
    }
    const std::string label(StoryNote::labelOf(kind));
    // This function runs again on each invalidation, and a heading that already fits is kept
    // rather than made afresh.
    if (auto* heading = dynamic_cast<Gtk::Label*>(row->get_header()); heading && heading->get_text() == label)
      return;
    auto* heading = Gtk::manage(new Gtk::Label(label));
    heading->set_xalign(0);
    heading->get_style_context()->add_class("story-notes-heading");
    heading->show();
    row->set_header(*heading);
  });
  _list.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
    // A copy: opening may replace the rows.
    const std::string id = static_cast<EntryRow*>(row)->note()->id;
    openEntry(id);
  });
  _listScroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _listScroller.add(_list);

  auto* icon = Gtk::manage(new Gtk::Image());
  icon->set_from_icon_name("x-office-address-book-symbolic", Gtk::ICON_SIZE_DIALOG);
  icon->set_pixel_size(48);
  icon->set_opacity(0.4);
  auto* emptyHeading = Gtk::manage(new Gtk::Label("No story notes yet"));
  emptyHeading->get_style_context()->add_class("section-title");
  auto* guidance = Gtk::manage(
      new Gtk::Label("Who is who and what is where: the characters, places and things of your story, at hand "
                     "while you write."));
  guidance->set_line_wrap(true);
  guidance->set_max_width_chars(1);  // wraps at the panel's width instead of widening it
  guidance->set_justify(Gtk::JUSTIFY_CENTER);
  guidance->get_style_context()->add_class("dim");
  _empty.set_valign(Gtk::ALIGN_CENTER);
  _empty.set_border_width(24);
  _empty.pack_start(*icon, Gtk::PACK_SHRINK);
  _empty.pack_start(*emptyHeading, Gtk::PACK_SHRINK);
  _empty.pack_start(*guidance, Gtk::PACK_SHRINK);
  _noMatch.get_style_context()->add_class("dim");
  _noMatch.set_valign(Gtk::ALIGN_START);
  _noMatch.set_margin_top(24);

  // The names are what shownListState returns; updateListState picks among the three.
  _listBody.add(_listScroller, "entries");
  _listBody.add(_empty, "empty");
  _listBody.add(_noMatch, "no-match");
  _listView.pack_start(_listBody, Gtk::PACK_EXPAND_WIDGET);
}

void StoryNotesPanel::buildForm() {
  _back = makeIconButton("go-previous-symbolic", "Back to Story Notes");
  _back->signal_clicked().connect([this] { showList(); });
  _formTitle.set_xalign(0);
  _formTitle.set_ellipsize(Pango::ELLIPSIZE_END);
  _formTitle.get_style_context()->add_class("section-title");
  _deleteButton = makeIconButton("user-trash-symbolic", "Delete Entry");
  _deleteButton->signal_clicked().connect([this] { confirmDelete().detach(); });
  _formHeader.get_style_context()->add_class("story-notes-form-header");
  _formHeader.pack_start(*_back, Gtk::PACK_SHRINK);
  _formHeader.pack_start(_formTitle, Gtk::PACK_EXPAND_WIDGET);
  _formHeader.pack_start(*_deleteButton, Gtk::PACK_SHRINK);
  _formView.pack_start(_formHeader, Gtk::PACK_SHRINK);
  _formView.pack_start(*Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_HORIZONTAL)), Gtk::PACK_SHRINK);

  // Each choice has nameOf as its id and labelOf as its text; fillForm and onFormEdited go by the
  // id.
  for (auto kind : kKinds)
    _kind.append(std::string(StoryNote::nameOf(kind)), std::string(StoryNote::labelOf(kind)));
  _notesView.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  _notesView.set_accepts_tab(false);  // Tab moves on, as in the other fields
  _notesView.set_left_margin(6);
  _notesView.set_right_margin(6);
  _notesView.set_top_margin(4);
  _notesView.set_bottom_margin(4);
  _notesScroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _notesScroller.set_shadow_type(Gtk::SHADOW_IN);
  _notesScroller.set_size_request(-1, 140);
  _notesScroller.add(_notesView);
  for (auto* entry : {&_name, &_alsoCalled, &_summary}) entry->set_activates_default(false);
  _alsoCalled.set_placeholder_text("Mare, Miss Hale");

  _fields.get_style_context()->add_class("story-notes-form");
  _fields.pack_start(*makeLabelledField("Name", _name, _name), Gtk::PACK_SHRINK);
  _fields.pack_start(*makeLabelledField("Kind", _kind, _kind), Gtk::PACK_SHRINK);
  // The help lines wrap at the panel's width instead of widening it.
  _fields.pack_start(*makeLabelledField("Also called", _alsoCalled, _alsoCalled,
                                        "Other names the prose uses, separated by commas: a nickname, a "
                                        "surname alone, a title.",
                                        1),
                     Gtk::PACK_SHRINK);
  _fields.pack_start(
      *makeLabelledField("Summary", _summary, _summary, "One line: what a suggestion should know.", 1),
      Gtk::PACK_SHRINK);
  _fields.pack_start(*makeLabelledField("Notes", _notesScroller, _notesView), Gtk::PACK_SHRINK);
  _alwaysInclude.get_accessible()->set_name("Always include in suggestions");
  _alwaysInclude.set_tooltip_text(
      "Sent with every suggestion, whether or not the text before the caret names it");
  _fields.pack_start(_alwaysInclude, Gtk::PACK_SHRINK);

  _mentionsHeading.set_xalign(0);
  _mentionsHeading.get_style_context()->add_class("field-label");
  _spinner.get_accessible()->set_name("Finding mentions");
  // Not shown by the constructor's show_all: askMentions shows it while an answer is awaited. The
  // status line and the list below are kept back in the same way until showMentionRows has
  // something for them.
  _spinner.set_no_show_all(true);
  _mentionsHeader.pack_start(_mentionsHeading, Gtk::PACK_SHRINK);
  _mentionsHeader.pack_start(_spinner, Gtk::PACK_SHRINK);
  _mentionsStatus.set_xalign(0);
  _mentionsStatus.set_line_wrap(true);
  _mentionsStatus.set_max_width_chars(1);
  _mentionsStatus.get_style_context()->add_class("dim");
  _mentionsStatus.set_no_show_all(true);
  _mentionList.get_style_context()->add_class("sidebar-list");
  _mentionList.get_style_context()->add_class("story-notes-mentions");
  _mentionList.get_accessible()->set_name("Mentioned in");
  _mentionList.set_selection_mode(Gtk::SELECTION_NONE);
  _mentionList.set_no_show_all(true);
  _mentionList.set_activate_on_single_click(true);
  _mentionList.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
    // This list has neither sort nor filter, so a row's index is also the place of its mention in
    // _mentions.
    const int index = row->get_index();
    if (index < 0 || static_cast<size_t>(index) >= _mentions.size()) return;
    // A copy: the owner may answer with new mentions before it is done with this one.
    const StoryNoteMention mention = _mentions[static_cast<size_t>(index)];
    _openMention.emit(mention);
  });
  auto* mentions = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
  mentions->pack_start(_mentionsHeader, Gtk::PACK_SHRINK);
  mentions->pack_start(_mentionsStatus, Gtk::PACK_SHRINK);
  mentions->pack_start(_mentionList, Gtk::PACK_SHRINK);
  _fields.pack_start(*mentions, Gtk::PACK_SHRINK);

  _formScroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _formScroller.add(_fields);
  // Scrolled down to "Mentioned in", the form keeps the kind it passes under the pointer.
  leaveTheWheelToThePage(_formScroller);
  _formView.pack_start(_formScroller, Gtk::PACK_EXPAND_WIDGET);

  // Saved as typed: every field, every keystroke.
  for (auto* entry : {&_name, &_alsoCalled, &_summary})
    entry->signal_changed().connect([this] { onFormEdited(); });
  _kind.signal_changed().connect([this] { onFormEdited(); });
  _notesView.get_buffer()->signal_changed().connect([this] { onFormEdited(); });
  _alwaysInclude.signal_toggled().connect([this] { onFormEdited(); });
  // Connected on the whole form, so the keys for going back work from any field that does not take
  // them itself.
  _formView.signal_key_press_event().connect(sigc::mem_fun(*this, &StoryNotesPanel::onFormKey));
}

// --- The list ----------------------------------------------------------------------------------

void StoryNotesPanel::setNotes(StoryNotes notes) {
  _notes = std::move(notes);
  // The entry being edited is kept as the panel has it, so a list made before the last keystroke
  // cannot undo that keystroke. If the entry is no longer there, the form closes.
  if (_open) {
    auto found =
        std::find_if(_notes.begin(), _notes.end(), [&](const auto& note) { return note->id == _open->id; });
    if (found == _notes.end())
      showList();
    else
      *found = _open;
  }
  showRows();
}

// _rowIds and _rows run in step, in the order of _notes and not in the sorted order of the list.
StoryNotesPanel::EntryRow* StoryNotesPanel::rowOf(const std::string& id) const {
  auto at = std::find(_rowIds.begin(), _rowIds.end(), id);
  if (at == _rowIds.end()) return nullptr;
  return static_cast<EntryRow*>(_rows[static_cast<size_t>(at - _rowIds.begin())]);
}

void StoryNotesPanel::showRows() {
  std::vector<std::string> ids;
  ids.reserve(_notes.size());
  for (const auto& note : _notes) ids.push_back(note->id);
  bool placed = false;
  // The rows are rebuilt only when entries come, go or change places in _notes. Otherwise each row
  // takes its entry in place, which saves making every row anew at each keystroke in the form.
  if (ids != _rowIds) {
    for (auto* row : _rows) _list.remove(*row);  // managed: removing destroys it
    _rows.clear();
    for (const auto& note : _notes) {
      // With its entry before it joins the list, which sorts, filters and heads it at once.
      auto* row = Gtk::manage(new EntryRow());
      row->setNote(note);
      _rows.push_back(row);
      _list.append(*row);
    }
    _rowIds = std::move(ids);
    placed = true;
  }
  for (size_t i = 0; i < _notes.size(); ++i)
    if (static_cast<EntryRow*>(_rows[i])->setNote(_notes[i])) placed = true;
  // An edit of the summary alone leaves order, filter and headings as they are.
  if (placed) {
    _list.invalidate_sort();
    _list.invalidate_filter();
    _list.invalidate_headers();
  }
  updateListState();
}

void StoryNotesPanel::updateListState() {
  // With no entries the search field goes too, and focusSearch and showList turn to "New Entry"
  // instead.
  _search.set_visible(!_notes.empty());
  Gtk::Widget* shown = &_listScroller;
  if (_notes.empty())
    shown = &_empty;
  else if (shownIds().empty())
    shown = &_noMatch;
  if (_listBody.get_visible_child() != shown) _listBody.set_visible_child(*shown);
}

std::vector<std::string> StoryNotesPanel::shownIds() const {
  std::vector<std::string> ids;
  auto& list = const_cast<Gtk::ListBox&>(_list);
  // Rows come by index in sorted order, filtered ones included, so each is asked whether it
  // matches. The answer does not depend on GTK having filtered the list again yet.
  for (int i = 0; auto* row = list.get_row_at_index(i); ++i) {
    auto* entry = static_cast<EntryRow*>(row);
    if (entry->matches(_query)) ids.push_back(entry->note()->id);
  }
  return ids;
}

// Empty when the id is unknown, or when the row stands under the heading of an earlier row of its
// kind.
std::string StoryNotesPanel::headingAbove(const std::string& id) const {
  auto* row = rowOf(id);
  auto* heading = row ? dynamic_cast<Gtk::Label*>(row->get_header()) : nullptr;
  return heading ? std::string(heading->get_text()) : std::string();
}

std::string StoryNotesPanel::shownView() const {
  return const_cast<Gtk::Stack&>(_views).get_visible_child_name();
}

std::string StoryNotesPanel::shownListState() const {
  return const_cast<Gtk::Stack&>(_listBody).get_visible_child_name();
}

void StoryNotesPanel::focusSearch() {
  if (_search.get_visible()) {
    _search.grab_focus();
    // An existing search is selected whole, so typing replaces it.
    _search.select_region(0, -1);
  } else {
    _newEntry.grab_focus();
  }
}

void StoryNotesPanel::onCreateClicked() {
  // A name searched for and not found is the new entry's name.
  std::string name;
  // A search for "Maren" that finds nothing passes on "Maren"; while some entry is shown, the name
  // stays empty.
  if (shownIds().empty()) name = std::string(trimWhiteSpace(_search.get_text().raw()));
  _create.emit(StoryNote::Kind::kCharacter, name);
}

std::string StoryNotesPanel::nameFromWords(const std::string& words) {
  // Words over a line end or a run of blanks become one name with single spaces.
  std::string collapsed;
  // A blank is only remembered, and written as one space when the next character comes, so none is
  // left at either end: "  Maren   Hale " gives "Maren Hale".
  bool blank = false;
  for (const gunichar c : Glib::ustring(words)) {
    if (isWhiteSpace(c)) {
      blank = true;
      continue;
    }
    if (blank && !collapsed.empty()) collapsed += ' ';
    blank = false;
    collapsed += Glib::ustring(1, c).raw();
  }
  // Stripped before looking for the possessive, which may be followed by a comma or a quote:
  // "Maren's," becomes "Maren's" and then "Maren".
  Glib::ustring name = stripAround(collapsed);
  // "Maren's" names Maren.
  for (const char* possessive : {"'s", "\u2019s", "'S", "\u2019S"}) {
    const Glib::ustring ending(possessive);
    // Strictly longer, so that something is left once the ending is cut.
    if (name.size() > ending.size() && name.substr(name.size() - ending.size()) == ending) {
      name = stripAround(name.substr(0, name.size() - ending.size()));
      break;
    }
  }
  return name.raw();
}

// Opens the first entry that already goes by these words, as its name or another name, and asks
// for a new one only if there is none. Whole names are compared, so "Maren" does not match "Maren
// Hale". Words that hold no name ask for an entry with an empty one.
void StoryNotesPanel::newEntryNamed(const std::string& words) {
  const std::string name = nameFromWords(words);
  if (!name.empty()) {
    const Glib::ustring wanted = folded(name);
    for (const auto& note : _notes) {
      bool named = folded(note->name) == wanted;
      for (const auto& other : note->alsoCalled) named = named || folded(other) == wanted;
      if (named) {
        openEntry(note->id);
        return;
      }
    }
  }
  _create.emit(StoryNote::Kind::kCharacter, name);
}

// --- One entry's form ----------------------------------------------------------------------------

bool StoryNotesPanel::openEntry(const std::string& id, bool editName) {
  auto found = std::find_if(_notes.begin(), _notes.end(), [&](const auto& note) { return note->id == id; });
  if (found == _notes.end()) return false;
  auto* window = parentWindow();
  Gtk::Widget* focus = window ? window->get_focus() : nullptr;
  // This and the comparison below have to be read before _open and the view change.
  const bool hadFocus = focus && focus->is_ancestor(*this);
  const bool other = !_open || _open->id != id;
  _open = *found;
  fillForm();
  if (other) {
    _mentionsAgain.reset();
    _mentions.clear();
    // The last entry's mentions go at once. With none left this may put up "Not mentioned in the
    // novel yet", which askMentions hides again before anything is drawn.
    showMentionRows();
    askMentions();
    _formScroller.get_vadjustment()->set_value(0);
  }
  if (_views.get_visible_child() != &_formView)
    _views.set_visible_child("entry", Gtk::STACK_TRANSITION_TYPE_SLIDE_LEFT);
  if (editName) {
    _name.grab_focus();
    _name.select_region(0, -1);
  } else if (hadFocus) {
    // Keeps the keyboard inside the panel when the row or search field it came from slides out of
    // sight.
    _back->grab_focus();
  }
  return true;
}

void StoryNotesPanel::showList() {
  // Kept for the end, when the keyboard goes back to the row of the entry just left, provided the
  // filter still shows it.
  const std::string left = _open ? _open->id : "";
  auto* window = parentWindow();
  Gtk::Widget* focus = window ? window->get_focus() : nullptr;
  const bool hadFocus = focus && focus->is_ancestor(_views);
  _open = nullptr;
  // Nothing is waited for any longer: a delayed question is dropped, and showMentions turns away
  // an answer that comes late.
  _mentionsAgain.reset();
  _mentionsOf.clear();
  _findingMentions = false;
  _spinner.stop();
  // Out of the form first, or the stack would hand the keyboard back to a field it hides.
  if (hadFocus) {
    if (_search.get_visible())
      _search.grab_focus();
    else
      _newEntry.grab_focus();
  }
  if (_views.get_visible_child() != &_listView)
    _views.set_visible_child("list", Gtk::STACK_TRANSITION_TYPE_SLIDE_RIGHT);
  if (auto* row = rowOf(left); row && hadFocus && row->get_child_visible()) row->grab_focus();
}

void StoryNotesPanel::fillForm() {
  // Setting the fields emits the same signals as typing; onFormEdited returns at once while this
  // is set, so a half-filled form is not taken for an edit.
  _filling = true;
  _name.set_text(_open->name);
  _kind.set_active_id(std::string(StoryNote::nameOf(_open->kind)));
  _alsoCalled.set_text(alsoCalledText(_open->alsoCalled));
  _summary.set_text(_open->summary);
  // Setting the same text again would move the caret.
  if (_notesView.get_buffer()->get_text().raw() != _open->notes)
    _notesView.get_buffer()->set_text(_open->notes);
  _alwaysInclude.set_active(_open->alwaysInclude);
  _filling = false;
  updateFormTitle();
}

void StoryNotesPanel::updateFormTitle() {
  if (!_open) return;
  setText(_formTitle, shownName(*_open));
}

void StoryNotesPanel::onFormEdited() {
  if (_filling || !_open) return;
  // Edits a copy, which then takes the place of the old entry. The row still holds the old one
  // unchanged, which setNote needs in order to tell what is new.
  auto edited = std::make_shared<StoryNote>(*_open);
  edited->name = _name.get_text();
  edited->alsoCalled = alsoCalledFrom(_alsoCalled.get_text());
  edited->summary = oneLine(_summary.get_text());
  edited->notes = _notesView.get_buffer()->get_text();
  edited->alwaysInclude = _alwaysInclude.get_active();
  // If no kind matches the chosen id, the copy keeps the kind it had.
  for (auto kind : kKinds)
    if (_kind.get_active_id().raw() == StoryNote::nameOf(kind)) edited->kind = kind;
  if (*edited == *_open) return;  // a blank after a comma: the names are the same
  const bool renamed = edited->name != _open->name || edited->alsoCalled != _open->alsoCalled;
  _open = edited;
  for (auto& note : _notes)
    if (note->id == edited->id) note = edited;
  showRows();
  updateFormTitle();
  // Other names, other mentions; asked once the names rest.
  if (renamed) _mentionsAgain = std::make_unique<Timer>(kMentionsDelay, [this] { askMentions(); });
  // Emitted last, once _open, _notes, the rows and the title agree, because a handler may call
  // back into the panel.
  _changed.emit(edited);
}

bool StoryNotesPanel::onFormKey(GdkEventKey* event) {
  // Leaves out locks such as Caps Lock, so they do not keep the keys from matching.
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const bool back = (event->keyval == GDK_KEY_Escape && modifiers == 0) ||
                    (event->keyval == GDK_KEY_Left && modifiers == GDK_MOD1_MASK) ||
                    event->keyval == GDK_KEY_Back;
  if (!back) return false;
  showList();
  return true;
}

Task<void> StoryNotesPanel::confirmDelete() {
  // The panel may be destroyed or another entry opened while the question stands, so the coroutine
  // keeps its own hold on the entry and a weak one on the panel.
  std::weak_ptr<bool> alive = _alive;
  auto note = _open;
  if (!note) co_return;
  const ConfirmDialogOptions options(
      "Delete Entry",
      "Delete \u201c" + shownName(*note) + "\u201d from the story notes? This cannot be undone.", "Delete");
  const bool confirmed = co_await Dialogs::confirm(parentWindow(), options);
  // No member may be touched after the wait until alive has been checked.
  if (!confirmed || alive.expired()) co_return;
  std::erase_if(_notes, [&](const auto& kept) { return kept->id == note->id; });
  // By now the form may show another entry, which stays open.
  if (_open && _open->id == note->id) showList();
  showRows();
  _delete.emit(note->id);
}

// --- Mentions ------------------------------------------------------------------------------------

void StoryNotesPanel::askMentions() {
  _mentionsAgain.reset();
  if (!_open) return;
  // Remembers which entry the question was for, so that showMentions can check the answer against
  // it. Mentions already listed for this entry stay until the answer comes.
  _mentionsOf = _open->id;
  _findingMentions = true;
  _spinner.show();
  _spinner.start();
  _mentionsStatus.hide();
  _mentionsWanted.emit(_mentionsOf);
}

void StoryNotesPanel::refreshMentions() {
  if (_open) askMentions();
}

void StoryNotesPanel::showMentions(const std::string& noteId, std::vector<StoryNoteMention> mentions) {
  // An answer for an entry no longer open is dropped; taking it would list one entry's pages under
  // another.
  if (!_open || noteId != _open->id || noteId != _mentionsOf) return;
  _mentions = std::move(mentions);
  _findingMentions = false;
  _spinner.stop();
  _spinner.hide();
  showMentionRows();
}

void StoryNotesPanel::showMentionRows() {
  for (auto* row : _mentionList.get_children()) _mentionList.remove(*row);  // managed: removing destroys it
  for (const auto& mention : _mentions) _mentionList.append(*Gtk::manage(new MentionRow(mention)));
  _mentionList.set_visible(!_mentions.empty());
  // Nothing is said while a search runs or when there are rows; the message is for an empty list
  // with no search running.
  setText(_mentionsStatus, _findingMentions || !_mentions.empty() ? "" : "Not mentioned in the novel yet");
  _mentionsStatus.set_visible(!_mentionsStatus.get_text().empty());
}

// --- Also called -----------------------------------------------------------------------------

std::string StoryNotesPanel::alsoCalledText(const std::vector<std::string>& names) {
  // The form alsoCalledFrom takes apart again: the names "Mare" and "Miss Hale" give "Mare, Miss
  // Hale".
  std::string text;
  for (const auto& name : names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

std::vector<std::string> StoryNotesPanel::alsoCalledFrom(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  // The comparison includes the end of the text, where a final comma leaves one empty piece. Blank
  // pieces are skipped, so "Mare, , Miss Hale" gives two names and empty text gives none; repeated
  // names are kept.
  while (start <= text.size()) {
    size_t end = text.find_first_of(",\n", start);
    if (end == std::string::npos) end = text.size();
    auto name = trimWhiteSpace(std::string_view(text).substr(start, end - start));
    if (!name.empty()) names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

Gtk::Window* StoryNotesPanel::parentWindow() {
  // Outside a window get_toplevel gives a widget that is not a Gtk::Window, and the cast then
  // yields null, which openEntry and showList allow for.
  return dynamic_cast<Gtk::Window*>(get_toplevel());
}

}  // namespace plotloom
