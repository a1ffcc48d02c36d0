// AsyncEvent: an outcome that any number of coroutines can wait for.
#pragma once

#include "core/gio.hpp"

#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

namespace plotloom {

// Set once, to success or a failure; waiters go on from the main loop, never from inside the
// call that sets it. Hold it by shared_ptr so that it outlives whoever sets it.
class AsyncEvent {
 public:
  bool isSet() const { return _set; }

  void succeed() { finish(nullptr); }
  void fail(std::exception_ptr error) { finish(std::move(error)); }

  struct Awaiter {
    AsyncEvent& event;
    bool await_ready() const noexcept { return event._set; }
    void await_suspend(std::coroutine_handle<> handle) { event._waiters.push_back(handle); }
    void await_resume() const {
      if (event._error) std::rethrow_exception(event._error);
    }
  };
  // Waits until the event is set; rethrows its failure.
  Awaiter wait() { return Awaiter{*this}; }

 private:
  void finish(std::exception_ptr error) {
    if (_set) return;
    _set = true;
    _error = std::move(error);
    for (auto waiter : _waiters) resumeOnMainLoop(waiter);
    _waiters.clear();
  }

  bool _set = false;
  std::exception_ptr _error;
  std::vector<std::coroutine_handle<>> _waiters;
};

}  // namespace plotloom
