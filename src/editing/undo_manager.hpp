// UndoManager: undo and redo of a text buffer's text and formatting, built on the buffer's signals.
#pragma once

#include <gtkmm/textbuffer.h>

#include <functional>
#include <memory>
#include <vector>

namespace plotloom {

// One undo step is one user action of the buffer (begin_user_action … end_user_action: a typed
// character, a paste, an insert with its active formatting), one group (beginGroup … endGroup), or
// one edit made outside both. Steps of single typed characters at adjacent places merge into
// words, and so do steps of single erased characters (Backspace or Delete):
//   a step is a word with the whitespace typed after it; the first non-whitespace character after
//   whitespace starts a new step, and a line break is a step of its own. "Hello world\n" typed
//   character by character undoes as "\n", then "world", then "Hello ". Erasing character by
//   character breaks at the same places in the erased text.
// A paste, or a typed character together with the active formatting applied to it in the same
// user action, is one step; a typed character with its formatting still merges into the word.
//
// Changes made while frozen are not recorded, so they must either leave the text as it was or be
// followed by clear(): the recorded history counts characters from the start of the buffer.
class UndoManager {
 public:
  using TagFilter = std::function<bool(const Glib::RefPtr<Gtk::TextTag>&)>;

  // Records the buffer's edits from now on: text inserted and erased (with its formatting), and
  // tags applied and removed, except tags for which `isRecorded` is false (search highlights,
  // ghost text...).
  UndoManager(Glib::RefPtr<Gtk::TextBuffer> buffer, TagFilter isRecorded);
  // The same for a buffer that owns its undo manager (and so outlives it).
  UndoManager(Gtk::TextBuffer& buffer, TagFilter isRecorded);
  ~UndoManager();  // disconnects from the buffer
  UndoManager(const UndoManager&) = delete;
  UndoManager& operator=(const UndoManager&) = delete;

  // Undo puts the caret where the undone text was erased, or at the end of the text it brings
  // back; a step that only changed formatting selects the range it changed.
  void undo();
  void redo();
  bool canUndo() const;
  bool canRedo() const;
  sigc::signal<void()>& signalStateChanged();  // canUndo/canRedo may have changed

  // While frozen nothing is recorded (loading a page). Nestable.
  void freeze();
  void thaw();
  bool isFrozen() const { return _frozen > 0; }
  void clear();  // forget all history (a new page)

  // Brackets several edits into one undo step (e.g. accepting a suggestion: insert + caret move).
  // Nestable; a group never merges with typing.
  void beginGroup();
  void endGroup();

  // Marks whose places the history keeps (a comment's edges): a mark within text that an edit
  // took away (or at its edge) is put back where it was when Undo or Redo puts the text back,
  // rather than where its gravity would leave it.
  void followMark(Glib::RefPtr<Gtk::TextMark> mark);
  void unfollowMark(const Glib::RefPtr<Gtk::TextMark>& mark);

  // True while undo() or redo() is changing the buffer: the editor must not apply its active
  // formatting to text inserted then, since the step brings back its own tags.
  bool isReplaying() const { return _replaying; }

  class Action;
  struct Step;

 private:
  void record(std::unique_ptr<Action> action);
  void commitPending();
  bool mergeIntoTop(Step& step);
  void dropRedo();
  void notifyIfChanged();
  bool ignoring() const { return _frozen > 0 || _replaying; }

  void onInsert(const Gtk::TextIter& pos, const Glib::ustring& text);
  void onInsertPixbuf(const Gtk::TextIter& pos, const Glib::RefPtr<Gdk::Pixbuf>& pixbuf);
  void onInsertAnchor(const Gtk::TextIter& pos);
  void onErase(const Gtk::TextIter& start, const Gtk::TextIter& end);
  void onTag(const Glib::RefPtr<Gtk::TextTag>& tag, const Gtk::TextIter& start, const Gtk::TextIter& end,
             bool applied);
  void onBeginUserAction();
  void onEndUserAction();

  Gtk::TextBuffer* _buffer;
  Glib::RefPtr<Gtk::TextBuffer> _held;  // when the manager keeps its buffer alive
  TagFilter _isRecorded;
  // Erased text with its tags, sharing the buffer's tag table; erase actions point into it.
  Glib::RefPtr<Gtk::TextBuffer> _erased;
  std::vector<Glib::RefPtr<Gtk::TextMark>> _followed;
  std::vector<sigc::connection> _connections;
  sigc::signal<void()> _stateChanged;

  std::vector<std::unique_ptr<Step>> _undo;
  std::vector<std::unique_ptr<Step>> _redo;
  std::vector<std::unique_ptr<Action>> _pending;  // the step being bracketed
  int _frozen = 0;
  int _groupDepth = 0;
  bool _inUserAction = false;
  bool _pendingIsGroup = false;  // an explicit group contributed to the pending step
  bool _topMayGrow = false;      // the next typed character may merge into the top step
  bool _replaying = false;
  bool _notifiedCanUndo = false;
  bool _notifiedCanRedo = false;
};

}  // namespace plotloom
