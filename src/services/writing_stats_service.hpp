// WritingStatsService and WritingStatsRecorder: the stats file beside a novel's manifest, and the
// words written while the novel is open in a window.
#pragma once

#include "core/date_time.hpp"
#include "core/files.hpp"
#include "core/task.hpp"
#include "models/writing_stats.hpp"

#include <sigc++/signal.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plotloom {

// The stats file, ".plotloom-stats" in the novel's folder. It is never required: a novel without
// one has no targets and no history, and versions of the program that predate it ignore it.
class WritingStatsService {
 public:
  static inline constexpr std::string_view kFileName = ".plotloom-stats";
  // Where an unreadable stats file is moved before a new one takes its place.
  static inline constexpr std::string_view kUnreadableSuffix = ".unreadable";

  static std::string pathIn(const std::string& projectPath);

  // The stats of the novel in `projectPath`: empty when it has no stats file. Throws when there
  // is one that cannot be read (GlibError) or understood (FormatError), naming the file.
  // With a `version`, it records which version of the file was read.
  static Task<WritingStats> read(std::string projectPath, std::shared_ptr<FileVersion> version = nullptr);
};

// The words written in one window on one novel, and its targets. Words written are counted per
// edit of the open page, from the change of the page's word count:
//   - an edit that adds words counts them; one that removes words counts them down. A day's
//     total (and the session's) can fall, but never below zero;
//   - an edit that changes the count by more than kMostWordsPerEdit (25) words at once is not
//     writing but moving text (a paste, cutting a block, Replace All, restoring a snapshot, an
//     import) and is left out, in both directions;
//   - creating, deleting or reordering pages and chapters is not writing: the owner calls
//     recordEdit only for edits of the open page;
//   - "today" is the writer's local calendar date at the moment of the edit; "this session" is
//     since this recorder was made (when the novel was opened in the window), kept in memory only.
//
// The file is written atomically, at most once every `writeEvery` (a minute) while there are
// unwritten words, so that a crash loses at most that much; a change of the targets is written
// at once. Nothing is ever written for a novel whose writer neither wrote nor set a target here.
// A stats file that was unreadable when the novel opened is moved aside (".unreadable", or
// ".unreadable-2" and on when that name is taken) before the first write, and stderr says so.
class WritingStatsRecorder {
 public:
  using Clock = std::function<DateTime()>;
  static constexpr int64_t kMostWordsPerEdit = 25;
  static constexpr std::chrono::milliseconds kWriteEvery{60000};

  // A constructor rather than braces: see the note on aggregates in core/task.hpp.
  using Write = std::function<Task<void>(std::string path, std::string contents)>;
  struct Options {
    Options(Clock clock = &DateTime::now, std::chrono::milliseconds writeEvery = kWriteEvery)
        : clock(std::move(clock)), writeEvery(writeEvery) {}
    Clock clock;                          // the time of each edit (any zone; read as local)
    std::chrono::milliseconds writeEvery;  // shorter in tests
    // Records which version of the file was read, when given.
    std::shared_ptr<FileVersion> version;
    // How the file is written (a plain atomic write when not given): through whoever keeps it
    // one with changes made elsewhere.
    Write write;
  };

  // `stats` as read from the novel's file; `unreadable`: why the file there could not be read.
  WritingStatsRecorder(std::string projectPath, WritingStats stats, std::optional<std::string> unreadable = std::nullopt,
                       Options options = Options());
  // Starts writing what is not on disk yet, without waiting for it.
  ~WritingStatsRecorder();
  WritingStatsRecorder(const WritingStatsRecorder&) = delete;
  WritingStatsRecorder& operator=(const WritingStatsRecorder&) = delete;

  // Reads the novel's stats file and makes the recorder for it. An unreadable file is named on
  // stderr and the recorder starts with empty stats (the file is set aside at the first write).
  static Task<std::shared_ptr<WritingStatsRecorder>> open(std::string projectPath, Options options = Options());

  // An edit of the open page changed its word count from `countBefore` to `countAfter`.
  void recordEdit(int64_t countBefore, int64_t countAfter);
  // A sprint ended: kept with the history (written soon, as the words are).
  void recordSprint(WritingSprint sprint);
  // The history merged with a version written elsewhere takes the place of this one's; whoever
  // merged it writes it (when it holds anything of this window's), so nothing is left to write
  // here. The words of this session stay.
  void takeIn(WritingStats merged);

  // The local calendar date now, by the recorder's clock.
  DateTime::Date today() const;
  int64_t wordsToday() const;
  int64_t wordsThisSession() const;
  const WritingStats& stats() const;
  const WritingTargets& targets() const;

  // Sets the novel's and the daily target (nothing, or a count below 1: no target) and writes
  // the file at once; completes when it is on disk, or throws why it could not be written (the
  // targets stay set and are written with the next write).
  Task<void> setTargets(std::optional<int64_t> novel, std::optional<int64_t> daily);
  // The same for one chapter's target.
  Task<void> setChapterTarget(std::string chapterId, std::optional<int64_t> target);

  // Completes when the latest state is on disk (at once when nothing is waiting to be written);
  // throws why it could not be written. For closing the window.
  Task<void> flush();
  // Whether something recorded or set is not on disk yet.
  bool hasUnwrittenChanges() const;

  const std::string& path() const;
  // The novel moved to `projectPath` (its conflict copy): the stats file is written there from
  // now on, soon, with everything the recorder holds.
  void moveTo(const std::string& projectPath);

  // Words were recorded or targets set.
  sigc::signal<void()>& signalChanged();
  // A write of the file completed; the file holds what was recorded when it started.
  sigc::signal<void()>& signalWritten();

 private:
  struct State;
  static Task<void> writeNow(std::shared_ptr<State> state);
  static Task<void> writeInBackground(std::shared_ptr<State> state);
  static Task<void> setAsideUnreadable(std::shared_ptr<State> state);
  static void armTimer(const std::shared_ptr<State>& state);
  void changed();

  std::shared_ptr<State> _state;
};

}  // namespace plotloom
