// CompletionController: one editor's suggestions: each request, the word it brings, and where
// that word may be shown and accepted.
#include "editing/completion_controller.hpp"

#include "core/log.hpp"
#include "core/text.hpp"
#include "services/ai_service.hpp"
#include "services/story_notes_prompt.hpp"

#include <algorithm>

namespace plotloom {

namespace {

// How much of the text before the caret identifies the place of a request.
constexpr int kPlaceCharacters = 64;

Gtk::TextIter selectionStart(const Glib::RefPtr<Gtk::TextBuffer>& buffer) {
  Gtk::TextIter start, end;
  buffer->get_selection_bounds(start, end);  // both at the caret when nothing is selected
  return start;
}

// At most `limit` UTF-16 code units of `text` that end at its end; a character outside the basic
// plane that would be cut in half is left out whole.
std::string lastUtf16Units(std::string text, int64_t limit) {
  if (limit <= 0) return "";
  size_t units = utf16Length(text);
  if (units <= static_cast<size_t>(limit)) return text;
  size_t cut = byteOffsetOfUtf16(text, units - static_cast<size_t>(limit));
  if (utf16Length(std::string_view(text).substr(cut)) > static_cast<size_t>(limit))
    cut += static_cast<size_t>(g_utf8_skip[static_cast<unsigned char>(text[cut])]);
  text.erase(0, cut);
  return text;
}

// The word as it is offered after the text `before`: right after a word it begins with a blank,
// unless it closes what comes before (",", ".", "’s", a closing bracket or quotation mark).
std::string placedAfter(const std::string& before, const std::string& word) {
  if (before.empty() || word.empty()) return word;
  const gchar* last = g_utf8_find_prev_char(before.data(), before.data() + before.size());
  if (!last || isWhiteSpace(g_utf8_get_char(last))) return word;
  static const std::u32string kCloses = U",.;:!?\u2026)]}\u201d\u2019\u00bb'";
  if (kCloses.find(g_utf8_get_char(word.c_str())) != std::u32string::npos) return word;
  return " " + word;
}

}  // namespace

CompletionController::CompletionController(AICompletionService client) : _client(std::move(client)) {}

CompletionController::~CompletionController() {
  // Nothing is left on the network for an editor that has gone.
  _requests.cancelPending();
  if (_cancellable) g_cancellable_cancel(_cancellable.get());
  _alive.reset();
}

void CompletionController::setDocument(Glib::RefPtr<PageDocument> document) {
  if (document == _buffer) return;
  clear();
  _buffer = std::move(document);
  _pageId = _buffer && _buffer->page() ? _buffer->page()->id : std::string();
}

void CompletionController::setStoryNotes(StoryNotes notes) {
  _notes = notes.empty() ? nullptr : std::make_shared<const StoryNotesPrompt>(std::move(notes));
}

void CompletionController::cancelRequest() {
  // A request still waiting for its pause is never sent. One already sent runs to its answer or
  // its time limit (a slow server is not asked again and again), and its word is dropped by id.
  _requests.cancelPending();
}

CompletionController::Place CompletionController::placeOfCaret() const {
  Gtk::TextIter caret = selectionStart(_buffer);
  Gtk::TextIter from = caret;
  from.backward_chars(std::min(kPlaceCharacters, caret.get_offset()));
  return Place{_pageId, caret.get_offset(), _buffer->get_text(from, caret, true)};
}

std::optional<std::string> CompletionController::continuation(const std::string& word, const Place& place) const {
  if (place.pageId != _pageId) return std::nullopt;
  Gtk::TextIter start, end;
  if (_buffer->get_selection_bounds(start, end)) return std::nullopt;
  if (start.get_offset() < place.offset) return std::nullopt;
  Gtk::TextIter at = _buffer->get_iter_at_offset(place.offset);
  Gtk::TextIter from = at;
  from.backward_chars(static_cast<int>(g_utf8_strlen(place.before.data(), static_cast<gssize>(place.before.size()))));
  if (_buffer->get_text(from, at, true) != place.before) return std::nullopt;
  const std::string typed = _buffer->get_text(at, start, true);
  if (typed.size() >= word.size() || word.compare(0, typed.size(), typed) != 0) return std::nullopt;
  return word.substr(typed.size());
}

std::optional<std::string> CompletionController::remainder() const {
  if (!_suggestion) return std::nullopt;
  return continuation(_suggestion->word, _suggestion->place);
}

bool CompletionController::isShown() const {
  return _buffer && remainder().has_value() && selectionStart(_buffer).ends_line();
}

void CompletionController::onEdited() {
  if (!_buffer) return;
  const AISettings settings = _client.settings();
  Gtk::TextIter caret = selectionStart(_buffer);
  bool afterSpace = false;
  if (settings.enabled && settings.suggest == AISettings::Suggest::kAfterPause && !caret.is_start()) {
    Gtk::TextIter before = caret;
    before.backward_char();
    afterSpace = before.get_char() == U' ';
  }
  if (afterSpace) {
    requestWord(AICompletionService::Requester::Wait::kPause);
    return;
  }
  if (_suggestion && !remainder()) drop();
  else if (_suggestion) _changed.emit();  // the rest of the word to show changed
}

void CompletionController::askAtCaret() {
  if (!_buffer || !_client.settings().enabled) return;
  requestWord(AICompletionService::Requester::Wait::kNone);
}

void CompletionController::requestWord(AICompletionService::Requester::Wait wait) {
  cancelRequest();
  if (_suggestion) {
    logDiagnostic("[Editor] Clearing old suggestion");
    drop();
  }
  const Place place = placeOfCaret();
  Gtk::TextIter caret = _buffer->get_iter_at_offset(place.offset);
  const int64_t limit = _client.settings().contextLength;
  Gtk::TextIter from = caret;
  from.backward_chars(static_cast<int>(std::clamp<int64_t>(limit, 0, caret.get_offset())));
  std::string context = lastUtf16Units(_buffer->get_text(from, caret, true), limit);

  const uint64_t id = ++_lastRequest;
  _requested = place;
  logDiagnostic("[Editor] Requesting completion for: \"" + context + "\"");
  std::weak_ptr<bool> alive = _alive;
  _cancellable = adoptRef(g_cancellable_new());
  _requests.request(
      std::move(context),
      [this, alive, id](const std::string& word) {
        logDiagnostic("[Editor] Got suggestion: \"" + word + "\"");
        if (alive.expired()) return;  // the editor has left the screen
        deliver(id, word);
      },
      _cancellable.get(), _notes, wait);
}

void CompletionController::deliver(uint64_t requestId, const std::string& word) {
  // Only the newest request's word, and only while the writer is still at its place.
  if (requestId != _lastRequest || !_requested) return;
  Place place = std::move(*_requested);
  _requested.reset();
  _cancellable.reset();
  std::string offered = placedAfter(place.before, word);
  if (offered.empty() || !continuation(offered, place)) return;
  _suggestion = Suggestion{std::move(offered), std::move(place)};
  _changed.emit();
}

bool CompletionController::accept() {
  if (!isShown()) return false;
  const std::string rest = *remainder();
  drop();
  Gtk::TextIter caret = selectionStart(_buffer);
  Gtk::TextIter after = _buffer->insert(caret, rest);
  _buffer->place_cursor(after);
  return true;
}

void CompletionController::drop() {
  if (!_suggestion) return;
  _suggestion.reset();
  _changed.emit();
}

void CompletionController::clear() {
  cancelRequest();
  ++_lastRequest;  // a word still on its way is dropped when it arrives
  _requested.reset();
  drop();
}

}  // namespace plotloom
