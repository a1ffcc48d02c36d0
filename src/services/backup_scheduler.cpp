// BackupScheduler: when the open novel is backed up — at most once an interval while it changes,
// on demand, and once more when it closes.
#include "services/backup_scheduler.hpp"

#include "core/async_event.hpp"
#include "core/timer.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

namespace plotloom {

struct BackupScheduler::State {
  State(BackupService service, std::string projectPath, std::chrono::milliseconds interval)
      : service(std::move(service)), projectPath(std::move(projectPath)), interval(interval) {}

  const BackupService service;
  std::string projectPath;
  const std::chrono::milliseconds interval;
  bool changed = false;      // since the last backup started
  bool finished = false;     // the novel is closing: no more waits
  bool alive = true;         // the scheduler is still there to tell anyone
  bool failureTold = false;  // until a backup succeeds
  int running = 0;           // backups started and not ended (waiting for their turn, too)
  std::shared_ptr<AsyncEvent> last;  // set when the last backup started has ended
  std::unique_ptr<Timer> timer;      // the wait before the next automatic backup
  sigc::signal<void(std::string)> failed;
  sigc::signal<void(BackupOutcome)> backedUp;
};

BackupScheduler::BackupScheduler(BackupService service, std::string projectPath, std::chrono::milliseconds interval)
    : _state(std::make_shared<State>(std::move(service), std::move(projectPath), interval)) {}

BackupScheduler::~BackupScheduler() {
  _state->alive = false;
  _state->timer.reset();
  _state->failed.clear();
  _state->backedUp.clear();
}

void BackupScheduler::noteChange() {
  if (_state->finished) return;
  _state->changed = true;
  if (!_state->timer) armTimer(_state);
}

void BackupScheduler::moveTo(std::string projectPath) {
  _state->projectPath = std::move(projectPath);
  noteChange();
}

const BackupService& BackupScheduler::service() const {
  return _state->service;
}

Task<BackupOutcome> BackupScheduler::backUpNow() {
  auto state = _state;
  try {
    auto run = runInTurn(state);
    co_return co_await run;
  } catch (...) {
    state->failureTold = true;
    throw;
  }
}

Task<void> BackupScheduler::finish() {
  auto state = _state;
  state->finished = true;
  state->timer.reset();
  auto run = runAutomatically(state);
  co_await run;
}

namespace {

Task<void> finishHolding(std::shared_ptr<BackupScheduler> scheduler, GApplication* application) {
  auto finishing = scheduler->finish();
  co_await finishing;
  if (application) {
    g_application_release(application);
    g_object_unref(application);
  }
}

}  // namespace

void BackupScheduler::finishInBackground(std::unique_ptr<BackupScheduler> scheduler) {
  if (!scheduler) return;
  GApplication* application = g_application_get_default();
  if (application) {
    g_object_ref(application);
    g_application_hold(application);
  }
  finishHolding(std::shared_ptr<BackupScheduler>(std::move(scheduler)), application).detach();
}

bool BackupScheduler::isRunning() const {
  return _state->running > 0;
}

bool BackupScheduler::tickNow() {
  if (!_state->timer) return false;
  _state->timer.reset();
  if (_state->changed && !_state->finished) runAutomatically(_state).detach();
  return true;
}

sigc::signal<void(std::string)>& BackupScheduler::signalFailed() {
  return _state->failed;
}

sigc::signal<void(BackupOutcome)>& BackupScheduler::signalBackedUp() {
  return _state->backedUp;
}

void BackupScheduler::armTimer(const std::shared_ptr<State>& state) {
  std::weak_ptr<State> weak = state;
  state->timer = std::make_unique<Timer>(state->interval, [weak] {
    auto state = weak.lock();
    if (!state) return;
    auto done = std::move(state->timer);  // dropped after this callback: the timer owns it
    if (state->changed && !state->finished) runAutomatically(state).detach();
  });
}

Task<BackupOutcome> BackupScheduler::runInTurn(std::shared_ptr<State> state) {
  auto mine = std::make_shared<AsyncEvent>();
  auto previous = std::exchange(state->last, mine);
  ++state->running;
  if (previous) co_await previous->wait();
  // Changes from now on are for the next backup.
  state->changed = false;
  std::optional<BackupOutcome> outcome;
  std::exception_ptr failure;
  try {
    auto backing = state->service.backUp(state->projectPath);
    outcome.emplace(co_await backing);
  } catch (...) {
    failure = std::current_exception();
  }
  --state->running;
  mine->succeed();
  if (state->last == mine) state->last.reset();
  if (failure) {
    state->changed = true;  // tried again after the interval, with or without new changes
    if (!state->finished && state->alive && !state->timer) armTimer(state);
    std::rethrow_exception(failure);
  }
  state->failureTold = false;
  if (state->alive) state->backedUp.emit(*outcome);
  co_return std::move(*outcome);
}

Task<void> BackupScheduler::runAutomatically(std::shared_ptr<State> state) {
  std::optional<std::string> failure;
  try {
    auto run = runInTurn(state);
    co_await run;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure) co_return;
  std::fprintf(stderr, "Could not back up the novel in \"%s\": %s\n", state->projectPath.c_str(), failure->c_str());
  if (state->failureTold) co_return;
  state->failureTold = true;
  if (state->alive) state->failed.emit("Could not back up the novel: " + *failure);
}

}  // namespace plotloom
