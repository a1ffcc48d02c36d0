// StoryNotesPrompt: what of a novel's story notes a suggestion request carries.
#include "services/story_notes_prompt.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace plotloom {

namespace {

// Chooses which story notes go along with a text and writes them as one message within a fixed
// budget. The constructor indexes the names of the notes, and messageFor counts their mentions in
// the text, turns each note that qualifies into a candidate line, ranks the candidates and takes
// those that fit. Ranking decides only who gets in; the message itself follows the order of the
// notes, with the always-included ones first.
struct Candidate {
  size_t order = 0;  // in the notes
  bool always = false;
  int64_t mentions = 0;
  size_t lastMention = 0;  // where the text names it last, in bytes
  std::string line;
  size_t length = 0;
};

}  // namespace

// The count reads the member, since the parameter of the same name has been moved from by then;
// `text` must therefore stay declared before `characters`.
StoryNotesPrompt::Message::Message(std::string text, size_t entries, size_t leftOut)
    : text(std::move(text)), entries(entries), characters(utf16Length(this->text)), leftOut(leftOut) {}

// Every name is filed under its note's id, so mentions by different names add up for one note.
StoryNotesPrompt::StoryNotesPrompt(StoryNotes notes) : _notes(std::move(notes)) {
  std::vector<MentionFinder::Name> names;
  for (const auto& note : _notes)
    for (auto& name : note->names()) names.push_back({std::move(name), note->id});
  _finder = MentionFinder(std::move(names));
}

std::string StoryNotesPrompt::lineOf(const StoryNote& note) {
  const std::string name = oneLine(note.name);
  const std::string summary = oneLine(note.summary);
  std::string others;
  for (const auto& other : note.alsoCalled) {
    std::string each = oneLine(other);
    if (each.empty()) continue;
    if (!others.empty()) others += ", ";
    others += each;
  }
  if (name.empty() && others.empty() && summary.empty()) return "";
  std::string line = std::string(StoryNote::labelOf(note.kind)) + ":";
  if (!name.empty()) line += " " + name;
  // With L as the label: "L: Ann (also called Nan): a baker", without the name "L: also called
  // Nan: a baker", with the summary alone "L: a baker".
  if (!others.empty()) line += name.empty() ? " also called " + others : " (also called " + others + ")";
  if (!summary.empty()) line += (name.empty() && others.empty() ? " " : ": ") + summary;
  return line;
}

std::optional<StoryNotesPrompt::Message> StoryNotesPrompt::messageFor(std::string_view text) const {
  if (_notes.empty()) return std::nullopt;
  struct Named {
    int64_t count = 0;
    size_t last = 0;
  };
  std::unordered_map<std::string, Named> named;
  if (!_finder.empty()) {
    for (const auto& mention : _finder.find(text)) {
      Named& each = named[mention.noteId];
      ++each.count;
      each.last = mention.start;
    }
  }

  std::vector<Candidate> candidates;
  for (size_t i = 0; i < _notes.size(); ++i) {
    const StoryNote& note = *_notes[i];
    auto found = named.find(note.id);
    if (!note.alwaysInclude && found == named.end()) continue;
    Candidate candidate;
    candidate.order = i;
    candidate.always = note.alwaysInclude;
    if (found != named.end()) {
      candidate.mentions = found->second.count;
      candidate.lastMention = found->second.last;
    }
    candidate.line = lineOf(note);
    // A note with nothing to say is dropped here, so it does not count as left out either.
    if (candidate.line.empty()) continue;
    candidate.length = utf16Length(candidate.line);
    candidates.push_back(std::move(candidate));
  }
  if (candidates.empty()) return std::nullopt;

  // Who goes first when not all fit.
  std::vector<const Candidate*> ranked;
  // These pointers hold only while `candidates` does not grow.
  for (const auto& candidate : candidates) ranked.push_back(&candidate);
  std::sort(ranked.begin(), ranked.end(), [](const Candidate* a, const Candidate* b) {
    if (a->always != b->always) return a->always;
    if (a->mentions != b->mentions) return a->mentions > b->mentions;
    if (a->lastMention != b->lastMention) return a->lastMention > b->lastMention;
    return a->order < b->order;
  });
  size_t room = kBudget - utf16Length(kHeading);
  std::vector<const Candidate*> taken;
  for (const Candidate* candidate : ranked) {
    // Skips rather than stops, so a shorter line further down can still fit: with room for 50,
    // lengths 30, 25 and 10 take the first (19 left), pass over the second and take the third (8
    // left).
    if (candidate->length + 1 > room) continue;  // its line and the line end before it
    room -= candidate->length + 1;
    taken.push_back(candidate);
  }
  const size_t leftOut = candidates.size() - taken.size();
  // Unlike nullopt, this tells the caller that notes qualified but none fitted.
  if (taken.empty()) return Message("", 0, leftOut);

  // What goes is written in a fixed order, whatever the ranking was.
  std::sort(taken.begin(), taken.end(), [](const Candidate* a, const Candidate* b) {
    return std::tie(b->always, a->order) < std::tie(a->always, b->order);
  });
  std::string message(kHeading);
  for (const Candidate* candidate : taken) {
    message += '\n';
    message += candidate->line;
  }
  return Message(std::move(message), taken.size(), leftOut);
}

}  // namespace plotloom
