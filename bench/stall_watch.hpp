// What the benchmarks with a window measure of the main loop: its longest stall, and the work of
// each frame it paints.
#pragma once

#include <gdk/gdk.h>
#include <glib.h>

#include <algorithm>
#include <chrono>

namespace plotloom::bench {

using Clock = std::chrono::steady_clock;

inline double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The longest time the main loop went without running its highest-priority source, while it is
// watched: what the writer would feel as a frozen window.
class StallWatch {
 public:
  StallWatch() {
    _last = Clock::now();
    _source = g_timeout_add_full(G_PRIORITY_HIGH, 1, &StallWatch::onTick, this, nullptr);
  }
  ~StallWatch() { g_source_remove(_source); }
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;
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

// The frames a frame clock paints while it is watched: how many, and the work of each, from the
// start of its layout to the end of its painting (the wait for the next frame left out).
class FrameWatch {
 public:
  explicit FrameWatch(GdkFrameClock* clock) : _clock(clock) {
    _begin = g_signal_connect(clock, "before-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                                static_cast<FrameWatch*>(self)->_start = Clock::now();
                              }),
                              this);
    _end = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                              auto* watch = static_cast<FrameWatch*>(self);
                              const double work = millisecondsSince(watch->_start);
                              watch->_longest = std::max(watch->_longest, work);
                              watch->_total += work;
                              ++watch->_frames;
                            }),
                            this);
  }
  ~FrameWatch() {
    g_signal_handler_disconnect(_clock, _begin);
    g_signal_handler_disconnect(_clock, _end);
  }
  FrameWatch(const FrameWatch&) = delete;
  FrameWatch& operator=(const FrameWatch&) = delete;

  int frames() const { return _frames; }
  double longestMilliseconds() const { return _longest; }
  double meanMilliseconds() const { return _frames > 0 ? _total / _frames : 0; }

 private:
  GdkFrameClock* _clock;
  gulong _begin = 0, _end = 0;
  Clock::time_point _start = Clock::now();
  int _frames = 0;
  double _longest = 0, _total = 0;
};

}  // namespace plotloom::bench
