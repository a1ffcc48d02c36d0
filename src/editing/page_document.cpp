// PageDocument: one page as rich text: the words, their formats, the undo history and the
// running word count.
#include "editing/page_document.hpp"

#include "core/text.hpp"
#include "core/uuid.hpp"
#include "editing/editor_tags.hpp"
#include "editing/undo_manager.hpp"

#include <algorithm>
#include <map>

namespace plotloom {

namespace {

// The text a buffer can hold: GTK refuses a whole text that holds U+0000 or is not UTF-8. Each
// U+0000 is shown as the symbol for it, anything else unreadable as U+FFFD.
std::string displayableText(std::string text) {
  if (text.find('\0') != std::string::npos) {
    std::string shown;
    for (char c : text) {
      if (c == '\0')
        shown += "\u2400";
      else
        shown += c;
    }
    text = std::move(shown);
  }
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    text = valid;
    g_free(valid);
  }
  return text;
}

bool isCommentTag(const Glib::RefPtr<Gtk::TextTag>& tag) {
  const std::string name = EditorTags::nameOf(tag);
  return name == EditorTags::kComment || name == EditorTags::kResolvedComment;
}

}  // namespace

Glib::RefPtr<PageDocument> PageDocument::create(std::shared_ptr<Page> page) {
  return Glib::RefPtr<PageDocument>(new PageDocument(std::move(page)));
}

PageDocument::PageDocument(std::shared_ptr<Page> page)
    : Gtk::TextBuffer(EditorTags::createTable()), _page(std::move(page)) {
  _undo = std::make_unique<UndoManager>(*this, [](const Glib::RefPtr<Gtk::TextTag>& tag) {
    return EditorTags::isFormat(EditorTags::nameOf(tag));
  });
  signal_insert().connect(sigc::mem_fun(*this, &PageDocument::onInsertBefore), false);
  signal_insert().connect(sigc::mem_fun(*this, &PageDocument::onInsertAfter), true);
  signal_erase().connect(sigc::mem_fun(*this, &PageDocument::onEraseBefore), false);
  signal_changed().connect(sigc::mem_fun(*this, &PageDocument::onTextChanged));
  // Before the change: whether it changes anything is told by what is there now.
  signal_apply_tag().connect(
      [this](const Glib::RefPtr<Gtk::TextTag>& tag, const Gtk::TextIter& start, const Gtk::TextIter& end) {
        // A comment's highlight comes from its marks alone: copied text (a paste, an insert of a
        // range) does not bring it along.
        if (!_highlighting && isCommentTag(tag)) {
          g_signal_stop_emission_by_name(gobj(), "apply-tag");
          return;
        }
        onTagChanged(tag, start, end, true);
      },
      false);
  signal_remove_tag().connect(
      [this](const Glib::RefPtr<Gtk::TextTag>& tag, const Gtk::TextIter& start, const Gtk::TextIter& end) {
        onTagChanged(tag, start, end, false);
      },
      false);
  signal_mark_set().connect([this](const Gtk::TextIter&, const Glib::RefPtr<Gtk::TextMark>& mark) { onMarkSet(mark); });
  // A page shows its formatting when it has some for the text it holds.
  if (_page && !_page->formatting.empty() && Page::textOf(_page->formatting) == _page->content)
    loadOperations(_page->formatting);
  else if (_page)
    loadText(_page->content);
  if (_page) anchorComments(_page->comments);
}

PageDocument::~PageDocument() {
  _undo.reset();  // disconnects from the buffer while it is still whole
}

// --- Loading -------------------------------------------------------------------------------

void PageDocument::prepareLoad() {
  dropComments();
  _loading = true;
  _undo->freeze();
}

void PageDocument::finishLoad() {
  place_cursor(begin());
  _undo->thaw();
  _undo->clear();
  _activeFormats.clear();
  _caretOffset = 0;
  _dirty = false;
  _wordCount = countWords(std::string(get_text(true)));
  _loading = false;
}

void PageDocument::loadText(const std::string& text) {
  std::string content = text;
  if (!content.empty() && content.back() == '\n') content.pop_back();
  prepareLoad();
  set_text(displayableText(std::move(content)));
  finishLoad();
}

void PageDocument::loadOperations(const std::vector<DocumentOperation>& operations) {
  prepareLoad();
  set_text("");
  insertOperations(operations);
  finishLoad();
}

void PageDocument::reloadFromPage() {
  if (!_page) return;
  const std::string before = get_slice(begin(), end(), true);
  const int caret = get_insert()->get_iter().get_offset();
  if (!_page->formatting.empty() && Page::textOf(_page->formatting) == _page->content)
    loadOperations(_page->formatting);
  else
    loadText(_page->content);
  anchorComments(_page->comments);
  place_cursor(get_iter_at_offset(caretNear(before, get_slice(begin(), end(), true), caret)));
  _reloaded.emit();
}

int PageDocument::caretNear(const std::string& before, const std::string& after, int offset) {
  const char* start = before.c_str();
  const size_t at = static_cast<size_t>(g_utf8_offset_to_pointer(start, std::max(offset, 0)) - start);
  // The same bytes at the start and at the end of both, whole characters only.
  size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
  while (prefix > 0 && (static_cast<unsigned char>(before[prefix]) & 0xC0) == 0x80) --prefix;
  size_t suffix = 0;
  const size_t most = std::min(before.size(), after.size()) - prefix;
  while (suffix < most && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;
  while (suffix > 0 && (static_cast<unsigned char>(after[after.size() - suffix]) & 0xC0) == 0x80) --suffix;
  size_t mapped;
  if (at <= prefix)
    mapped = at;
  else if (at >= before.size() - suffix)
    mapped = at - (before.size() - suffix) + (after.size() - suffix);
  else
    mapped = after.size() - suffix;
  return static_cast<int>(g_utf8_pointer_to_offset(after.c_str(), after.c_str() + mapped));
}

void PageDocument::replaceWith(const std::string& text, const std::vector<DocumentOperation>& operations,
                               const std::vector<PageComment>& comments) {
  // Recorded by the history as one step; the typing rules (chosen formats, inherited paragraph
  // formats, the running count) stay out of it, as when a page loads.
  _undo->beginGroup();
  const bool loading = std::exchange(_loading, true);
  erase(begin(), end());
  if (!operations.empty()) {
    insertOperations(operations);
  } else {
    std::string content = text;
    if (!content.empty() && content.back() == '\n') content.pop_back();
    insert(end(), displayableText(std::move(content)));
  }
  _loading = loading;
  _undo->endGroup();
  anchorComments(comments);
  place_cursor(begin());
  _caretOffset = 0;
  _activeFormats.clear();
  _wordCount = countWords(std::string(get_text(true)));
  onTextChanged();
}

void PageDocument::insertOperations(const std::vector<DocumentOperation>& operations) {
  auto table = get_tag_table();
  auto namesOf = [](const std::map<std::string, AttributeValue>& attributes, bool paragraph) {
    std::vector<std::string> names;
    for (const auto& [key, value] : attributes)
      if (auto name = EditorTags::nameFor(key, value); name && EditorTags::isParagraph(*name) == paragraph)
        names.push_back(*name);
    return names;
  };
  // Offsets, not iterators: every insert invalidates the iterators of the buffer.
  int lineStart = 0;
  struct Line {
    int start;
    int end;  // after its line end, or the end of the text for the last line
    std::vector<std::string> formats;
  };
  std::vector<Line> lines;
  bool pendingLineEnd = false;  // the last line end read is not in the buffer yet
  auto insertText = [&](const std::string& text, const std::vector<std::string>& formats) {
    if (text.empty()) return;
    if (pendingLineEnd) {
      insert(end(), "\n");
      pendingLineEnd = false;
    }
    int from = end().get_offset();
    insert(end(), text);
    for (const auto& name : formats) apply_tag(EditorTags::get(table, name), get_iter_at_offset(from), end());
  };
  for (const auto& operation : operations) {
    const std::string* text = operation.text();
    if (!text) continue;
    const std::string shown = displayableText(*text);
    const auto character = namesOf(operation.attributes, false);
    const auto paragraph = namesOf(operation.attributes, true);
    size_t from = 0;
    for (size_t newline; (newline = shown.find('\n', from)) != std::string::npos; from = newline + 1) {
      insertText(shown.substr(from, newline - from), character);
      if (pendingLineEnd) insert(end(), "\n");
      // The line end is written when more text follows: the document's last one is not held.
      pendingLineEnd = true;
      int lineEnd = end().get_offset();
      lines.push_back(Line{lineStart, lineEnd, paragraph});
      lineStart = lineEnd + 1;
    }
    insertText(shown.substr(from), character);
  }
  // Paragraph formats cover their line and its line end, as the toolbar applies them.
  for (const auto& line : lines) {
    if (line.formats.empty()) continue;
    Gtk::TextIter start = get_iter_at_offset(line.start);
    Gtk::TextIter stop = get_iter_at_offset(std::min(line.end + 1, end().get_offset()));
    if (start == stop) continue;
    for (const auto& name : line.formats) apply_tag(EditorTags::get(table, name), start, stop);
  }
}

std::string PageDocument::plainText() const {
  std::string text = const_cast<PageDocument*>(this)->get_text(true);
  text += '\n';
  return text;
}

std::vector<int> PageDocument::bufferOffsetsOf(const std::vector<size_t>& byteOffsets) {
  // Byte offsets (ascending) of the text to character offsets, in one pass.
  const std::string text = plainText();
  std::vector<int> offsets;
  offsets.reserve(byteOffsets.size());
  size_t byte = 0;
  int character = 0;
  for (size_t wanted : byteOffsets) {
    wanted = std::min(wanted, text.size());
    character += static_cast<int>(g_utf8_strlen(text.data() + byte, static_cast<gssize>(wanted - byte)));
    byte = wanted;
    offsets.push_back(character);
  }
  // Embedded images hold a place in the buffer but none in the text: each one before an offset
  // moves it on by one. Only a page with images pays for the walk.
  if (get_char_count() + 1 != static_cast<int>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())))) {
    std::vector<int> embeds;
    for (Gtk::TextIter at = begin(); !at.is_end(); at.forward_char())
      if (at.get_char() == 0xFFFC && (at.get_pixbuf() || at.get_child_anchor())) embeds.push_back(at.get_offset());
    for (int& offset : offsets) {
      int shifted = offset;
      for (int embed : embeds)
        if (embed <= shifted) ++shifted;
      offset = shifted;
    }
  }
  return offsets;
}

std::vector<size_t> PageDocument::byteOffsetsOf(const std::vector<int>& bufferOffsets) const {
  auto* self = const_cast<PageDocument*>(this);
  const std::string text = plainText();
  // Embedded images hold a place in the buffer but none in the text: each one before an offset
  // takes one back. Only a page with images pays for the walk.
  std::vector<int> characters = bufferOffsets;
  if (self->get_char_count() + 1 != static_cast<int>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())))) {
    std::vector<int> embeds;
    for (Gtk::TextIter at = self->begin(); !at.is_end(); at.forward_char())
      if (at.get_char() == 0xFFFC && (at.get_pixbuf() || at.get_child_anchor())) embeds.push_back(at.get_offset());
    for (size_t i = 0; i < characters.size(); ++i)
      characters[i] -= static_cast<int>(std::lower_bound(embeds.begin(), embeds.end(), bufferOffsets[i]) - embeds.begin());
  }
  std::vector<size_t> bytes;
  bytes.reserve(characters.size());
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  int character = 0;
  for (int wanted : characters) {
    while (character < wanted && at < end) {
      at = g_utf8_next_char(at);
      ++character;
    }
    bytes.push_back(static_cast<size_t>(std::min(at, end) - text.data()));
  }
  return bytes;
}

void PageDocument::selectText(const TextMatch& range) {
  const auto offsets = bufferOffsetsOf({range.offset, range.offset + range.length});
  select_range(get_iter_at_offset(offsets[0]), get_iter_at_offset(offsets[1]));
}

void PageDocument::replaceRanges(const std::vector<TextMatch>& ranges, const Glib::ustring& text) {
  if (ranges.empty()) return;
  std::vector<size_t> bytes;
  for (const auto& range : ranges) {
    bytes.push_back(range.offset);
    bytes.push_back(range.offset + range.length);
  }
  const auto offsets = bufferOffsetsOf(bytes);
  beginEdit();
  // Typing's chosen formats stay out of it; each replacement carries what it replaces.
  const auto chosen = std::exchange(_activeFormats, {});
  for (size_t i = ranges.size(); i-- > 0;) {
    Gtk::TextIter start = get_iter_at_offset(offsets[2 * i]);
    std::vector<Glib::RefPtr<Gtk::TextTag>> formats;
    for (const auto& tag : start.get_tags())
      if (EditorTags::isFormat(EditorTags::nameOf(tag))) formats.push_back(tag);
    // A comment with an edge in what is replaced keeps the replacement on that side, as a
    // replacement in a page not open does (NovelSearch::replaceMatches).
    const int from = offsets[2 * i], to = offsets[2 * i + 1];
    std::vector<Glib::RefPtr<Gtk::TextMark>> starts, ends;
    for (const auto& anchored : _comments) {
      const int first = anchored.start->get_iter().get_offset(), last = anchored.end->get_iter().get_offset();
      if (first >= from && first < to) starts.push_back(anchored.start);
      if (last > from && last <= to) ends.push_back(anchored.end);
    }
    start = erase(start, get_iter_at_offset(to));
    const int at = start.get_offset();
    insert(start, text);
    // Offsets, not iterators: each tag applied invalidates them.
    const int end = at + static_cast<int>(text.length());
    for (const auto& tag : formats) apply_tag(tag, get_iter_at_offset(at), get_iter_at_offset(end));
    for (const auto& mark : starts) move_mark(mark, get_iter_at_offset(at));
    for (const auto& mark : ends) move_mark(mark, get_iter_at_offset(end));
    if (!starts.empty() || !ends.empty()) highlightComments(at, end);
  }
  _activeFormats = chosen;
  endEdit();
}

// --- Comments ------------------------------------------------------------------------------

void PageDocument::anchorComments(const std::vector<PageComment>& comments) {
  dropComments();
  if (comments.empty()) return;
  // Offsets, in one ascending pass.
  std::vector<std::pair<size_t, size_t>> wanted;  // byte offset, its place in `edges`
  for (size_t i = 0; i < comments.size(); ++i) {
    wanted.emplace_back(comments[i].start, 2 * i);
    wanted.emplace_back(std::max(comments[i].start, comments[i].end), 2 * i + 1);
  }
  std::sort(wanted.begin(), wanted.end());
  std::vector<size_t> bytes;
  for (const auto& [byte, index] : wanted) bytes.push_back(byte);
  const auto found = bufferOffsetsOf(bytes);
  std::vector<int> edges(wanted.size());
  for (size_t i = 0; i < wanted.size(); ++i) edges[wanted[i].second] = std::min(found[i], get_char_count());
  for (size_t i = 0; i < comments.size(); ++i) {
    Anchored anchored{comments[i], create_mark(get_iter_at_offset(edges[2 * i]), false),
                      create_mark(get_iter_at_offset(edges[2 * i + 1]), true)};
    _undo->followMark(anchored.start);
    _undo->followMark(anchored.end);
    _comments.push_back(std::move(anchored));
  }
  highlightComments(0, get_char_count());
}

void PageDocument::dropComments() {
  for (auto& anchored : _comments) {
    _undo->unfollowMark(anchored.start);
    _undo->unfollowMark(anchored.end);
    delete_mark(anchored.start);
    delete_mark(anchored.end);
  }
  const bool had = !_comments.empty();
  _comments.clear();
  if (had) highlightComments(0, get_char_count());
}

PageDocument::Anchored* PageDocument::findComment(const std::string& id) {
  for (auto& anchored : _comments)
    if (anchored.comment.id == id) return &anchored;
  return nullptr;
}

void PageDocument::boundsOf(const Anchored& anchored, Gtk::TextIter& start, Gtk::TextIter& end) const {
  start = anchored.start->get_iter();
  end = anchored.end->get_iter();
  if (start.compare(end) > 0) start = end;
}

bool PageDocument::commentBounds(const std::string& id, Gtk::TextIter& start, Gtk::TextIter& end) const {
  for (const auto& anchored : _comments) {
    if (anchored.comment.id != id) continue;
    boundsOf(anchored, start, end);
    return true;
  }
  return false;
}

std::vector<std::pair<std::string, Gtk::TextIter>> PageDocument::commentStarts() const {
  std::vector<std::pair<std::string, Gtk::TextIter>> starts;
  starts.reserve(_comments.size());
  for (const auto& anchored : _comments) {
    Gtk::TextIter start, end;
    boundsOf(anchored, start, end);
    starts.emplace_back(anchored.comment.id, start);
  }
  return starts;
}

std::vector<PageComment> PageDocument::comments() const {
  std::vector<PageComment> result;
  if (_comments.empty()) return result;
  std::vector<std::pair<int, size_t>> edges;  // buffer offset, its place
  for (size_t i = 0; i < _comments.size(); ++i) {
    Gtk::TextIter start, end;
    boundsOf(_comments[i], start, end);
    edges.emplace_back(start.get_offset(), 2 * i);
    edges.emplace_back(end.get_offset(), 2 * i + 1);
  }
  std::sort(edges.begin(), edges.end());
  std::vector<int> offsets;
  for (const auto& [offset, index] : edges) offsets.push_back(offset);
  const auto bytes = byteOffsetsOf(offsets);
  std::vector<size_t> at(edges.size());
  for (size_t i = 0; i < edges.size(); ++i) at[edges[i].second] = bytes[i];
  for (size_t i = 0; i < _comments.size(); ++i) {
    PageComment comment = _comments[i].comment;
    comment.start = at[2 * i];
    comment.end = at[2 * i + 1];
    result.push_back(std::move(comment));
  }
  PageComment::sortInReadingOrder(result);
  return result;
}

std::string PageDocument::addComment(const Gtk::TextIter& start, const Gtk::TextIter& end, const std::string& text) {
  Gtk::TextIter from = start, to = end;
  if (from.compare(to) > 0) std::swap(from, to);
  PageComment comment;
  comment.id = generateUuidV4();
  comment.text = text;
  comment.createdAt = DateTime::now();
  const int first = from.get_offset(), last = to.get_offset();
  Anchored anchored{comment, create_mark(from, false), create_mark(to, true)};
  _undo->followMark(anchored.start);
  _undo->followMark(anchored.end);
  _comments.push_back(std::move(anchored));
  highlightComments(first, last);
  _dirty = true;
  _commentsEdited.emit();
  return comment.id;
}

bool PageDocument::setCommentText(const std::string& id, const std::string& text) {
  auto* anchored = findComment(id);
  if (!anchored) return false;
  if (anchored->comment.text == text) return true;
  anchored->comment.text = text;
  _dirty = true;
  _commentsEdited.emit();
  return true;
}

bool PageDocument::setCommentResolved(const std::string& id, bool resolved) {
  auto* anchored = findComment(id);
  if (!anchored) return false;
  if (anchored->comment.resolved == resolved) return true;
  anchored->comment.resolved = resolved;
  Gtk::TextIter start, end;
  boundsOf(*anchored, start, end);
  highlightComments(start.get_offset(), end.get_offset());
  _dirty = true;
  _commentsEdited.emit();
  return true;
}

bool PageDocument::removeComment(const std::string& id) {
  auto* anchored = findComment(id);
  if (!anchored) return false;
  Gtk::TextIter start, end;
  boundsOf(*anchored, start, end);
  const int first = start.get_offset(), last = end.get_offset();
  _undo->unfollowMark(anchored->start);
  _undo->unfollowMark(anchored->end);
  delete_mark(anchored->start);
  delete_mark(anchored->end);
  _comments.erase(_comments.begin() + (anchored - _comments.data()));
  highlightComments(first, last);
  _dirty = true;
  _commentsEdited.emit();
  return true;
}

void PageDocument::highlightComments(int from, int to) {
  if (from >= to) return;
  auto table = get_tag_table();
  auto open = EditorTags::get(table, EditorTags::kComment);
  auto resolved = EditorTags::get(table, EditorTags::kResolvedComment);
  const bool loading = std::exchange(_loading, true);
  const bool highlighting = std::exchange(_highlighting, true);
  remove_tag(open, get_iter_at_offset(from), get_iter_at_offset(to));
  remove_tag(resolved, get_iter_at_offset(from), get_iter_at_offset(to));
  // Open comments over resolved ones: what still asks for the writer shows.
  for (const bool pass : {true, false}) {
    for (const auto& anchored : _comments) {
      if (anchored.comment.resolved != pass) continue;
      Gtk::TextIter start, end;
      boundsOf(anchored, start, end);
      const int first = std::max(from, start.get_offset()), last = std::min(to, end.get_offset());
      if (first < last)
        apply_tag(pass ? resolved : open, get_iter_at_offset(first), get_iter_at_offset(last));
    }
  }
  _highlighting = highlighting;
  _loading = loading;
}

// --- Change tracking -----------------------------------------------------------------------

void PageDocument::beginEdit() {
  hold();
  _undo->beginGroup();
}

void PageDocument::endEdit() {
  _undo->endGroup();
  release();
}

void PageDocument::hold() {
  ++_quiet;
}

void PageDocument::release() {
  if (--_quiet > 0) return;
  _caretOffset = get_insert()->get_iter().get_offset();
  if (std::exchange(_textChangedQuietly, false)) _textEdited.emit();
  if (std::exchange(_formatChangedQuietly, false)) _formatEdited.emit();
}

void PageDocument::onTextChanged() {
  if (_loading) return;
  _dirty = true;
  _caretOffset = get_insert()->get_iter().get_offset();
  if (_quiet > 0) {
    _textChangedQuietly = true;
    return;
  }
  _textEdited.emit();
}

void PageDocument::onTagChanged(const Glib::RefPtr<Gtk::TextTag>& tag, const Gtk::TextIter& start,
                                const Gtk::TextIter& end, bool applied) {
  if (_loading || start == end || !EditorTags::isFormat(EditorTags::nameOf(tag))) return;
  // Applying a format the whole range has, or removing one it nowhere has, changes nothing.
  const bool atStart = start.has_tag(tag);
  Gtk::TextIter next = start;
  const bool togglesInside = next.forward_to_tag_toggle(tag) && next.compare(end) < 0;
  if (applied ? atStart && !togglesInside : !atStart && !togglesInside) return;
  _dirty = true;
  if (_quiet > 0) {
    _formatChangedQuietly = true;
    return;
  }
  _formatEdited.emit();
}

// The caret moved without a change of the text. A click that leaves the caret where it was keeps
// the formats chosen for what is typed next.
void PageDocument::onMarkSet(const Glib::RefPtr<Gtk::TextMark>& mark) {
  if (_loading || _quiet > 0 || mark != get_insert()) return;
  int offset = get_insert()->get_iter().get_offset();
  bool moved = offset != _caretOffset;
  _caretOffset = offset;
  if (moved) {
    _activeFormats = characterFormatsAt(get_insert()->get_iter());
    _pendingParagraph.clear();
  }
  _caretSet.emit(moved);
}

// --- Incremental word count ----------------------------------------------------------------
// Words never cross a line end, so an edit changes only the counts of the lines it touches. The
// count is brought up to date before the buffer changes: GTK reports the change from inside the
// edit, before any handler that runs after it.

void PageDocument::onInsertBefore(const Gtk::TextIter& position, const Glib::ustring& text, int) {
  if (_loading) return;
  Gtk::TextIter lineStart = position, lineEnd = position;
  lineStart.set_line_offset(0);
  if (!lineEnd.ends_line()) lineEnd.forward_to_line_end();
  std::string before = get_text(lineStart, position, true);
  std::string after = get_text(position, lineEnd, true);
  _wordCount += countWords(before + std::string(text) + after) - countWords(before + after);
}

void PageDocument::onInsertAfter(const Gtk::TextIter& position, const Glib::ustring& text, int) {
  if (_loading || _undo->isReplaying()) return;
  // Typed text takes the formats chosen for it; a new line keeps its paragraph's. These belong to
  // the typing, which has told its change already.
  Gtk::TextIter start = position;
  start.backward_chars(static_cast<int>(text.length()));
  const bool loading = std::exchange(_loading, true);
  auto table = get_tag_table();
  for (const auto& name : _activeFormats) apply_tag(EditorTags::get(table, name), start, position);
  // The paragraph formats chosen on the empty last line take the line now typed on, its line end
  // too when Enter was part of it (so the next line inherits them).
  if (!_pendingParagraph.empty()) {
    Gtk::TextIter lineStart = start, lineEnd = start;
    lineStart.set_line_offset(0);
    if (!lineEnd.ends_line()) lineEnd.forward_to_line_end();
    if (!lineEnd.is_end()) lineEnd.forward_char();
    for (const auto& name : std::exchange(_pendingParagraph, {}))
      apply_tag(EditorTags::get(table, name), lineStart, lineEnd);
  }
  if (text.find('\n') != Glib::ustring::npos) inheritParagraphFormats(start, position);
  _loading = loading;
  // Typed inside a comment's words, it joins them: only then are both neighbours highlighted.
  if (!_comments.empty() && !start.is_start() && !position.is_end()) {
    Gtk::TextIter before = start;
    before.backward_char();
    auto open = get_tag_table()->lookup(EditorTags::kComment);
    auto resolved = get_tag_table()->lookup(EditorTags::kResolvedComment);
    auto marked = [&](const Gtk::TextIter& at) {
      return (open && at.has_tag(open)) || (resolved && at.has_tag(resolved));
    };
    if (marked(before) && marked(position)) highlightComments(start.get_offset(), position.get_offset());
  }
}

void PageDocument::onEraseBefore(const Gtk::TextIter& start, const Gtk::TextIter& end) {
  if (_loading) return;
  Gtk::TextIter first = start, last = end;
  first.set_line_offset(0);
  if (!last.ends_line()) last.forward_to_line_end();
  std::string kept = std::string(get_text(first, start, true)) + std::string(get_text(end, last, true));
  _wordCount += countWords(kept) - countWords(std::string(get_text(first, last, true)));
}

void PageDocument::undo() {
  _undo->undo();
  // The text brought back comes without marks; its comments' edges are back in place.
  if (!_comments.empty()) highlightComments(0, get_char_count());
}

void PageDocument::redo() {
  _undo->redo();
  if (!_comments.empty()) highlightComments(0, get_char_count());
}

// --- Formats -------------------------------------------------------------------------------

std::vector<std::string> PageDocument::formatNamesAt(const Gtk::TextIter& iter) {
  std::vector<std::string> names;
  for (const auto& tag : iter.get_tags()) {
    std::string name = EditorTags::nameOf(tag);
    if (EditorTags::isFormat(name)) names.push_back(name);
  }
  return names;
}

bool PageDocument::rangeHasTag(const Gtk::TextIter& start, const Gtk::TextIter& end, const std::string& name) const {
  auto tag = const_cast<PageDocument*>(this)->get_tag_table()->lookup(name);
  if (!tag || start == end) return false;
  // The whole range carries it: it holds at the start and does not toggle off before the end.
  if (!start.has_tag(tag)) return false;
  Gtk::TextIter next = start;
  next.forward_to_tag_toggle(tag);
  return next.compare(end) >= 0;
}

std::set<std::string> PageDocument::characterFormatsAt(const Gtk::TextIter& caret) const {
  // What is typed takes the formats of the character before it (after it at a line start).
  Gtk::TextIter probe = caret;
  if (!probe.starts_line()) probe.backward_char();
  std::set<std::string> formats;
  if (probe.ends_line() && probe.starts_line()) return formats;
  for (const auto& name : formatNamesAt(probe))
    if (!EditorTags::isParagraph(name)) formats.insert(name);
  return formats;
}

void PageDocument::lineRange(Gtk::TextIter& start, Gtk::TextIter& end) const {
  const_cast<PageDocument*>(this)->get_selection_bounds(start, end);
  start.set_line_offset(0);
  if (!end.ends_line()) end.forward_to_line_end();
  // Take the line end too, so that an empty line keeps its paragraph format.
  if (!end.is_end()) end.forward_char();
}

void PageDocument::removeCategory(const std::string& category, const Gtk::TextIter& start,
                                  const Gtk::TextIter& end) {
  std::vector<Glib::RefPtr<Gtk::TextTag>> doomed;
  get_tag_table()->foreach ([&](const Glib::RefPtr<Gtk::TextTag>& tag) {
    std::string name = EditorTags::nameOf(tag);
    if (EditorTags::isFormat(name) && EditorTags::categoryOf(name) == category) doomed.push_back(tag);
  });
  for (const auto& tag : doomed) remove_tag(tag, start, end);
}

void PageDocument::toggleCharacterFormat(const std::string& name) {
  Gtk::TextIter start, end;
  std::string category = EditorTags::categoryOf(name);
  if (!get_selection_bounds(start, end)) {
    // Nothing selected: the format applies to what is typed next.
    bool on = _activeFormats.count(name) == 0;
    std::erase_if(_activeFormats, [&](const std::string& other) { return EditorTags::categoryOf(other) == category; });
    if (on) _activeFormats.insert(name);
    _chosenFormatsChanged.emit();
    return;
  }
  bool everywhere = rangeHasTag(start, end, name);
  hold();
  begin_user_action();
  removeCategory(category, start, end);
  if (!everywhere) apply_tag(EditorTags::get(get_tag_table(), name), start, end);
  end_user_action();
  release();
}

void PageDocument::setCharacterValue(const std::string& category, const std::string& name) {
  Gtk::TextIter start, end;
  if (!get_selection_bounds(start, end)) {
    std::erase_if(_activeFormats, [&](const std::string& other) { return EditorTags::categoryOf(other) == category; });
    if (!name.empty()) _activeFormats.insert(name);
    _chosenFormatsChanged.emit();
    return;
  }
  hold();
  begin_user_action();
  removeCategory(category, start, end);
  if (!name.empty()) apply_tag(EditorTags::get(get_tag_table(), name), start, end);
  end_user_action();
  release();
}

void PageDocument::setParagraphFormat(const std::string& category, const std::string& name) {
  Gtk::TextIter start, end;
  lineRange(start, end);
  if (start == end) {
    // The empty last line: chosen for what is typed there.
    std::erase_if(_pendingParagraph, [&](const std::string& other) { return EditorTags::categoryOf(other) == category; });
    if (!name.empty()) _pendingParagraph.insert(name);
    _chosenFormatsChanged.emit();
    return;
  }
  hold();
  begin_user_action();
  removeCategory(category, start, end);
  if (!name.empty() && start != end) apply_tag(EditorTags::get(get_tag_table(), name), start, end);
  end_user_action();
  release();
}

void PageDocument::toggleList(const std::string& name) {
  bool on = hasParagraphFormat(name) || (name == "list:unchecked" && hasParagraphFormat("list:checked"));
  setParagraphFormat("list", on ? "" : name);
}

void PageDocument::toggleBlockQuote() {
  setParagraphFormat("blockquote", hasParagraphFormat("blockquote") ? "" : "blockquote");
}

bool PageDocument::hasParagraphFormat(const std::string& name) const {
  Gtk::TextIter start, end;
  lineRange(start, end);
  return start == end ? _pendingParagraph.count(name) > 0 : rangeHasTag(start, end, name);
}

std::set<std::string> PageDocument::paragraphFormats() const {
  Gtk::TextIter start, end;
  lineRange(start, end);
  if (start == end) return _pendingParagraph;
  std::set<std::string> formats;
  for (const auto& tag : start.get_tags()) {
    std::string name = EditorTags::nameOf(tag);
    if (EditorTags::isParagraph(name)) formats.insert(name);
  }
  return formats;
}

void PageDocument::changeIndent(int delta) {
  Gtk::TextIter start, end;
  lineRange(start, end);
  int level = 0;
  for (const auto& name : formatNamesAt(start))
    if (EditorTags::categoryOf(name) == "indent") level = std::stoi(name.substr(7));
  level = std::clamp(level + delta, 0, 8);
  setParagraphFormat("indent", level == 0 ? "" : "indent:" + std::to_string(level));
}

void PageDocument::clearFormatting() {
  Gtk::TextIter start, end;
  _activeFormats.clear();
  _chosenFormatsChanged.emit();
  if (!get_selection_bounds(start, end)) return;
  std::vector<Glib::RefPtr<Gtk::TextTag>> doomed;
  get_tag_table()->foreach ([&](const Glib::RefPtr<Gtk::TextTag>& tag) {
    std::string name = EditorTags::nameOf(tag);
    if (EditorTags::isFormat(name) && !EditorTags::isParagraph(name)) doomed.push_back(tag);
  });
  hold();
  begin_user_action();
  for (const auto& tag : doomed) remove_tag(tag, start, end);
  end_user_action();
  release();
}

bool PageDocument::toggleChecked(const Gtk::TextIter& line) {
  auto table = get_tag_table();
  bool checked = line.has_tag(table->lookup("list:checked"));
  if (!checked && !line.has_tag(table->lookup("list:unchecked"))) return false;
  Gtk::TextIter end = line;
  if (!end.ends_line()) end.forward_to_line_end();
  if (!end.is_end()) end.forward_char();
  hold();
  begin_user_action();
  removeCategory("list", line, end);
  apply_tag(EditorTags::get(table, checked ? "list:unchecked" : "list:checked"), line, end);
  end_user_action();
  release();
  return true;
}

void PageDocument::inheritParagraphFormats(const Gtk::TextIter& start, const Gtk::TextIter& end) {
  // A line started with Enter keeps its paragraph's list, alignment, indent and quote, but not a
  // heading, which ends with its line.
  Gtk::TextIter lineStart = start;
  lineStart.set_line_offset(0);
  std::vector<std::string> inherited;
  for (const auto& name : formatNamesAt(lineStart))
    if (EditorTags::isParagraph(name) && EditorTags::categoryOf(name) != "header") inherited.push_back(name);
  if (inherited.empty()) return;
  Gtk::TextIter tail = end;
  if (!tail.ends_line()) tail.forward_to_line_end();
  if (!tail.is_end()) tail.forward_char();
  for (const auto& name : inherited) {
    std::string applied = name == "list:checked" ? "list:unchecked" : name;
    apply_tag(EditorTags::get(get_tag_table(), applied), lineStart, tail);
  }
}

// --- The document as operations ------------------------------------------------------------

std::vector<DocumentOperation> PageDocument::operations() const {
  auto* self = const_cast<PageDocument*>(this);
  std::vector<DocumentOperation> result;
  auto addText = [&](std::string text, std::map<std::string, AttributeValue> attributes) {
    if (text.empty()) return;
    if (!result.empty() && result.back().attributes == attributes) {
      if (auto* previous = std::get_if<std::string>(&result.back().insert)) {
        *previous += text;
        return;
      }
    }
    result.push_back(DocumentOperation{std::move(text), std::move(attributes)});
  };
  auto attributesOf = [](const Gtk::TextIter& at, bool paragraph) {
    std::map<std::string, AttributeValue> attributes;
    for (const auto& name : formatNamesAt(at)) {
      if (EditorTags::isParagraph(name) != paragraph) continue;
      if (auto attribute = EditorTags::attributeOf(name)) attributes[attribute->first] = attribute->second;
    }
    return attributes;
  };

  Gtk::TextIter at = self->begin();
  Gtk::TextIter lineStart = at;
  while (!at.is_end()) {
    if (at.ends_line()) {
      // A line end carries its line's paragraph formats.
      addText("\n", attributesOf(lineStart, true));
      at.forward_char();
      lineStart = at;
      continue;
    }
    Gtk::TextIter next = at;
    next.forward_to_tag_toggle(Glib::RefPtr<Gtk::TextTag>());
    Gtk::TextIter lineEnd = at;
    lineEnd.forward_to_line_end();
    if (next.compare(lineEnd) > 0) next = lineEnd;
    addText(self->get_text(at, next, true), attributesOf(at, false));
    at = next;
  }
  addText("\n", attributesOf(lineStart, true));
  return result;
}

}  // namespace plotloom
