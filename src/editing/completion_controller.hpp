// CompletionController: one editor's suggestions: each request, the word it brings, and where
// that word may be shown and accepted.
#pragma once

#include "core/gio.hpp"
#include "editing/page_document.hpp"
#include "models/story_note.hpp"
#include "services/ai_service.hpp"

#include <sigc++/signal.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace plotloom {

class StoryNotesPrompt;

// A word belongs to the place it was asked for: the page, the caret offset and the text just
// before it. It is offered only while the caret sits at that place, or after letters typed there
// that begin the word (then the rest of the word is offered); anything else drops it, and a word
// that arrives for a place the writer has left is never shown. Words of older requests are
// dropped when they arrive. Each request (its id, its place and its GCancellable) belongs to
// the controller alone: a newer request, another page or clear() drops a request still waiting
// to be sent and the word of one already sent; the controller's end cancels the request on the
// network too. Each request carries what the novel's story notes have for the text it sends.
//
// The path of a suggestion: the editor tells onEdited() (or the writer asks, askAtCaret()) → the
// controller asks the completion client → the word comes back here → the editor draws
// remainder() as the ghost → accept().
class CompletionController {
 public:
  explicit CompletionController(AICompletionService client);
  ~CompletionController();
  CompletionController(const CompletionController&) = delete;
  CompletionController& operator=(const CompletionController&) = delete;

  // The document shown now. Another document drops the suggestion and every request.
  void setDocument(Glib::RefPtr<PageDocument> document);

  // The novel's entries; later requests carry those their text names. Given again after any
  // change to them.
  void setStoryNotes(StoryNotes notes);

  // After a change of the text, or a move of the caret to another place: when the character
  // before the caret is a space and suggestions come after a pause, asks for a new word (the
  // old one goes); otherwise drops a suggestion that no longer continues at the caret.
  void onEdited();
  // The writer asked for a word at the caret, whatever is before it and however suggestions
  // come: asked at once, without the pause. After a word, the word offered begins with a blank
  // (unless it is punctuation that closes what comes before). Nothing while suggestions are off.
  void askAtCaret();

  // The part of the suggestion still to be typed, while it continues at the caret.
  std::optional<std::string> remainder() const;
  // Whether the ghost may be drawn: a suggestion continues at the caret and nothing follows the
  // caret on its line (the ghost never covers text).
  bool isShown() const;

  // Inserts the rest of the shown word at the caret and leaves the caret after it; false (and
  // nothing changes) when no word is shown.
  bool accept();
  // Drops the suggestion and every request still out.
  void clear();

  // The suggestion appeared, changed or went: the ghost is to be redrawn.
  sigc::signal<void()>& signalChanged() { return _changed; }

 private:
  // Where a word was asked for.
  struct Place {
    std::string pageId;
    int offset = 0;      // the caret, in characters
    std::string before;  // the text just before it then
  };
  struct Suggestion {
    std::string word;
    Place place;
  };

  Place placeOfCaret() const;
  // What of `word` is left to type when the caret is after `place`, or nothing when the text
  // there no longer leads into the word.
  std::optional<std::string> continuation(const std::string& word, const Place& place) const;
  void requestWord(AICompletionService::Requester::Wait wait);
  void deliver(uint64_t requestId, const std::string& word);
  void drop();
  void cancelRequest();

  AICompletionService _client;
  AICompletionService::Requester _requests{_client};  // this editor's, apart from other windows'
  std::shared_ptr<const StoryNotesPrompt> _notes;  // none while the novel has no entries
  Glib::RefPtr<PageDocument> _buffer;
  std::string _pageId;
  uint64_t _lastRequest = 0;         // the id of the newest request
  std::optional<Place> _requested;   // where the newest request still out was made
  GObjectPtr<GCancellable> _cancellable;  // of the newest request, cancelled when the controller goes
  std::optional<Suggestion> _suggestion;
  sigc::signal<void()> _changed;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace plotloom
