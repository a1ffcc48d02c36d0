// StallWatch: how long the main loop could not answer, for the benchmarks of the window.
#pragma once

#include <glib.h>

#include <chrono>

namespace plotloom::bench {

using Clock = std::chrono::steady_clock;

// The longest time the main loop went without running its highest-priority source, while it is
// watched: what the writer would feel as a frozen window.
class StallWatch {
 public:
  StallWatch() {
    _last = Clock::now();
    _source = g_timeout_add_full(G_PRIORITY_HIGH, 1, &StallWatch::onTick, this, nullptr);
  }
  ~StallWatch() { g_source_remove(_source); }
  double longestMilliseconds() {
    onTick(this);
    return _longest;
  }

 private:
  static gboolean onTick(gpointer self) {
    auto* watch = static_cast<StallWatch*>(self);
    auto now = Clock::now();
    // The timer's own millisecond is not a stall.
    double gap = std::chrono::duration<double, std::milli>(now - watch->_last).count() - 1.0;
    if (gap > watch->_longest) watch->_longest = gap;
    watch->_last = now;
    return G_SOURCE_CONTINUE;
  }
  guint _source = 0;
  Clock::time_point _last;
  double _longest = 0;
};

}  // namespace plotloom::bench
