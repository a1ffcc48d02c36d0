// SnapshotsPanel: a page's snapshots beside the page; one is compared with the current text and
// can be restored.
#include "widgets/snapshots_panel.hpp"

#include "core/text.hpp"
#include "widgets/app_bar.hpp"
#include "widgets/quiet_updates.hpp"

#include <glib.h>
#include <gtkmm/listboxrow.h>
#include <gtkmm/separator.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <ctime>

namespace plotloom {

namespace {

// Translucent, so they read on the light and the dark page alike.
constexpr const char* kAddedColour = "rgba(63,185,80,0.4)";
constexpr const char* kRemovedColour = "rgba(218,54,51,0.4)";

// The division rounds towards zero, so a moment before 1970 with a fraction of a second needs one
// second less to round down: -1 microsecond gives 0 - 1 = -1, which is 23:59:59 UTC and not
// midnight.
std::tm localTimeOf(const DateTime& when) {
  int64_t micros = when.microsecondsSinceEpoch();
  std::time_t seconds = static_cast<std::time_t>(micros / 1000000 - (micros % 1000000 < 0 ? 1 : 0));
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

// One snapshot: its title, and when it was taken with its word count.
class SnapshotRow : public Gtk::ListBoxRow {
 public:
  // Both labels ellipsize because the list cannot scroll sideways: a long snapshot name is cut
  // short instead of asking for more width than the panel has.
  SnapshotRow() {
    get_style_context()->add_class("snapshot-row");
    _title.set_xalign(0);
    _title.set_ellipsize(Pango::ELLIPSIZE_END);
    _title.get_style_context()->add_class("page-title");
    _details.set_xalign(0);
    _details.set_ellipsize(Pango::ELLIPSIZE_END);
    _details.get_style_context()->add_class("row-words");
    _texts.pack_start(_title, Gtk::PACK_SHRINK);
    _texts.pack_start(_details, Gtk::PACK_SHRINK);
    _texts.set_border_width(8);
    _texts.set_margin_start(8);
    add(_texts);
    show_all();
  }

  // Refills a row in place, so one row can stand for a snapshot whose name or word count changed.
  // `now` comes from the caller, so the rows of one pass agree on which day is today.
  void setSnapshot(const Snapshot& snapshot, const DateTime& now) {
    std::string title = SnapshotsPanel::titleOf(snapshot);
    std::string details =
        SnapshotsPanel::timeText(snapshot.takenAt, now) + " \u00b7 " + wordCountText(snapshot.wordCount);
    setText(_title, title);
    setText(_details, details);
    setAccessible(*this, title, details);
  }

 private:
  Gtk::Box _texts{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label _title;
  Gtk::Label _details;
};

}  // namespace

// Builds the widgets once; what they show arrives later through update. Until then the callbacks
// in `_inputs` are empty, which is why each handler tests its callback before calling it.
SnapshotsPanel::SnapshotsPanel() : FixedWidthBox(kWidth) {
  get_style_context()->add_class("tool-panel");
  get_style_context()->add_class("snapshots-panel");
  get_accessible()->set_name("Snapshots");

  _heading.set_xalign(0);
  _heading.get_style_context()->add_class("tool-panel-title");
  auto* close = makeIconButton("window-close-symbolic", "Close Snapshots");
  // Calls a copy of the callback: the owner may answer by calling update, which replaces `_inputs`
  // and would destroy the function while it is still running.
  close->signal_clicked().connect([this] {
    if (auto callback = _inputs.onClose) callback();
  });
  _header.get_style_context()->add_class("tool-panel-header");
  _header.pack_start(_heading, Gtk::PACK_EXPAND_WIDGET);
  _header.pack_start(*close, Gtk::PACK_SHRINK);
  pack_start(_header, Gtk::PACK_SHRINK);

  // The page they belong to, and the button that takes one, asking for an optional name.
  _pageTitle.set_xalign(0);
  _pageTitle.set_ellipsize(Pango::ELLIPSIZE_END);
  _pageTitle.get_style_context()->add_class("dim");
  _take.set_label("Take Snapshot");
  _take.set_image_from_icon_name("camera-photo-symbolic", Gtk::ICON_SIZE_BUTTON);
  _take.set_always_show_image(true);
  _take.get_style_context()->add_class("suggested-action");
  _take.get_accessible()->set_name("Take Snapshot");
  _take.set_tooltip_text("Keep the page's text as it is now");
  // The entry outlives each opening of the popover, so a name typed earlier is cleared before it
  // shows again.
  _take.signal_clicked().connect([this] {
    _name.set_text("");
    _namePopover.popup();
    _name.grab_focus();
  });
  _top.set_border_width(12);
  _top.pack_start(_pageTitle, Gtk::PACK_SHRINK);
  _top.pack_start(_take, Gtk::PACK_SHRINK);
  pack_start(_top, Gtk::PACK_SHRINK);

  _nameLabel.set_xalign(0);
  _nameLabel.get_style_context()->add_class("field-label");
  _nameLabel.set_mnemonic_widget(_name);
  _name.set_placeholder_text("Optional");
  _name.get_accessible()->set_name("Snapshot Name");
  // Taking a snapshot changes nothing, so Enter may confirm it.
  _name.signal_activate().connect([this] { _confirmTake(); });
  _confirmTakeButton.get_style_context()->add_class("suggested-action");
  _confirmTakeButton.signal_clicked().connect([this] { _confirmTake(); });
  _nameBox.set_border_width(12);
  _nameBox.pack_start(_nameLabel, Gtk::PACK_SHRINK);
  _nameBox.pack_start(_name, Gtk::PACK_SHRINK);
  _nameBox.pack_start(_confirmTakeButton, Gtk::PACK_SHRINK);
  // The popover is not among the panel's packed children, so the show_all at the end of the
  // constructor does not reach what is inside it.
  _nameBox.show_all();
  _namePopover.add(_nameBox);
  _namePopover.set_relative_to(_take);
  _namePopover.set_position(Gtk::POS_BOTTOM);
  pack_start(*Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_HORIZONTAL)), Gtk::PACK_SHRINK);

  _empty.get_style_context()->add_class("dim");
  _empty.set_halign(Gtk::ALIGN_CENTER);
  _empty.set_valign(Gtk::ALIGN_CENTER);
  _list.get_style_context()->add_class("sidebar-list");
  _list.get_style_context()->add_class("snapshot-list");
  _list.get_accessible()->set_name("Snapshot List");
  // Rows are pressed and not selected: activation still works without a selection, and returning
  // from a comparison leaves no row highlighted.
  _list.set_selection_mode(Gtk::SELECTION_NONE);
  _list.set_activate_on_single_click(true);
  // A row's place in the list is its snapshot's place in `_inputs.snapshots`, which _showRows
  // keeps in step. The check covers a row that is no longer in the list, whose index is -1.
  _list.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
    int index = row->get_index();
    if (index < 0 || static_cast<size_t>(index) >= _inputs.snapshots.size()) return;
    choose(_inputs.snapshots[index]);
  });
  _listScroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _listScroller.add(_list);

  // The comparison: which snapshot, what changed since, and the text with the changes marked.
  _back = makeIconButton("go-previous-symbolic", "Back to Snapshots");
  _back->signal_clicked().connect([this] { choose(nullptr); });
  _chosenTitle.set_xalign(0);
  _chosenTitle.set_ellipsize(Pango::ELLIPSIZE_END);
  _chosenTitle.get_style_context()->add_class("section-title");
  _chosenTime.set_xalign(0);
  _chosenTime.get_style_context()->add_class("row-words");
  _comparisonTitles.pack_start(_chosenTitle, Gtk::PACK_SHRINK);
  _comparisonTitles.pack_start(_chosenTime, Gtk::PACK_SHRINK);
  _comparisonTitles.set_valign(Gtk::ALIGN_CENTER);
  _comparisonHeader.pack_start(*_back, Gtk::PACK_SHRINK);
  _comparisonHeader.pack_start(_comparisonTitles, Gtk::PACK_EXPAND_WIDGET);
  _summary.set_xalign(0);
  _summary.set_line_wrap(true);
  _summary.set_max_width_chars(1);  // wraps at the panel's width instead of widening it
  _summary.set_tooltip_text("Changes from this snapshot to the page as it is now");
  _summary.get_accessible()->set_name("Summary");

  _differences.set_editable(false);
  _differences.set_cursor_visible(false);
  // The view cannot scroll sideways, so a word longer than a line has to break inside itself as
  // well.
  _differences.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  _differences.set_left_margin(8);
  _differences.set_right_margin(8);
  _differences.set_top_margin(8);
  _differences.set_bottom_margin(8);
  _differences.get_style_context()->add_class("differences");
  _differences.get_accessible()->set_name("Differences");
  // The tags live in this buffer's tag table and _showDifferences finds them by name. The names
  // must match there, and the view must keep this buffer.
  auto added = _differences.get_buffer()->create_tag("diff-added");
  added->property_background_rgba() = Gdk::RGBA(kAddedColour);
  auto removed = _differences.get_buffer()->create_tag("diff-removed");
  removed->property_background_rgba() = Gdk::RGBA(kRemovedColour);
  removed->property_strikethrough() = true;
  _differencesScroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _differencesScroller.set_shadow_type(Gtk::SHADOW_IN);
  _differencesScroller.add(_differences);

  _restore.get_style_context()->add_class("suggested-action");
  _restore.get_accessible()->set_name("Restore");
  _restore.set_tooltip_text(
      "Put this snapshot's text back in the page; the page as it is now is kept as a snapshot");
  _restore.signal_clicked().connect([this] {
    // A copy: the callback may call update, which may replace it.
    auto snapshot = _chosen;
    if (auto callback = _inputs.onRestore; callback && snapshot) callback(snapshot);
  });
  _comparison.set_border_width(12);
  _comparison.pack_start(_comparisonHeader, Gtk::PACK_SHRINK);
  _comparison.pack_start(_summary, Gtk::PACK_SHRINK);
  _comparison.pack_start(_differencesScroller, Gtk::PACK_EXPAND_WIDGET);
  _comparison.pack_start(_restore, Gtk::PACK_SHRINK);

  _body.add(_empty, "empty");
  _body.add(_listScroller, "list");
  _body.add(_comparison, "comparison");
  pack_start(_body, Gtk::PACK_EXPAND_WIDGET);
  show_all();
  // A stack switches only to a child that is itself visible, so this has to follow show_all.
  _body.set_visible_child(_empty);
}

SnapshotsPanel::~SnapshotsPanel() = default;

// The rows come first because _showBody may give the keyboard to one of them, looking it up in
// `_rowIds`. The chosen snapshot is then matched by id, not by pointer, since the owner may hand
// over new objects for the same snapshots.
void SnapshotsPanel::update(SnapshotsPanelInputs inputs) {
  _inputs = std::move(inputs);
  setText(_pageTitle, _inputs.pageTitle);
  _showRows();
  // The chosen snapshot in its newest form; when it is gone, back to the list.
  std::string left;
  if (_chosen) {
    auto found = std::find_if(_inputs.snapshots.begin(), _inputs.snapshots.end(),
                              [&](const auto& snapshot) { return snapshot->id == _chosen->id; });
    // The id is noted before `_chosen` is cleared on the next line. The row of a vanished snapshot
    // is gone too, so _showBody will not find this id and falls back to the first row.
    if (found == _inputs.snapshots.end()) left = _chosen->id;
    _chosen = found == _inputs.snapshots.end() ? nullptr : *found;
  }
  _showBody(left);
}

// The snapshot is not looked up in the list here; the next update drops it if its id is not among
// the snapshots given then.
void SnapshotsPanel::choose(std::shared_ptr<Snapshot> snapshot) {
  // Only a step back to the list leaves a row to return to, so `left` stays empty when a snapshot
  // is being opened or when none was chosen.
  std::string left = _chosen && !snapshot ? _chosen->id : "";
  _chosen = std::move(snapshot);
  _showBody(left);
}

void SnapshotsPanel::_showRows() {
  std::vector<std::string> ids;
  for (const auto& snapshot : _inputs.snapshots) ids.push_back(snapshot->id);
  // Ids are compared in order, so an added, removed or moved snapshot rebuilds the list, while a
  // renamed one keeps its row and with it the keyboard focus and the scroll position.
  if (ids != _rowIds) {
    for (auto* row : _list.get_children()) _list.remove(*row);  // managed: removing destroys it
    for (size_t i = 0; i < ids.size(); ++i) _list.append(*Gtk::manage(new SnapshotRow()));
    _rowIds = std::move(ids);
  }
  // Texts are set again even when the rows stay, because they age: "Today, 14:02" has to become
  // "Yesterday, 14:02" after midnight. There is one row for each snapshot at this point, so each
  // index below finds its row.
  const DateTime now = DateTime::now();
  for (size_t i = 0; i < _inputs.snapshots.size(); ++i)
    static_cast<SnapshotRow*>(_list.get_row_at_index(static_cast<int>(i)))
        ->setSnapshot(*_inputs.snapshots[i], now);
}

void SnapshotsPanel::_showBody(const std::string& left) {
  Gtk::Widget* shown = &_listScroller;
  // The comparison is brought up to date before the early return below, so new text or another
  // snapshot reaches it even when it is already the part shown.
  if (_chosen) {
    _compare();
    shown = &_comparison;
  } else if (_inputs.snapshots.empty()) {
    shown = &_empty;
  }
  if (_body.get_visible_child() == shown) return;
  // The keyboard goes along to the part shown: to Back, or from there to the row just left. It
  // is moved out first, or the stack would hand it back to the row that last had it, which a
  // rebuilt list no longer holds.
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  Gtk::Widget* focus = window ? window->get_focus() : nullptr;
  // The focus is moved only if it was inside the stack; a writer typing in the page keeps the
  // keyboard there when an update switches the part shown.
  const bool hadFocus = focus && focus->is_ancestor(_body);
  if (hadFocus) _take.grab_focus();
  _body.set_visible_child(*shown);
  if (!hadFocus) return;
  if (shown == &_comparison) {
    _back->grab_focus();
  } else if (shown == &_listScroller) {
    // With rows c, b, a and `left` b the index is 1. An id that is empty or gone gives row 0,
    // which exists because the list is shown only when there are snapshots. When the empty label
    // is shown instead, the focus stays on the Take Snapshot button.
    auto row = std::find(_rowIds.begin(), _rowIds.end(), left);
    _list.get_row_at_index(row == _rowIds.end() ? 0 : static_cast<int>(row - _rowIds.begin()))->grab_focus();
  }
}

void SnapshotsPanel::_compare() {
  setText(_chosenTitle, titleOf(*_chosen));
  setText(_chosenTime, timeText(_chosen->takenAt, DateTime::now()));
  // Another snapshot is compared at once, since the view still holds the previous one's
  // differences and must not show them under the new title.
  if (_comparedId != _chosen->id) {
    _showDifferences();
  } else if (_comparedText == _inputs.currentText) {
    // The text is back to what the view already shows, for example after a letter typed and
    // deleted again, so a comparison still waiting is dropped.
    _recompare.reset();
  } else {
    // While the writer types, the comparison waits for a pause: a long page costs a few
    // milliseconds to compare and more to show.
    _recompare = std::make_unique<Timer>(kRecompareDelay, [this] { _showDifferences(); });
  }
}

void SnapshotsPanel::_showDifferences() {
  _recompare.reset();
  if (!_chosen) return;  // left before the text came to rest
  // Records what the view is about to show; _compare measures later updates against these two
  // values to tell whether there is anything to do.
  _comparedId = _chosen->id;
  _comparedText = _inputs.currentText;
  // The order matters: the snapshot is the old side and the current text the new one, so "added"
  // means written since the snapshot. Swapped, the colours and the summary would be reversed.
  auto spans = WordDiff::compare(_chosen->content, _inputs.currentText);
  setText(_summary, summaryOf(spans));
  auto buffer = _differences.get_buffer();
  buffer->set_text("");
  for (const auto& span : spans) {
    if (span.kind == DiffSpan::Kind::kSame)
      buffer->insert(buffer->end(), span.text);
    else
      buffer->insert_with_tag(buffer->end(), span.text,
                              span.kind == DiffSpan::Kind::kAdded ? "diff-added" : "diff-removed");
  }
  // Inserting at the end pushed the cursor along to the end of the text. It goes back to the start
  // so that the scroll to it shows the beginning of the comparison.
  buffer->place_cursor(buffer->begin());
  _differences.scroll_to(buffer->get_insert());
}

// Reached from Enter in the entry and from the button alike. A name of nothing but spaces is
// passed on as "", the same as no name.
void SnapshotsPanel::_confirmTake() {
  std::string name(trimWhiteSpace(_name.get_text().raw()));
  _namePopover.popdown();
  if (auto callback = _inputs.onTake) callback(name);
}

std::string SnapshotsPanel::titleOf(const Snapshot& snapshot) {
  if (!snapshot.name.empty()) return snapshot.name;
  // No default case, so a compiler that checks enum switches can point out a reason added later. A
  // manual snapshot leaves the switch for the plain title below.
  switch (snapshot.reason) {
    case Snapshot::Reason::kBeforeReplaceAll: return "Before Replace All";
    case Snapshot::Reason::kBeforeRestore: return "Before Restore";
    case Snapshot::Reason::kPageDeleted: return "Page Deleted";
    case Snapshot::Reason::kChapterDeleted: return "Chapter Deleted";
    case Snapshot::Reason::kManual: break;
  }
  return "Snapshot";
}

std::string SnapshotsPanel::timeText(const DateTime& when, const DateTime& now) {
  static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
  const std::tm at = localTimeOf(when);
  const std::tm today = localTimeOf(now);
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02d:%02d", at.tm_hour, at.tm_min);
  // Yesterday is found by calendar arithmetic and not by taking off 24 hours, which goes wrong
  // when the clocks change. It also crosses months and years: 1 January 2027 less one day is 31
  // December 2026. The struct tm counts months from 0 and years from 1900, hence the + 1 and +
  // 1900.
  GDate* day = g_date_new_dmy(static_cast<GDateDay>(today.tm_mday), static_cast<GDateMonth>(today.tm_mon + 1),
                              static_cast<GDateYear>(today.tm_year + 1900));
  g_date_subtract_days(day, 1);
  const bool yesterday = g_date_get_day(day) == at.tm_mday && g_date_get_month(day) == at.tm_mon + 1 &&
                         g_date_get_year(day) == at.tm_year + 1900;
  g_date_free(day);
  // The day of the year alone would match the same day in another year, so the year is compared
  // too. A time later today also reads "Today"; one from tomorrow on gets its full date.
  if (at.tm_year == today.tm_year && at.tm_yday == today.tm_yday) return std::string("Today, ") + clock;
  if (yesterday) return std::string("Yesterday, ") + clock;
  return std::to_string(at.tm_mday) + " " + kMonths[at.tm_mon] + " " + std::to_string(at.tm_year + 1900) +
         ", " + clock;
}

std::string SnapshotsPanel::summaryOf(const std::vector<DiffSpan>& spans) {
  // Asked before the counts, because both can be 0 although the texts differ, and that case has
  // its own wording in the last line. 12 added and 3 removed give "12 words added, 3 removed".
  bool changed = std::any_of(spans.begin(), spans.end(),
                             [](const auto& span) { return span.kind != DiffSpan::Kind::kSame; });
  if (!changed) return "Same as the current text";
  auto counts = WordDiff::countWords(spans);
  if (counts.added > 0 && counts.removed > 0)
    return countedText(counts.added, "word", "words") + " added, " + std::to_string(counts.removed) + " removed";
  if (counts.added > 0) return countedText(counts.added, "word", "words") + " added";
  if (counts.removed > 0) return countedText(counts.removed, "word", "words") + " removed";
  return "Only spacing or punctuation changed";
}

}  // namespace plotloom
