// Timer: a one-shot, cancellable delay on the main loop.
#include "core/timer.hpp"

namespace plotloom {

Timer::Timer(std::chrono::milliseconds duration, std::function<void()> callback)
    : _duration(duration), _callback(std::move(callback)) {
  _source = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(std::max<long>(0, _duration.count())),
                               &Timer::onElapsed, this, nullptr);
}

Timer::~Timer() {
  cancel();
}

void Timer::cancel() {
  _isActive = false;
  if (_source) {
    g_source_remove(_source);
    _source = 0;
  }
}

gboolean Timer::onElapsed(gpointer self) {
  auto* timer = static_cast<Timer*>(self);
  timer->_source = 0;
  if (!timer->_isActive) return G_SOURCE_REMOVE;
  // The callback may destroy this Timer (its owner replacing it), so it runs from a local.
  auto callback = std::move(timer->_callback);
  if (callback) callback();
  return G_SOURCE_REMOVE;
}

}  // namespace plotloom
