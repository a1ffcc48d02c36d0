// ImportProgress: how a reader on a worker thread hears of a cancel and tells how far it is.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>

namespace plotloom {

// What a reader on a worker thread is told and tells: whether to stop, and how far it is. Copies
// share one state; any thread may call it.
class ImportProgress {
 public:
  // `report` runs on the main loop with fractions from 0 to 1 (each at most once in a while, the
  // last always); a cancelled `cancellable` stops the reader at its next step.
  explicit ImportProgress(GCancellable* cancellable = nullptr, std::function<void(double)> report = nullptr);
  // Throws GlibError G_IO_ERROR_CANCELLED once cancelled; otherwise passes `fraction` on.
  void step(double fraction) const;
  // Throws GlibError G_IO_ERROR_CANCELLED once cancelled.
  void check() const;

 private:
  struct State;
  std::shared_ptr<State> _state;
};

}  // namespace plotloom
