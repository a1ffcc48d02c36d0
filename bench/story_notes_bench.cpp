// Story-note names on a page of 20,000 words with 500 entries: finding them in the text, marking
// the whole page in the real editor (in idle slices: the figure that matters is the longest
// single step of the main loop, against a frame's 16 ms), and what one keystroke then costs the
// main thread, the re-marking of its paragraph included (target under 2 ms; the argument is the
// number of entries, 0 for a page without story notes). Needs a display (make bench provides one).
#include "bench_gtk.hpp"
#include "core/mention_finder.hpp"
#include "editing/name_marker.hpp"
#include "services/ai_service_private.hpp"

#include <chrono>
#include <random>
#include <set>

using namespace plotloom;

namespace {

constexpr int kWords = 20000;
constexpr int kEntries = 500;

// Invented names: two or three syllables, capitalised, each used once.
std::vector<std::string> inventNames(std::mt19937& random, size_t count) {
  static const char* const kSyllables[] = {"ma", "ren", "to", "val", "ke", "ri",  "sa", "bel", "dor", "an",
                                           "li", "ov",  "ek", "thu", "ra", "mon", "ge", "la",  "vin", "os"};
  std::uniform_int_distribution<size_t> pick(0, std::size(kSyllables) - 1);
  std::uniform_int_distribution<int> length(2, 3);
  std::set<std::string> seen;
  std::vector<std::string> names;
  while (names.size() < count) {
    std::string name;
    for (int i = length(random); i > 0; --i) name += kSyllables[pick(random)];
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    if (seen.insert(name).second) names.push_back(name);
  }
  return names;
}

struct Story {
  StoryNotes notes;
  std::string page;
};

// 500 entries, each with a name and half of them with another (a surname, or a title of two
// words); a page whose paragraphs name one every 20 words or so, possessives among them.
const Story& story() {
  static const Story made = [] {
    std::mt19937 random(11);
    auto names = inventNames(random, kEntries * 2);
    Story story;
    for (int i = 0; i < kEntries; ++i) {
      auto note = std::make_shared<StoryNote>();
      note->id = "entry-" + std::to_string(i);
      note->name = names[i];
      if (i % 4 == 1) note->alsoCalled = {names[kEntries + i]};
      if (i % 4 == 3) note->alsoCalled = {"Old " + names[kEntries + i]};
      note->summary = "someone from the harbour";
      story.notes.push_back(note);
    }
    static const char* const kWordList[] = {"the",     "night", "was",  "dark",    "and",   "stormy,", "she",
                                            "said.",   "over",  "a",    "river",   "which", "ran",     "long",
                                            "through", "town",  "mare", "harbour", "Then",  "lamp"};
    std::uniform_int_distribution<size_t> word(0, std::size(kWordList) - 1);
    std::uniform_int_distribution<int> entry(0, kEntries - 1);
    std::uniform_int_distribution<int> paragraph(40, 160);
    std::uniform_int_distribution<int> mention(0, 19);
    int left = paragraph(random);
    for (int i = 0; i < kWords; ++i) {
      if (mention(random) == 0) {
        const auto& note = *story.notes[entry(random)];
        story.page += !note.alsoCalled.empty() && mention(random) < 10 ? note.alsoCalled[0] : note.name;
        if (mention(random) < 5) story.page += "'s";
      } else {
        story.page += kWordList[word(random)];
      }
      story.page += --left == 0 ? '\n' : ' ';
      if (left == 0) left = paragraph(random);
    }
    return story;
  }();
  return made;
}

struct Fixture : bench::PageEditor {
  std::shared_ptr<Page> page;

  Fixture() {
    editor->applySettings(PageSettings("Serif 13", 70, 1.5, 12, true, "en_US"));
    page = open(story().page);
    // Suggestions on, so the completion check runs in full (no server: nothing is sent).
    AICompletionServiceTesting::useSettings(services.completion, AISettings("", "m", "", 0.7, true, 50, 500));
    bench::drainMainLoop();
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_FindMentions(benchmark::State& state) {
  std::vector<MentionFinder::Name> names;
  for (const auto& note : story().notes)
    for (const auto& name : note->names()) names.push_back({name, note->id});
  const MentionFinder finder(std::move(names));
  size_t found = 0;
  for (auto _ : state) {
    found = finder.find(story().page).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["mentions"] = static_cast<double>(found);
}
BENCHMARK(BM_FindMentions)->Unit(benchmark::kMillisecond);

// From setting the story notes to the last name marked, every step of the main loop timed.
void BM_MarkWholePage(benchmark::State& state) {
  auto& editor = *fixture().editor;
  double longest = 0;
  int64_t steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    editor.setStoryNotes({});
    bench::drainMainLoop();
    state.ResumeTiming();
    auto start = Clock::now();
    editor.setStoryNotes(story().notes);
    longest = std::max(longest, millisecondsSince(start));
    while (editor.nameMarker()->pendingLines() > 0 || g_main_context_pending(nullptr)) {
      start = Clock::now();
      g_main_context_iteration(nullptr, FALSE);
      longest = std::max(longest, millisecondsSince(start));
      ++steps;
    }
  }
  state.counters["longest_step_ms"] = longest;
  state.counters["steps"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
  state.counters["words"] = static_cast<double>(editor.wordCount());
}
BENCHMARK(BM_MarkWholePage)->Unit(benchmark::kMillisecond);

// A character typed in the middle of the page, and everything the main loop then does for it: the
// document's count and history, the session, the completion check, the spell checker, the layout,
// and with story notes the marking of its paragraph.
void BM_Keystroke(benchmark::State& state) {
  static const Glib::ustring kProse =
      "She walked down to the harbour and waited for the boat, and the wind turned cold. ";
  auto& editor = *fixture().editor;
  // Each run types into the page as generated, not into the paragraph the last run made longer.
  fixture().open(story().page);
  editor.setStoryNotes(state.range(0) > 0 ? story().notes : StoryNotes{});
  if (auto* marker = editor.nameMarker()) marker->markAll();
  bench::drainMainLoop();
  auto buffer = editor.buffer();
  auto caret = buffer->get_iter_at_line(buffer->get_line_count() / 2);
  caret.forward_to_line_end();
  buffer->place_cursor(caret);
  double longest = 0;
  size_t next = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    bench::typeAtCaret(buffer, kProse.substr(next, 1));
    bench::drainMainLoop();
    longest = std::max(longest, millisecondsSince(start));
    next = (next + 1) % kProse.size();
  }
  state.counters["longest_ms"] = longest;
  state.counters["per_keystroke"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  editor.clearSuggestion();
}
BENCHMARK(BM_Keystroke)->Arg(0)->Arg(kEntries)->Unit(benchmark::kMicrosecond);

}  // namespace

const bench::Goals goals = {
    {"BM_MarkWholePage", bench::counter("longest_step_ms"), "story-note names marked on a 20,000-word page: longest step",
     bench::atMost(16, "ms")},
    {"BM_Keystroke/0", bench::counter("per_keystroke", 1e3), "a keystroke on a 20,000-word page", bench::below(2, "ms")},
    {"BM_Keystroke/500", bench::counter("per_keystroke", 1e3), "a keystroke on it with 500 story-note entries",
     bench::below(2, "ms")},
};

int main(int argc, char** argv) {
  return bench::runWithDisplay(argc, argv, "bench_story_notes");
}
