// Timer: a one-shot, cancellable delay on the main loop.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace plotloom {

// Constructing a Timer starts it; after `duration` the main loop runs `callback` once, unless
// the Timer was cancelled or destroyed first. There is no restart: an owner cancels the old
// Timer and constructs a new one.
class Timer {
 public:
  Timer(std::chrono::milliseconds duration, std::function<void()> callback);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Keeps the callback from running. Has no effect once it has run, or when called twice.
  void cancel();

  std::chrono::milliseconds duration() const { return _duration; }

 private:
  static gboolean onElapsed(gpointer self);

  std::chrono::milliseconds _duration;
  std::function<void()> _callback;
  bool _isActive = true;
  guint _source = 0;
};

}  // namespace plotloom
