// UndoManager: undo and redo of a text buffer's text and formatting, built on the buffer's signals.
#include "editing/undo_manager.hpp"

#include <algorithm>
#include <optional>

namespace plotloom {

namespace {

struct Range {
  int start;
  int end;
};

bool isLineBreak(gunichar c) {
  return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

// Whether `next`, typed right after `before`, belongs to the same undo step. A step is a word with
// the spaces typed after it: a step ends before the first character that is not whitespace after
// whitespace, and a line break is a step of its own. "Hello world\n" typed character by character
// undoes as "\n", then "world", then "Hello ". Erasing follows the same rule on the erased text.
bool continuesWord(gunichar before, gunichar next) {
  if (isLineBreak(before) || isLineBreak(next)) return false;
  return !(g_unichar_isspace(before) && !g_unichar_isspace(next));
}

// Where the caret goes once a step has been undone or redone.
struct Placement {
  std::optional<int> caret;        // set by text changes, the last one wins
  std::optional<Range> selection;  // set by formatting changes, used when no text changed

  void apply(Gtk::TextBuffer& buffer) const {
    if (caret)
      buffer.place_cursor(buffer.get_iter_at_offset(*caret));
    else if (selection)
      buffer.select_range(buffer.get_iter_at_offset(selection->end),
                          buffer.get_iter_at_offset(selection->start));
  }

  void select(int start, int end) {
    if (!selection) selection = Range{start, end};
    selection->start = std::min(selection->start, start);
    selection->end = std::max(selection->end, end);
  }
};

using Followed = std::vector<Glib::RefPtr<Gtk::TextMark>>;
// Followed marks and their offsets, taken where text is about to go.
using MarkPlaces = std::vector<std::pair<Glib::RefPtr<Gtk::TextMark>, int>>;

// The followed marks in [start, end], edges included: a mark at an edge may be moved by the text
// coming back (by its gravity) as much as one inside.
MarkPlaces marksWithin(const Followed& followed, const Gtk::TextIter& start,
                       const Gtk::TextIter& end) {
  MarkPlaces places;
  for (const auto& mark : followed) {
    const auto at = mark->get_iter();
    if (at.compare(start) >= 0 && at.compare(end) <= 0) places.emplace_back(mark, at.get_offset());
  }
  return places;
}

void putBack(Gtk::TextBuffer& buffer, const MarkPlaces& places) {
  for (const auto& [mark, offset] : places)
    if (!mark->get_deleted()) buffer.move_mark(mark, buffer.get_iter_at_offset(offset));
}

}  // namespace

class UndoManager::Action {
 public:
  virtual ~Action() = default;
  virtual void undo(Gtk::TextBuffer& buffer, Placement& placement) = 0;
  virtual void redo(Gtk::TextBuffer& buffer, Placement& placement) = 0;
};

struct UndoManager::Step {
  std::vector<std::unique_ptr<Action>> actions;
};

namespace {

class InsertAction : public UndoManager::Action {
 public:
  InsertAction(int offset, Glib::ustring text, const Followed& followed)
      : offset(offset),
        length(int(text.length())),
        typed(length == 1),
        last(text.empty() ? 0 : text[text.length() - 1]),
        text(std::move(text)),
        _followed(followed) {}

  void undo(Gtk::TextBuffer& buffer, Placement& placement) override {
    const auto start = buffer.get_iter_at_offset(offset), end = buffer.get_iter_at_offset(offset + length);
    _marks = marksWithin(_followed, start, end);
    buffer.erase(buffer.get_iter_at_offset(offset), buffer.get_iter_at_offset(offset + length));
    placement.caret = offset;
  }
  void redo(Gtk::TextBuffer& buffer, Placement& placement) override {
    buffer.insert(buffer.get_iter_at_offset(offset), text);
    putBack(buffer, std::exchange(_marks, {}));
    placement.caret = offset + length;
  }

  int offset;
  int length;
  bool typed;  // made of single typed characters only, so more may join
  gunichar last;
  Glib::ustring text;

 private:
  const Followed& _followed;
  MarkPlaces _marks;  // where the followed marks in the text were when it was taken back
};

// A picture or a child anchor: one character of the buffer that is not text.
class InsertEmbedAction : public UndoManager::Action {
 public:
  InsertEmbedAction(int offset, Glib::RefPtr<Gdk::Pixbuf> pixbuf)
      : _offset(offset), _pixbuf(std::move(pixbuf)) {}

  void undo(Gtk::TextBuffer& buffer, Placement& placement) override {
    buffer.erase(buffer.get_iter_at_offset(_offset), buffer.get_iter_at_offset(_offset + 1));
    placement.caret = _offset;
  }
  void redo(Gtk::TextBuffer& buffer, Placement& placement) override {
    // An anchor's widgets belong to the views; a new, empty anchor keeps the offsets right.
    if (_pixbuf)
      buffer.insert_pixbuf(buffer.get_iter_at_offset(_offset), _pixbuf);
    else
      buffer.create_child_anchor(buffer.get_iter_at_offset(_offset));
    placement.caret = _offset + 1;
  }

 private:
  int _offset;
  Glib::RefPtr<Gdk::Pixbuf> _pixbuf;
};

// Copies [start, end) of another buffer sharing the tag table to `at` in `into`, tags included.
void copyRange(Gtk::TextBuffer& into, int at, const Gtk::TextIter& start, const Gtk::TextIter& end) {
  const int length = end.get_offset() - start.get_offset();
  const int before = into.get_char_count();
  into.insert(into.get_iter_at_offset(at), start, end);
  const int copied = into.get_char_count() - before;
  if (copied == length) return;
  // GTK's copy skips child anchors: copy again with an empty anchor in the place of each, so that
  // the offsets the history counts stay right.
  into.erase(into.get_iter_at_offset(at), into.get_iter_at_offset(at + copied));
  auto from = start;
  for (auto scan = start; scan < end; scan.forward_char()) {
    if (!scan.get_child_anchor()) continue;
    into.insert(into.get_iter_at_offset(at), from, scan);
    at += scan.get_offset() - from.get_offset();
    into.create_child_anchor(into.get_iter_at_offset(at++));
    from = scan;
    from.forward_char();
  }
  into.insert(into.get_iter_at_offset(at), from, end);
}

class EraseAction : public UndoManager::Action {
 public:
  EraseAction(int offset, Glib::RefPtr<Gtk::TextBuffer> store, Range piece, gunichar first, gunichar last,
              bool caretAtStart, MarkPlaces marks)
      : offset(offset),
        length(piece.end - piece.start),
        typed(length == 1),
        first(first),
        last(last),
        pieces{piece},
        marks(std::move(marks)),
        _store(std::move(store)),
        _caretAtStart(caretAtStart) {}

  void undo(Gtk::TextBuffer& buffer, Placement& placement) override {
    int at = offset;
    for (const auto& piece : pieces) {
      copyRange(buffer, at, _store->get_iter_at_offset(piece.start), _store->get_iter_at_offset(piece.end));
      at += piece.end - piece.start;
    }
    putBack(buffer, marks);
    placement.caret = _caretAtStart ? offset : offset + length;
  }
  void redo(Gtk::TextBuffer& buffer, Placement& placement) override {
    buffer.erase(buffer.get_iter_at_offset(offset), buffer.get_iter_at_offset(offset + length));
    placement.caret = offset;
  }

  int offset;
  int length;
  bool typed;      // made of single erased characters only, so more may join
  gunichar first;  // the first and last characters erased, for the word rule
  gunichar last;
  std::vector<Range> pieces;  // in text order, in the store
  // The followed marks in or at the edges of the text, at their offsets before any of it went.
  MarkPlaces marks;

  // Marks met by an erase that joins this one, `shift` characters of this one's text before
  // them; those already here keep their first place.
  void addMarks(const MarkPlaces& more, int shift) {
    for (const auto& [mark, at] : more)
      if (std::none_of(marks.begin(), marks.end(), [&](const auto& kept) { return kept.first == mark; }))
        marks.emplace_back(mark, at + shift);
  }

 private:
  Glib::RefPtr<Gtk::TextBuffer> _store;
  bool _caretAtStart;  // the caret was before the erased text (Delete rather than Backspace)
};

class TagAction : public UndoManager::Action {
 public:
  TagAction(Glib::RefPtr<Gtk::TextTag> tag, bool applied, std::vector<Range> changed)
      : tag(std::move(tag)), applied(applied), changed(std::move(changed)) {}

  void undo(Gtk::TextBuffer& buffer, Placement& placement) override { set(buffer, !applied, placement); }
  void redo(Gtk::TextBuffer& buffer, Placement& placement) override { set(buffer, applied, placement); }

  Glib::RefPtr<Gtk::TextTag> tag;
  bool applied;
  std::vector<Range> changed;  // only where the tag really changed, so undo restores the rest as it was

 private:
  void set(Gtk::TextBuffer& buffer, bool on, Placement& placement) {
    for (const auto& range : changed) {
      auto start = buffer.get_iter_at_offset(range.start);
      auto end = buffer.get_iter_at_offset(range.end);
      if (on)
        buffer.apply_tag(tag, start, end);
      else
        buffer.remove_tag(tag, start, end);
      placement.select(range.start, range.end);
    }
  }
};

// Whether `action` only applies formatting to the text `insert` put in (the editor's active tags).
bool formatsInsert(const UndoManager::Action& action, const InsertAction& insert) {
  auto* tag = dynamic_cast<const TagAction*>(&action);
  if (!tag || !tag->applied) return false;
  for (const auto& range : tag->changed)
    if (range.start < insert.offset || range.end > insert.offset + insert.length) return false;
  return true;
}

// A step that grows by typing: its last text change is an insert of typed characters, followed
// only by formatting of that insert. What came before (a replaced selection) may be anything.
InsertAction* growingInsert(UndoManager::Step& step) {
  auto& actions = step.actions;
  auto it = actions.rbegin();
  while (it != actions.rend() && dynamic_cast<TagAction*>(it->get())) ++it;
  if (it == actions.rend()) return nullptr;
  auto* insert = dynamic_cast<InsertAction*>(it->get());
  if (!insert || !insert->typed) return nullptr;
  for (auto after = actions.rbegin(); after != it; ++after)
    if (!formatsInsert(**after, *insert)) return nullptr;
  return insert;
}

// A step that is one typed character, perhaps with formatting applied to it.
InsertAction* typedCharacter(UndoManager::Step& step) {
  auto* insert = step.actions.empty() ? nullptr : dynamic_cast<InsertAction*>(step.actions.front().get());
  if (!insert || insert->length != 1) return nullptr;
  for (size_t i = 1; i < step.actions.size(); ++i)
    if (!formatsInsert(*step.actions[i], *insert)) return nullptr;
  return insert;
}

EraseAction* singleErase(UndoManager::Step& step) {
  if (step.actions.size() != 1) return nullptr;
  auto* erase = dynamic_cast<EraseAction*>(step.actions.front().get());
  return erase && erase->typed ? erase : nullptr;
}

// Adds a typed character's formatting to the growing step, extending the same tag's last range.
void appendFormatting(UndoManager::Step& step, std::unique_ptr<UndoManager::Action> action) {
  auto& added = static_cast<TagAction&>(*action);
  for (auto it = step.actions.rbegin(); it != step.actions.rend(); ++it) {
    auto* tag = dynamic_cast<TagAction*>(it->get());
    if (!tag) break;
    if (tag->tag != added.tag || tag->changed.empty()) continue;
    for (const auto& range : added.changed) {
      if (tag->changed.back().end == range.start)
        tag->changed.back().end = range.end;
      else
        tag->changed.push_back(range);
    }
    return;
  }
  step.actions.push_back(std::move(action));
}

}  // namespace

UndoManager::UndoManager(Glib::RefPtr<Gtk::TextBuffer> buffer, TagFilter isRecorded)
    : UndoManager(*buffer.get(), std::move(isRecorded)) {
  _held = std::move(buffer);
}

UndoManager::UndoManager(Gtk::TextBuffer& buffer, TagFilter isRecorded)
    : _buffer(&buffer),
      _isRecorded(std::move(isRecorded)),
      _erased(Gtk::TextBuffer::create(_buffer->get_tag_table())) {
  // Connected before the default handlers: the erased text is still there to copy, and a tag's
  // previous extent is still there to compare with.
  _connections.push_back(_buffer->signal_insert().connect(
      [this](const Gtk::TextIter& pos, const Glib::ustring& text, int) { onInsert(pos, text); }, false));
  _connections.push_back(_buffer->signal_insert_pixbuf().connect(
      [this](const Gtk::TextIter& pos, const Glib::RefPtr<Gdk::Pixbuf>& pixbuf) {
        onInsertPixbuf(pos, pixbuf);
      },
      false));
  _connections.push_back(_buffer->signal_insert_child_anchor().connect(
      [this](const Gtk::TextIter& pos, const Glib::RefPtr<Gtk::TextChildAnchor>&) { onInsertAnchor(pos); },
      false));
  _connections.push_back(_buffer->signal_erase().connect(
      [this](const Gtk::TextIter& start, const Gtk::TextIter& end) { onErase(start, end); }, false));
  _connections.push_back(_buffer->signal_apply_tag().connect(
      [this](const Glib::RefPtr<Gtk::TextTag>& tag, const Gtk::TextIter& start, const Gtk::TextIter& end) {
        onTag(tag, start, end, true);
      },
      false));
  _connections.push_back(_buffer->signal_remove_tag().connect(
      [this](const Glib::RefPtr<Gtk::TextTag>& tag, const Gtk::TextIter& start, const Gtk::TextIter& end) {
        onTag(tag, start, end, false);
      },
      false));
  _connections.push_back(_buffer->signal_begin_user_action().connect([this] { onBeginUserAction(); }));
  _connections.push_back(_buffer->signal_end_user_action().connect([this] { onEndUserAction(); }));
}

UndoManager::~UndoManager() {
  for (auto& connection : _connections) connection.disconnect();
}

bool UndoManager::canUndo() const {
  return !_undo.empty() || !_pending.empty();
}
bool UndoManager::canRedo() const {
  return !_redo.empty();
}
sigc::signal<void()>& UndoManager::signalStateChanged() {
  return _stateChanged;
}

void UndoManager::freeze() {
  ++_frozen;
}
void UndoManager::thaw() {
  if (_frozen > 0) --_frozen;
}

void UndoManager::clear() {
  _undo.clear();
  _redo.clear();
  _pending.clear();
  _pendingIsGroup = false;
  _topMayGrow = false;
  _erased = Gtk::TextBuffer::create(_buffer->get_tag_table());
  notifyIfChanged();
}

void UndoManager::followMark(Glib::RefPtr<Gtk::TextMark> mark) {
  _followed.push_back(std::move(mark));
}

void UndoManager::unfollowMark(const Glib::RefPtr<Gtk::TextMark>& mark) {
  std::erase(_followed, mark);
}

void UndoManager::beginGroup() {
  ++_groupDepth;
  _pendingIsGroup = true;
}

void UndoManager::endGroup() {
  if (_groupDepth == 0) return;
  if (--_groupDepth == 0 && !_inUserAction) commitPending();
}

void UndoManager::onBeginUserAction() {
  _inUserAction = true;
}

void UndoManager::onEndUserAction() {
  _inUserAction = false;
  if (_groupDepth == 0) commitPending();
}

void UndoManager::undo() {
  commitPending();  // an open bracket's edits so far are undone as a step of their own
  if (_undo.empty()) return;
  auto step = std::move(_undo.back());
  _undo.pop_back();
  Placement placement;
  _replaying = true;
  for (auto it = step->actions.rbegin(); it != step->actions.rend(); ++it)
    (*it)->undo(*_buffer, placement);
  _replaying = false;
  _redo.push_back(std::move(step));
  _topMayGrow = false;
  placement.apply(*_buffer);
  notifyIfChanged();
}

void UndoManager::redo() {
  commitPending();
  if (_redo.empty()) return;
  auto step = std::move(_redo.back());
  _redo.pop_back();
  Placement placement;
  _replaying = true;
  for (auto& action : step->actions) action->redo(*_buffer, placement);
  _replaying = false;
  _undo.push_back(std::move(step));
  _topMayGrow = false;
  placement.apply(*_buffer);
  notifyIfChanged();
}

void UndoManager::record(std::unique_ptr<Action> action) {
  dropRedo();
  _pending.push_back(std::move(action));
  if (!_inUserAction && _groupDepth == 0)
    commitPending();
  else
    notifyIfChanged();
}

void UndoManager::commitPending() {
  if (_pending.empty()) {
    _pendingIsGroup = false;
    return;
  }
  auto step = std::make_unique<Step>();
  step->actions = std::move(_pending);
  _pending.clear();
  const bool isGroup = _pendingIsGroup;
  _pendingIsGroup = false;
  if (!isGroup && mergeIntoTop(*step)) {
    notifyIfChanged();
    return;
  }
  _topMayGrow = !isGroup && (growingInsert(*step) || singleErase(*step));
  _undo.push_back(std::move(step));
  notifyIfChanged();
}

bool UndoManager::mergeIntoTop(Step& step) {
  if (!_topMayGrow || _undo.empty()) return false;
  Step& top = *_undo.back();

  if (auto* typed = typedCharacter(step)) {
    auto* insert = growingInsert(top);
    if (!insert || typed->offset != insert->offset + insert->length ||
        !continuesWord(insert->last, typed->last))
      return false;
    insert->text += typed->text;
    insert->length += 1;
    insert->last = typed->last;
    for (size_t i = 1; i < step.actions.size(); ++i) appendFormatting(top, std::move(step.actions[i]));
    return true;
  }

  if (auto* erased = singleErase(step)) {
    auto* run = singleErase(top);
    if (!run) return false;
    if (erased->offset + 1 == run->offset && continuesWord(erased->first, run->first)) {  // Backspace
      run->pieces.insert(run->pieces.begin(), erased->pieces.front());
      run->addMarks(erased->marks, 0);
      run->offset = erased->offset;
      run->first = erased->first;
    } else if (erased->offset == run->offset && continuesWord(run->last, erased->first)) {  // Delete
      run->pieces.push_back(erased->pieces.front());
      run->addMarks(erased->marks, run->length);
      run->last = erased->last;
    } else {
      return false;
    }
    run->length += 1;
    return true;
  }
  return false;
}

void UndoManager::dropRedo() {
  _redo.clear();
}

void UndoManager::notifyIfChanged() {
  if (canUndo() == _notifiedCanUndo && canRedo() == _notifiedCanRedo) return;
  _notifiedCanUndo = canUndo();
  _notifiedCanRedo = canRedo();
  _stateChanged.emit();
}

void UndoManager::onInsert(const Gtk::TextIter& pos, const Glib::ustring& text) {
  if (ignoring() || text.empty()) return;
  record(std::make_unique<InsertAction>(pos.get_offset(), text, _followed));
}

void UndoManager::onInsertPixbuf(const Gtk::TextIter& pos, const Glib::RefPtr<Gdk::Pixbuf>& pixbuf) {
  if (ignoring()) return;
  record(std::make_unique<InsertEmbedAction>(pos.get_offset(), pixbuf));
}

void UndoManager::onInsertAnchor(const Gtk::TextIter& pos) {
  if (ignoring()) return;
  record(std::make_unique<InsertEmbedAction>(pos.get_offset(), Glib::RefPtr<Gdk::Pixbuf>()));
}

void UndoManager::onErase(const Gtk::TextIter& start, const Gtk::TextIter& end) {
  if (ignoring() || start == end) return;
  const int from = _erased->end().get_offset();
  copyRange(*_erased.get(), from, start, end);
  const int to = _erased->end().get_offset();

  // Tags the history does not follow (search matches...) must not come back with the text.
  auto at = _erased->get_iter_at_offset(from);
  const auto stop = _erased->get_iter_at_offset(to);
  std::vector<Glib::RefPtr<Gtk::TextTag>> present = at.get_tags();
  while (at.forward_to_tag_toggle({}) && at < stop)
    for (auto& tag : at.get_toggled_tags(true))
      if (std::find(present.begin(), present.end(), tag) == present.end()) present.push_back(tag);
  for (auto& tag : present)
    if (!_isRecorded(tag))
      _erased->remove_tag(tag, _erased->get_iter_at_offset(from), _erased->get_iter_at_offset(to));

  auto last = end;
  last.backward_char();
  const int caret = _buffer->get_insert()->get_iter().get_offset();
  record(std::make_unique<EraseAction>(start.get_offset(), _erased, Range{from, to}, start.get_char(),
                                       last.get_char(), caret == start.get_offset(),
                                       marksWithin(_followed, start, end)));
}

void UndoManager::onTag(const Glib::RefPtr<Gtk::TextTag>& tag, const Gtk::TextIter& start,
                        const Gtk::TextIter& end, bool applied) {
  if (ignoring() || start == end || !_isRecorded(tag)) return;
  // Only the stretches where the tag really changes: undoing bold over a partly bold word must
  // leave the part that was bold before.
  std::vector<Range> changed;
  auto at = start;
  while (at < end) {
    const bool had = at.has_tag(tag);
    auto next = at;
    if (!next.forward_to_tag_toggle(tag) || next > end) next = end;
    if (had != applied) {
      if (!changed.empty() && changed.back().end == at.get_offset())
        changed.back().end = next.get_offset();
      else
        changed.push_back({at.get_offset(), next.get_offset()});
    }
    at = next;
  }
  if (changed.empty()) return;
  record(std::make_unique<TagAction>(tag, applied, std::move(changed)));
}

}  // namespace plotloom
