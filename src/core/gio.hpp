// Bridges between GLib/GIO callbacks and coroutines, all on the main loop.
#pragma once

#include "core/task.hpp"

#include <gio/gio.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace plotloom {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};

// Owns one reference to a GObject.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

template <typename T>
GObjectPtr<T> adoptRef(T* object) {
  return GObjectPtr<T>(object);
}

// Awaits a GIO-style asynchronous call. `start(callback, userData)` begins the call; the
// awaiter resumes on the main loop with the call's GAsyncResult, for the matching _finish.
template <typename Start>
class GioAwaiter {
 public:
  explicit GioAwaiter(Start start) : _start(std::move(start)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    _handle = handle;
    _start(&GioAwaiter::onReady, this);
  }
  GObjectPtr<GAsyncResult> await_resume() noexcept { return std::move(_result); }

 private:
  static void onReady(GObject*, GAsyncResult* result, gpointer self) {
    auto* awaiter = static_cast<GioAwaiter*>(self);
    awaiter->_result.reset(G_ASYNC_RESULT(g_object_ref(result)));
    awaiter->_handle.resume();
  }

  Start _start;
  std::coroutine_handle<> _handle;
  GObjectPtr<GAsyncResult> _result;
};

template <typename Start>
GioAwaiter<Start> gioCall(Start start) {
  return GioAwaiter<Start>(std::move(start));
}

// Runs `work` on a thread of GIO's pool and resumes on the main loop with its result, or its
// failure rethrown. `work` must not touch anything the main thread may change meanwhile.
template <typename T>
Task<T> onWorkerThread(std::function<T()> work) {
  struct Job {
    std::function<T()> work;
    std::optional<T> result;
    std::exception_ptr error;
  };
  auto job = std::make_shared<Job>(Job{std::move(work), std::nullopt, nullptr});
  auto done = co_await gioCall([&](GAsyncReadyCallback callback, gpointer data) {
    GTask* task = g_task_new(nullptr, nullptr, callback, data);
    g_task_set_task_data(task, new std::shared_ptr<Job>(job),
                         [](gpointer held) { delete static_cast<std::shared_ptr<Job>*>(held); });
    g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer held, GCancellable*) {
      Job& mine = **static_cast<std::shared_ptr<Job>*>(held);
      try {
        mine.result.emplace(mine.work());
      } catch (...) {
        mine.error = std::current_exception();
      }
      g_task_return_boolean(running, TRUE);
    });
    g_object_unref(task);
  });
  (void)done;
  if (job->error) std::rethrow_exception(job->error);
  co_return std::move(*job->result);
}

// Resumes `handle` from the main loop's next iteration rather than from the caller's stack.
void resumeOnMainLoop(std::coroutine_handle<> handle);

// Resumes from the main loop once it has nothing more urgent to do (input and painting go first):
// between two slices of a long piece of work on the main thread, so that the window answers.
class AfterFramesAwaiter {
 public:
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle);
  void await_resume() const noexcept {}
};

inline AfterFramesAwaiter afterFrames() {
  return AfterFramesAwaiter();
}

// Waits `duration` on the main loop.
class DelayAwaiter {
 public:
  explicit DelayAwaiter(std::chrono::milliseconds duration) : _duration(duration) {}
  bool await_ready() const noexcept { return _duration.count() <= 0; }
  void await_suspend(std::coroutine_handle<> handle);
  void await_resume() const noexcept {}

 private:
  std::chrono::milliseconds _duration;
};

inline DelayAwaiter delay(std::chrono::milliseconds duration) {
  return DelayAwaiter(duration);
}

// Cancels `cancellable` when `limit` passes before the Deadline is destroyed: a time limit on
// a whole exchange of GIO calls.
class Deadline {
 public:
  Deadline(GCancellable* cancellable, std::chrono::milliseconds limit);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  bool expired() const { return _expired; }

 private:
  static gboolean onExpired(gpointer self);
  GObjectPtr<GCancellable> _cancellable;
  guint _source = 0;
  bool _expired = false;
};

// Spins the default main context until `task` has finished; returns its result or rethrows
// its failure. For tests and tools, never for the application itself.
template <typename T>
T runUntilDone(Task<T> task) {
  while (!task.done()) g_main_context_iteration(nullptr, TRUE);
  return task.takeResult();
}

}  // namespace plotloom
