// StoryNotesPrompt: what of a novel's story notes a suggestion request carries.
#pragma once

#include "core/mention_finder.hpp"
#include "models/story_note.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace plotloom {

// Built from a novel's entries (anew whenever they change), then asked once per request with the
// text the request sends. The message names, for each entry it carries, the kind, the name, the
// other names and the summary, one entry a line under a heading, never the free notes.
//
// Which entries: those marked "Always include", and those the text names. Within the budget
// (2,000 characters of the whole message), always-included entries come first: the writer asked
// for them. The mentioned ones follow by how often the text names them, and between equals the
// one named nearer the caret; an entry that no longer fits is left out and the next ones are
// still tried, so the least mentioned go first.
//
// In what order: always-included entries, then mentioned ones, each group in the order of the
// notes, never in the order the text names them. A local server that keeps the prompt it read
// last reuses it as far as it is unchanged, and the always-included part leads every request.
class StoryNotesPrompt {
 public:
  // Characters of the whole message, counted as UTF-16 code units as the context before the
  // caret is.
  static constexpr size_t kBudget = 2000;
  static constexpr std::string_view kHeading =
      "Story notes (who and what the text may name), to help choose the next word:";

  // What one request carries.
  class Message {
   public:
    Message(std::string text, size_t entries, size_t leftOut);
    std::string text;  // empty when no entry fits
    size_t entries;    // how many entries it carries
    size_t characters;
    size_t leftOut;  // entries that were to go with it but did not fit
  };

  StoryNotesPrompt() = default;
  explicit StoryNotesPrompt(StoryNotes notes);

  bool empty() const { return _notes.empty(); }
  // The message for a request that sends `text`; none when the text names no entry and none is
  // always included.
  std::optional<Message> messageFor(std::string_view text) const;

  // One entry as the message writes it, on one line: "Character: Maren (also called Mare): the
  // keeper's daughter". Empty for an entry with no name, other name or summary.
  static std::string lineOf(const StoryNote& note);

 private:
  StoryNotes _notes;
  MentionFinder _finder;
};

}  // namespace plotloom
