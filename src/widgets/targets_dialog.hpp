// TargetsDialog: asks for the novel's and the daily word target, one chapter's, or a sprint's
// length and goal.
#pragma once

#include "core/task.hpp"

#include <gtkmm/window.h>

#include <cstdint>
#include <optional>
#include <string>

namespace plotloom {

// Modal to `parent`, built afresh on each opening like the dialogs of widgets/dialogs.hpp: a
// flat "Cancel" before a raised "Set"; any other way of closing counts as "Cancel", and Enter in
// a field does not confirm. Each target is a spin button whose 0 means no target.
class TargetsDialog {
 public:
  // With a constructor rather than braces: see the note on aggregates in core/task.hpp.
  struct NovelTargets {
    NovelTargets(int64_t novel, int64_t daily) : novel(novel), daily(daily) {}
    int64_t novel;  // 0: none
    int64_t daily;  // 0: none
  };

  static constexpr int64_t kMostWords = 10'000'000;
  static constexpr int64_t kLongestSprint = 240;  // minutes

  struct SprintChoice {
    SprintChoice(int64_t minutes, int64_t goal) : minutes(minutes), goal(goal) {}
    int64_t minutes;
    int64_t goal;  // 0: none
  };
  // "Start a Sprint": "Minutes" and "Word goal", shown with the last ones. The choice, or
  // nothing when cancelled.
  static Task<std::optional<SprintChoice>> askSprint(Gtk::Window* parent, int64_t minutes, std::optional<int64_t> goal);

  // "Word Targets": a "Novel target" and a "Daily target", shown with the current ones. The
  // chosen targets, or nothing when cancelled.
  static Task<std::optional<NovelTargets>> askNovelTargets(Gtk::Window* parent, std::optional<int64_t> novel,
                                                           std::optional<int64_t> daily);

  // "Chapter Target" for the chapter titled `chapterTitle`: the chosen target (0: none), or
  // nothing when cancelled.
  static Task<std::optional<int64_t>> askChapterTarget(Gtk::Window* parent, std::string chapterTitle,
                                                       std::optional<int64_t> current);
};

}  // namespace plotloom
