// PageDocument: one page as rich text: the words, their formats, the undo history and the
// running word count.
#pragma once

#include "models/document_operation.hpp"
#include "models/page.hpp"
#include "services/novel_search.hpp"

#include <gtkmm/textbuffer.h>
#include <sigc++/signal.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace plotloom {

class UndoManager;

// Owns, for the page it was made for: the tag table (every format and the marks over the text), the
// formats chosen for what is typed next, the undo history, the word count kept up to date edit
// by edit, and whether anything has changed since the page was loaded or last handed over for
// saving. Loading (from plain text or from operations) records no history and changes nothing.
// Views show it; the writing session listens to it and saves it; nothing else edits the page.
//
// The buffer holds the text without its final line end, which every page has: plainText()
// gives it back with it.
class PageDocument : public Gtk::TextBuffer {
 public:
  // A document for `page`, holding its stored text (nothing loaded for nullptr: an empty sheet).
  static Glib::RefPtr<PageDocument> create(std::shared_ptr<Page> page);
  ~PageDocument() override;

  const std::shared_ptr<Page>& page() const { return _page; }

  // Replaces everything by `text` (each line followed by "\n"; a missing last one is fine).
  // Text the buffer cannot hold (U+0000, bytes that are not UTF-8) is shown readable: U+0000 as
  // U+2400, the rest as U+FFFD. The history starts afresh, the document is clean and holds no
  // comments (the page's own are put on the text it was made with).
  void loadText(const std::string& text);
  // The same from operations, with their formatting; attributes that name no format of the
  // editor are left out, and embeds are skipped.
  void loadOperations(const std::vector<DocumentOperation>& operations);

  // Replaces everything by a stored text (its operations when it has them, else the plain
  // text), as one edit and one undo step: taking a page back to a snapshot, which Undo takes
  // back in turn (the comments it comes with stay). The caret goes to the start.
  void replaceWith(const std::string& text, const std::vector<DocumentOperation>& operations,
                   const std::vector<PageComment>& comments);

  // Loads the page's stored text again (it changed elsewhere), as a load: no history, clean. The
  // caret stays near where it was: in the text before the change, after it, or at the end of
  // what changed when it was inside.
  void reloadFromPage();
  // Where a caret at `offset` (in characters) in `before` is nearest in `after`.
  static int caretNear(const std::string& before, const std::string& after, int offset);

  // Every line followed by "\n".
  std::string plainText() const;
  // The document as inserts with attributes, in the form the ODT writer takes.
  std::vector<DocumentOperation> operations() const;
  int64_t wordCount() const { return _wordCount; }

  // Real changes (text or formats) not yet handed over for saving.
  bool isDirty() const { return _dirty; }
  void markSaved() { _dirty = false; }

  UndoManager& undoManager() { return *_undo; }
  void undo();
  void redo();

  // Selects a range of plainText() (embedded images, which plainText() leaves out, are stepped
  // over).
  void selectText(const TextMatch& range);
  // Replaces each range of plainText() (left to right, not overlapping, none across a line end)
  // by `text`, as one edit and one undo step. Each replacement takes the formats found at the
  // start of what it replaces, not those chosen for typing.
  void replaceRanges(const std::vector<TextMatch>& ranges, const Glib::ustring& text);

  // --- Comments ----------------------------------------------------------------------------
  // Each comment's words lie between two marks that move with every edit: text typed at either
  // edge stays outside, text typed inside joins them, and a comment whose words all go stays
  // where they were. Undo and Redo put the edges back where the edit found them. Adding,
  // changing and removing a comment is no step of the history.

  // The comments with their ranges as the text stands (byte offsets of plainText()), in reading
  // order.
  std::vector<PageComment> comments() const;
  // A new comment on [start, end); its id.
  std::string addComment(const Gtk::TextIter& start, const Gtk::TextIter& end, const std::string& text);
  // False when no comment has that id.
  bool setCommentText(const std::string& id, const std::string& text);
  bool setCommentResolved(const std::string& id, bool resolved);
  bool removeComment(const std::string& id);
  // The comment's words now; false when no comment has that id.
  bool commentBounds(const std::string& id, Gtk::TextIter& start, Gtk::TextIter& end) const;
  // Where each comment's words begin now, by id (no offsets worked out: cheap at every layout).
  std::vector<std::pair<std::string, Gtk::TextIter>> commentStarts() const;

  // Several edits as one: one undo step and one notification at the end.
  void beginEdit();
  void endEdit();

  // --- Formats -----------------------------------------------------------------------------

  // With a selection the formats change there; without one, for what is typed next.
  void toggleCharacterFormat(const std::string& name);
  void setCharacterValue(const std::string& category, const std::string& name);   // empty name: remove
  void setParagraphFormat(const std::string& category, const std::string& name);  // empty name: remove
  void toggleList(const std::string& name);
  void toggleBlockQuote();
  void changeIndent(int delta);
  void clearFormatting();
  // Ticks or unticks the checklist line that starts at `line`; false when it is no checklist line.
  bool toggleChecked(const Gtk::TextIter& line);

  // The character formats for what is typed next.
  const std::set<std::string>& activeFormats() const { return _activeFormats; }
  // The paragraph formats of the caret's line. The last line, while empty, has no character to
  // hold them: those chosen there wait for what is typed on it, and count as its formats.
  std::set<std::string> paragraphFormats() const;
  bool rangeHasTag(const Gtk::TextIter& start, const Gtk::TextIter& end, const std::string& name) const;
  // The lines the selection (or the caret) touches, with the last one's line end.
  void lineRange(Gtk::TextIter& start, Gtk::TextIter& end) const;
  // The format names (no marks) at `iter`.
  static std::vector<std::string> formatNamesAt(const Gtk::TextIter& iter);

  // --- Notifications -----------------------------------------------------------------------

  // The text changed by the writer (typing, a paste, undo, an accepted word); the caret is
  // already where the change left it.
  sigc::signal<void()>& signalTextEdited() { return _textEdited; }
  // Formats of the text changed (not the ones chosen for what is typed next).
  sigc::signal<void()>& signalFormatEdited() { return _formatEdited; }
  // The formats chosen for what is typed next changed.
  sigc::signal<void()>& signalChosenFormatsChanged() { return _chosenFormatsChanged; }
  // The text was loaded again from the page (changed elsewhere): nothing to save or undo.
  sigc::signal<void()>& signalReloaded() { return _reloaded; }
  // A comment was added, changed or removed (not moved by an edit of the text).
  sigc::signal<void()>& signalCommentsEdited() { return _commentsEdited; }
  // The caret was set; `moved` tells a move to another place from a click where it was.
  sigc::signal<void(bool moved)>& signalCaretSet() { return _caretSet; }

 protected:
  explicit PageDocument(std::shared_ptr<Page> page);

 private:
  std::set<std::string> characterFormatsAt(const Gtk::TextIter& caret) const;
  // Buffer offsets of ascending byte offsets of plainText().
  std::vector<int> bufferOffsetsOf(const std::vector<size_t>& byteOffsets);
  // Byte offsets of plainText() of ascending buffer offsets (an embed adds nothing).
  std::vector<size_t> byteOffsetsOf(const std::vector<int>& bufferOffsets) const;

  struct Anchored {
    PageComment comment;  // its range as the page last held it
    // Right gravity: text typed just before the words stays out.
    Glib::RefPtr<Gtk::TextMark> start;
    // Left gravity: text typed just after them stays out.
    Glib::RefPtr<Gtk::TextMark> end;
  };
  // Marks for each comment, at its byte range of plainText(); those there before are dropped.
  void anchorComments(const std::vector<PageComment>& comments);
  void dropComments();
  Anchored* findComment(const std::string& id);
  // The words of a comment; a comment typed into at its collapsed place (its edges crossed) is
  // where its end is.
  void boundsOf(const Anchored& anchored, Gtk::TextIter& start, Gtk::TextIter& end) const;
  // The highlight of the comments' words between the two offsets made again.
  void highlightComments(int from, int to);
  void removeCategory(const std::string& category, const Gtk::TextIter& start, const Gtk::TextIter& end);
  void inheritParagraphFormats(const Gtk::TextIter& start, const Gtk::TextIter& end);
  // Whether the lines the selection or caret touches have the paragraph format (or it waits on
  // the empty last line).
  bool hasParagraphFormat(const std::string& name) const;
  // Notifications wait until the outermost release.
  void hold();
  void release();
  void prepareLoad();
  void finishLoad();
  // Appends the operations' text with their formats (paragraph formats on their lines).
  void insertOperations(const std::vector<DocumentOperation>& operations);

  void onInsertBefore(const Gtk::TextIter& position, const Glib::ustring& text, int bytes);
  void onInsertAfter(const Gtk::TextIter& position, const Glib::ustring& text, int bytes);
  void onEraseBefore(const Gtk::TextIter& start, const Gtk::TextIter& end);
  void onTagChanged(const Glib::RefPtr<Gtk::TextTag>& tag, const Gtk::TextIter& start, const Gtk::TextIter& end,
                    bool applied);
  void onTextChanged();
  void onMarkSet(const Glib::RefPtr<Gtk::TextMark>& mark);

  std::shared_ptr<Page> _page;
  std::unique_ptr<UndoManager> _undo;
  std::vector<Anchored> _comments;  // in the order they were made
  std::set<std::string> _activeFormats;
  std::set<std::string> _pendingParagraph;  // chosen on the empty last line, for what is typed there
  int64_t _wordCount = 0;
  bool _dirty = false;
  bool _loading = false;
  bool _highlighting = false;  // inside highlightComments, the one place that applies comments' tags
  int _quiet = 0;              // inside beginEdit … endEdit, or applying formats to typed text
  bool _textChangedQuietly = false;
  bool _formatChangedQuietly = false;
  int _caretOffset = 0;        // where the caret was last seen, to tell a move from a click in place

  sigc::signal<void()> _textEdited;
  sigc::signal<void()> _formatEdited;
  sigc::signal<void()> _chosenFormatsChanged;
  sigc::signal<void(bool)> _caretSet;
  sigc::signal<void()> _reloaded;
  sigc::signal<void()> _commentsEdited;
};

}  // namespace plotloom
