// WritingStatsService and WritingStatsRecorder: the stats file beside a novel's manifest, and the
// words written while the novel is open in a window.
#include "services/writing_stats_service.hpp"

#include "core/async_event.hpp"
#include "core/errors.hpp"
#include "core/files.hpp"
#include "core/timer.hpp"

#include <algorithm>
#include <cstdio>

namespace plotloom {

std::string WritingStatsService::pathIn(const std::string& projectPath) {
  return projectPath + "/" + std::string(kFileName);
}

Task<WritingStats> WritingStatsService::read(std::string projectPath, std::shared_ptr<FileVersion> version) {
  const std::string path = pathIn(projectPath);
  auto reading = Files::readIfExists(path, std::move(version));
  auto text = co_await reading;
  if (!text) co_return WritingStats();
  co_return withFormatContext("Cannot read the writing history \"" + path + "\"",
                              [&] { return WritingStats::fromJsonString(*text); });
}

struct WritingStatsRecorder::State {
  State(std::string path, WritingStats stats, std::optional<std::string> unreadable, Options options)
      : path(std::move(path)), stats(std::move(stats)), unreadable(std::move(unreadable)), options(std::move(options)) {}

  std::string path;
  WritingStats stats;
  std::optional<std::string> unreadable;     // why the file could not be read, until it is set aside
  std::shared_ptr<AsyncEvent> settingAside;  // while it is being set aside
  const Options options;
  int64_t session = 0;
  // Every change counts one up; `written` is the count the file on disk holds.
  uint64_t generation = 0;
  uint64_t written = 0;
  std::unique_ptr<Timer> timer;  // the next write of recorded words
  sigc::signal<void()> changed;
  sigc::signal<void()> wroteFile;
};

WritingStatsRecorder::WritingStatsRecorder(std::string projectPath, WritingStats stats,
                                           std::optional<std::string> unreadable, Options options)
    : _state(std::make_shared<State>(WritingStatsService::pathIn(projectPath), std::move(stats), std::move(unreadable),
                                     std::move(options))) {}

WritingStatsRecorder::~WritingStatsRecorder() {
  _state->timer.reset();
  // The write holds the state; it goes once the write is done.
  if (hasUnwrittenChanges()) writeInBackground(_state).detach();
}

Task<std::shared_ptr<WritingStatsRecorder>> WritingStatsRecorder::open(std::string projectPath, Options options) {
  WritingStats stats;
  std::optional<std::string> unreadable;
  try {
    auto reading = WritingStatsService::read(projectPath, options.version);
    stats = co_await reading;
  } catch (const std::exception& e) {
    unreadable = e.what();
    std::fprintf(stderr, "%s; the writing history starts afresh\n", e.what());
  }
  co_return std::make_shared<WritingStatsRecorder>(std::move(projectPath), std::move(stats), std::move(unreadable),
                                                   std::move(options));
}

DateTime::Date WritingStatsRecorder::today() const {
  // An instant read from a text with a zone is shown in UTC; the writer's day is the local one.
  return DateTime::fromMicroseconds(_state->options.clock().microsecondsSinceEpoch()).date();
}

void WritingStatsRecorder::recordEdit(int64_t countBefore, int64_t countAfter) {
  int64_t change = 0;
  if (__builtin_sub_overflow(countAfter, countBefore, &change)) return;
  if (change == 0 || change > kMostWordsPerEdit || change < -kMostWordsPerEdit) return;
  auto& state = *_state;
  const std::string day = dayKey(today());
  auto found = state.stats.days.find(day);
  const int64_t before = found == state.stats.days.end() ? 0 : found->second;
  const int64_t after = std::clamp<int64_t>(before + change, 0, WritingStats::kMostWords);
  const int64_t session = std::max<int64_t>(state.session + change, 0);
  if (after == before && session == state.session) return;
  state.stats.days[day] = after;
  state.session = session;
  changed();
  if (!state.timer) armTimer(_state);
}

void WritingStatsRecorder::recordSprint(WritingSprint sprint) {
  auto& sprints = _state->stats.sprints;
  sprints.push_back(std::move(sprint));
  if (sprints.size() > WritingStats::kMostSprints)
    sprints.erase(sprints.begin(), sprints.begin() + static_cast<ptrdiff_t>(sprints.size() - WritingStats::kMostSprints));
  changed();
  if (!_state->timer) armTimer(_state);
}

void WritingStatsRecorder::takeIn(WritingStats merged) {
  auto& state = *_state;
  // What is there now was read: it is no longer the unreadable file to set aside.
  state.unreadable.reset();
  if (merged == state.stats) return;
  state.stats = std::move(merged);
  // Not a change of this window's: nothing more to write unless one follows.
  state.written = state.generation;
  state.timer.reset();
  state.changed.emit();
}

int64_t WritingStatsRecorder::wordsToday() const {
  return _state->stats.wordsOn(today());
}

int64_t WritingStatsRecorder::wordsThisSession() const {
  return _state->session;
}

const WritingStats& WritingStatsRecorder::stats() const {
  return _state->stats;
}

const WritingTargets& WritingStatsRecorder::targets() const {
  return _state->stats.targets;
}

const std::string& WritingStatsRecorder::path() const {
  return _state->path;
}

void WritingStatsRecorder::moveTo(const std::string& projectPath) {
  _state->path = WritingStatsService::pathIn(projectPath);
  // The file carried into the new folder may be older than what is held here.
  if (_state->generation == 0) return;
  _state->written = 0;
  if (!_state->timer) armTimer(_state);
}

Task<void> WritingStatsRecorder::setTargets(std::optional<int64_t> novel, std::optional<int64_t> daily) {
  auto state = _state;
  auto valid = [](std::optional<int64_t> words) -> std::optional<int64_t> {
    if (!words || *words < 1) return std::nullopt;
    return std::min(*words, WritingStats::kMostWords);
  };
  auto& targets = state->stats.targets;
  if (targets.novel == valid(novel) && targets.daily == valid(daily)) co_return;
  targets.novel = valid(novel);
  targets.daily = valid(daily);
  changed();
  auto write = writeNow(state);
  co_await write;
}

Task<void> WritingStatsRecorder::setChapterTarget(std::string chapterId, std::optional<int64_t> target) {
  auto state = _state;
  auto& chapters = state->stats.targets.chapters;
  if (target && *target >= 1) {
    const int64_t words = std::min(*target, WritingStats::kMostWords);
    if (chapters.count(chapterId) && chapters[chapterId] == words) co_return;
    chapters[chapterId] = words;
  } else if (chapters.erase(chapterId) == 0) {
    co_return;
  }
  changed();
  auto write = writeNow(state);
  co_await write;
}

Task<void> WritingStatsRecorder::flush() {
  auto state = _state;
  if (state->written == state->generation) co_return;
  auto write = writeNow(state);
  co_await write;
}

bool WritingStatsRecorder::hasUnwrittenChanges() const {
  return _state->written != _state->generation;
}

sigc::signal<void()>& WritingStatsRecorder::signalChanged() {
  return _state->changed;
}

sigc::signal<void()>& WritingStatsRecorder::signalWritten() {
  return _state->wroteFile;
}

void WritingStatsRecorder::changed() {
  ++_state->generation;
  _state->changed.emit();
}

void WritingStatsRecorder::armTimer(const std::shared_ptr<State>& state) {
  std::weak_ptr<State> weak = state;
  state->timer = std::make_unique<Timer>(state->options.writeEvery, [weak] {
    auto state = weak.lock();
    if (!state) return;
    auto done = std::move(state->timer);  // dropped after this callback: the timer owns it
    writeInBackground(state).detach();
  });
}

Task<void> WritingStatsRecorder::writeNow(std::shared_ptr<State> state) {
  // This write carries everything recorded so far; a later change arms the timer again.
  state->timer.reset();
  if (state->unreadable) {
    auto setAside = setAsideUnreadable(state);
    co_await setAside;
  }
  // Taken only now, so that writes started while the old file was set aside carry the latest.
  const uint64_t generation = state->generation;
  auto write = state->options.write ? state->options.write(state->path, state->stats.toJsonString())
                                    : Files::writeAtomically(state->path, state->stats.toJsonString());
  co_await write;
  state->written = std::max(state->written, generation);
  state->wroteFile.emit();
}

Task<void> WritingStatsRecorder::writeInBackground(std::shared_ptr<State> state) {
  std::optional<std::string> failure;
  try {
    auto write = writeNow(state);
    co_await write;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure) co_return;
  std::fprintf(stderr, "Could not save the writing history: %s\n", failure->c_str());
  // Tried again after the same while, with or without new words.
  if (!state->timer && state->written != state->generation) armTimer(state);
}

Task<void> WritingStatsRecorder::setAsideUnreadable(std::shared_ptr<State> state) {
  // Writes started meanwhile wait for the one move under way.
  if (auto underWay = state->settingAside) {
    co_await underWay->wait();
    co_return;
  }
  auto done = std::make_shared<AsyncEvent>();
  state->settingAside = done;
  std::optional<std::string> movedTo;  // nothing when it was removed meanwhile
  try {
    auto move = Files::moveAside(state->path, std::string(WritingStatsService::kUnreadableSuffix));
    movedTo = co_await move;
  } catch (const std::exception&) {
    // Not written over: the next write tries to set it aside again.
    state->settingAside.reset();
    done->fail(std::current_exception());
    throw;
  }
  if (movedTo)
    std::fprintf(stderr, "The writing history \"%s\" could not be read (%s); it was moved to \"%s\"\n",
                 state->path.c_str(), state->unreadable->c_str(), movedTo->c_str());
  state->unreadable.reset();
  state->settingAside.reset();
  done->succeed();
}

}  // namespace plotloom
