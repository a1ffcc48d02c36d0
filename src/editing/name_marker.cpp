// NameMarker: marks the names of story-note entries in a page, following its changes.
#include "editing/name_marker.hpp"

#include "editing/editor_tags.hpp"

#include <algorithm>

namespace plotloom {

// Sets up a cycle in which edits only add line numbers to `_dirty` and an idle handler later takes
// them out and marks those lines. It ends by noting the whole page, so the first marking takes the
// same path as later changes.
NameMarker::NameMarker(Glib::RefPtr<PageDocument> document, MentionFinder finder)
    : _document(std::move(document)), _finder(std::move(finder)) {
  _tag = EditorTags::get(_document->get_tag_table(), EditorTags::kStoryNoteName);
  // Runs after the buffer's own handler, so `end` already lies past the new text and line numbers
  // include the lines it added.
  _connections.push_back(_document->signal_insert().connect(
      [this](const Gtk::TextIter& end, const Glib::ustring& text, int) { onInsert(end, text); }, true));
  // Runs before the deletion: afterwards both iterators would meet at one place and the number of
  // lines removed could not be told.
  _connections.push_back(_document->signal_erase().connect(
      [this](const Gtk::TextIter& start, const Gtk::TextIter& end) { onErase(start, end); }, false));
  noteLines(0, _document->get_line_count() - 1);
}

// The handlers hold `this`, so they are disconnected before the tag is taken off.
NameMarker::~NameMarker() {
  for (auto& connection : _connections) connection.disconnect();
  _idle.disconnect();
  if (!_keepMarks) _document->remove_tag(_tag, _document->begin(), _document->end());
}

void NameMarker::noteLines(int first, int last) {
  for (int line = std::max(0, first); line <= last; ++line) _dirty.insert(_dirty.end(), line);
  _preferredLine = std::max(0, first);
  schedule();
}

void NameMarker::schedule() {
  // One idle source serves all noted lines; further edits while it is connected only add to the
  // set.
  if (_idle.connected() || _dirty.empty()) return;
  // Below redrawing and layout: what the writer typed shows first, its marks a moment later.
  _idle =
      Glib::signal_idle().connect(sigc::mem_fun(*this, &NameMarker::runSlice), Glib::PRIORITY_DEFAULT_IDLE);
}

bool NameMarker::runSlice() {
  const int64_t deadline = g_get_monotonic_time() + kSliceMicroseconds;
  bool changed = false;
  while (!_dirty.empty()) {
    auto next = _dirty.lower_bound(_preferredLine);
    if (next == _dirty.end()) next = _dirty.begin();
    const int line = *next;
    _dirty.erase(next);
    _preferredLine = line + 1;
    changed |= markLine(line);
    // Checked after a line is done, so each slice makes progress even if one paragraph outlasts
    // the limit.
    if (g_get_monotonic_time() >= deadline) break;
  }
  if (changed) _changed.emit();
  // Returning false removes the idle source, which lets `schedule` connect a new one after the
  // next edit.
  return !_dirty.empty();
}

void NameMarker::markAll() {
  _idle.disconnect();
  bool changed = false;
  while (!_dirty.empty()) {
    const int line = *_dirty.begin();
    _dirty.erase(_dirty.begin());
    changed |= markLine(line);
  }
  if (changed) _changed.emit();
}

std::vector<NameMarker::Mark> NameMarker::findInLine(const Gtk::TextIter& lineStart,
                                                     const Gtk::TextIter& lineEnd) const {
  std::vector<Mark> marks;
  // The slice holds a character for every embedded image too, so its characters are the buffer's.
  const Glib::ustring text = lineStart.get_slice(lineEnd);
  const std::string& bytes = text.raw();
  size_t byte = 0;
  int offset = lineStart.get_offset();
  // Turns the finder's byte positions into buffer offsets, counting on from the last position.
  // This needs mentions in ascending order without overlap. In "Zoë met Ana", Ana starts at byte 9
  // but character 8, so in a line starting at offset 100 its mark is 108 to 111.
  auto advance = [&](size_t to) {
    offset += static_cast<int>(g_utf8_strlen(bytes.data() + byte, static_cast<gssize>(to - byte)));
    byte = to;
  };
  for (auto& mention : _finder.find(bytes)) {
    advance(mention.start);
    const int start = offset;
    advance(mention.start + mention.length);
    marks.push_back({start, offset, std::move(mention.noteId)});
  }
  return marks;
}

bool NameMarker::markLine(int line) {
  if (line >= _document->get_line_count()) return false;
  Gtk::TextIter start = _document->get_iter_at_line(line);
  Gtk::TextIter end = start;
  // On a line end already, `forward_to_line_end` would go on to the end of the next line.
  if (!end.ends_line()) end.forward_to_line_end();
  const auto wanted = findInLine(start, end);

  // What is marked now, to leave a paragraph alone whose marks are right already.
  std::vector<std::pair<int, int>> present;
  for (Gtk::TextIter at = start; at.compare(end) < 0;) {
    // Stops when no tagged run starts before the line's end; a run reaching past it is cut off
    // there.
    if (!at.has_tag(_tag) && (!at.forward_to_tag_toggle(_tag) || at.compare(end) >= 0)) break;
    Gtk::TextIter runEnd = at;
    runEnd.forward_to_tag_toggle(_tag);
    if (runEnd.compare(end) > 0) runEnd = end;
    present.emplace_back(at.get_offset(), runEnd.get_offset());
    at = runEnd;
  }
  // Two lines joined may leave a mark on what was the line end between them.
  const bool overLineEnd = !end.is_end() && end.has_tag(_tag);
  const bool same = !overLineEnd && std::equal(present.begin(), present.end(), wanted.begin(), wanted.end(),
                                               [](const auto& mark, const Mark& want) {
                                                 return mark.first == want.start && mark.second == want.end;
                                               });
  if (same) return false;

  // Offsets, not iterators: every tag applied invalidates them.
  const int lineStart = start.get_offset();
  // One character more takes in the tagged line end, which would otherwise keep its mark.
  const int lineEnd = end.get_offset() + (overLineEnd ? 1 : 0);
  _document->remove_tag(_tag, _document->get_iter_at_offset(lineStart),
                        _document->get_iter_at_offset(lineEnd));
  for (const auto& mark : wanted)
    _document->apply_tag(_tag, _document->get_iter_at_offset(mark.start),
                         _document->get_iter_at_offset(mark.end));
  return true;
}

// The tag doesn't tell which entry it stands for, so the paragraph is searched again. The result
// can be empty where the text has changed since it was marked.
std::optional<NameMarker::Mark> NameMarker::markAt(const Gtk::TextIter& at) const {
  if (!at.has_tag(_tag)) return std::nullopt;
  Gtk::TextIter start = at, end = at;
  start.set_line_offset(0);
  if (!end.ends_line()) end.forward_to_line_end();
  const int offset = at.get_offset();
  for (auto& mark : findInLine(start, end))
    if (mark.start <= offset && offset < mark.end) return std::move(mark);
  return std::nullopt;
}

// --- Following the edits -------------------------------------------------------------------
// Lines are paragraphs. An edit notes the lines it leaves changed, and moves the lines noted
// after it by the line ends it added or took away.

void NameMarker::shiftLines(int after, int by) {
  if (by == 0) return;
  // The later numbers are taken out before going back in shifted, so old and new ones cannot
  // collide. They stay ascending, which suits the insertion hint at the end.
  auto from = _dirty.upper_bound(after);
  std::vector<int> moved(from, _dirty.end());
  _dirty.erase(from, _dirty.end());
  for (int line : moved) _dirty.insert(_dirty.end(), line + by);
}

void NameMarker::onInsert(const Gtk::TextIter& end, const Glib::ustring& text) {
  const int added = static_cast<int>(std::count(text.raw().begin(), text.raw().end(), '\n'));
  const int last = end.get_line();
  shiftLines(last - added, added);
  noteLines(last - added, last);
}

void NameMarker::onErase(const Gtk::TextIter& start, const Gtk::TextIter& end) {
  const int first = start.get_line();
  const int last = end.get_line();
  if (last > first) {
    _dirty.erase(_dirty.upper_bound(first), _dirty.upper_bound(last));
    shiftLines(first, first - last);
  }
  noteLines(first, first);
}

}  // namespace plotloom
