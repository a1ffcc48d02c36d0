#include "import/import_progress.hpp"

#include "core/errors.hpp"

#include <chrono>
#include <mutex>

namespace plotloom {

struct ImportProgress::State {
  GCancellable* cancellable = nullptr;
  std::function<void(double)> report;
  std::mutex mutex;
  std::chrono::steady_clock::time_point last{};
  // Whether a fraction is on its way to the main loop; a newer one replaces it there.
  bool queued = false;
  double fraction = 0;
  ~State() {
    if (cancellable) g_object_unref(cancellable);
  }
};

ImportProgress::ImportProgress(GCancellable* cancellable, std::function<void(double)> report)
    : _state(std::make_shared<State>()) {
  _state->cancellable = cancellable ? G_CANCELLABLE(g_object_ref(cancellable)) : nullptr;
  _state->report = std::move(report);
}

void ImportProgress::check() const {
  if (_state->cancellable && g_cancellable_is_cancelled(_state->cancellable))
    throw GlibError(G_IO_ERROR, G_IO_ERROR_CANCELLED, "The import was cancelled");
}

void ImportProgress::step(double fraction) const {
  check();
  if (!_state->report) return;
  {
    std::lock_guard lock(_state->mutex);
    const auto now = std::chrono::steady_clock::now();
    // Twenty a second at most are plenty for a bar; the end always goes.
    if (fraction < 1 && now - _state->last < std::chrono::milliseconds(50)) return;
    _state->last = now;
    _state->fraction = fraction;
    if (_state->queued) return;
    _state->queued = true;
  }
  // Outside the lock: called on the main thread, this runs the report at once.
  auto* held = new std::shared_ptr<State>(_state);
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto& state = **static_cast<std::shared_ptr<State>*>(data);
        double fraction;
        {
          std::lock_guard lock(state.mutex);
          state.queued = false;
          fraction = state.fraction;
        }
        state.report(fraction);
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
}

}  // namespace plotloom
