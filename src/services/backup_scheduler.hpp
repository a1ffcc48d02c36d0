// BackupScheduler: when the open novel is backed up — at most once an interval while it changes,
// on demand, and once more when it closes.
#pragma once

#include "core/task.hpp"
#include "services/backup_service.hpp"

#include <sigc++/signal.h>

#include <chrono>
#include <memory>
#include <string>

namespace plotloom {

// One per open novel, owned by its screen. Backups run one at a time, each after the one before
// has ended. While changes keep coming, a backup runs at most once every `interval` (an hour):
// the first change after a backup starts the wait, and when it is over the novel is backed up.
// Automatic backups never throw: a failure is told once through signalFailed and not again
// until a backup has succeeded.
class BackupScheduler {
 public:
  static constexpr std::chrono::milliseconds kInterval{60 * 60 * 1000};

  // Backs up the novel in `projectPath` through `service`. `interval` is shorter in tests.
  BackupScheduler(BackupService service, std::string projectPath, std::chrono::milliseconds interval = kInterval);
  // Stops the wait; a backup under way runs to its end but tells no one.
  ~BackupScheduler();
  BackupScheduler(const BackupScheduler&) = delete;
  BackupScheduler& operator=(const BackupScheduler&) = delete;

  // The novel changed (its files on disk, or they are about to be).
  void noteChange();
  // The novel moved to `projectPath` (its conflict copy): later backups are of that folder.
  void moveTo(std::string projectPath);
  // The service it backs up through (where the novel's archives go).
  const BackupService& service() const;

  // "Back Up Now": a backup of the novel as it is on disk now, after any under way. Its outcome
  // names the new archive, or the newest one when nothing changed; throws why it failed (and
  // that failure then counts as told).
  Task<BackupOutcome> backUpNow();

  // For closing the novel, after its last save: stops the wait and backs up the current state at
  // once. Never throws (a failure goes to signalFailed as above); later changes are ignored.
  Task<void> finish();

  // For a novel that is closed with its screen: finish() in the background, with the application
  // (when there is one) kept running until it is done, even once its last window has gone.
  static void finishInBackground(std::unique_ptr<BackupScheduler> scheduler);

  // Whether a backup is under way.
  bool isRunning() const;
  // Ends the wait at once, as if the interval had passed (for tests); false when there was none.
  bool tickNow();

  // "Could not back up the novel: <cause>", once until a backup succeeds again.
  sigc::signal<void(std::string)>& signalFailed();
  // A backup ended well (with a new archive or none needed).
  sigc::signal<void(BackupOutcome)>& signalBackedUp();

 private:
  struct State;
  static Task<BackupOutcome> runInTurn(std::shared_ptr<State> state);
  static Task<void> runAutomatically(std::shared_ptr<State> state);
  static void armTimer(const std::shared_ptr<State>& state);

  std::shared_ptr<State> _state;
};

}  // namespace plotloom
