// Task<T>: an eagerly started coroutine whose waits resume on the GLib main loop.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace plotloom {

template <typename T = void>
class Task;

namespace detail {

// Reports a failure that no one awaited: the asynchronous counterpart of an uncaught exception.
void reportUnobservedFailure(std::exception_ptr error) noexcept;

template <typename T>
struct TaskState {
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  std::optional<Stored> value;
  std::exception_ptr error;
  std::coroutine_handle<> continuation;
  bool done = false;
  bool observed = false;

  TaskState() = default;
  TaskState(const TaskState&) = delete;
  TaskState& operator=(const TaskState&) = delete;
  ~TaskState() {
    if (error && !observed) reportUnobservedFailure(error);
  }

  T take() {
    observed = true;
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
  }
};

template <typename T>
struct PromiseBase {
  std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();

  std::suspend_never initial_suspend() noexcept { return {}; }

  // The frame frees itself when the body ends and hands control to whoever awaits the
  // task, so a task that nobody holds any more still runs to its end.
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <typename Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> handle) noexcept {
      auto state = std::move(handle.promise().state);
      handle.destroy();
      state->done = true;
      auto next = std::exchange(state->continuation, nullptr);
      return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }

  void unhandled_exception() noexcept { state->error = std::current_exception(); }
};

template <typename T>
struct Promise : PromiseBase<T> {
  Task<T> get_return_object();
  template <typename U>
  void return_value(U&& value) {
    this->state->value.emplace(std::forward<U>(value));
  }
};

template <>
struct Promise<void> : PromiseBase<void> {
  Task<void> get_return_object();
  void return_void() noexcept { state->value.emplace(); }
};

}  // namespace detail

// An asynchronous operation. It starts when called and runs until its first wait; awaiting
// it yields its result or rethrows its failure. Dropping a Task does not stop the operation;
// a failure that nobody awaits is written to standard error.
//
// GCC 12 mishandles aggregates with destructors that are brace-initialised inside a coroutine
// and live across a co_await: a temporary in the co_await expression itself (co_await
// Awaiter{ptr}) is destroyed twice, and a local (Options options{...}; co_await f(options))
// is moved bit by bit, its strings left pointing at their old place. Give such types a
// constructor, or name the object in a statement of its own.
template <typename T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using State = detail::TaskState<T>;

  explicit Task(std::shared_ptr<State> state) : _state(std::move(state)) {}
  Task(Task&&) noexcept = default;
  Task& operator=(Task&&) noexcept = default;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  bool done() const { return _state->done; }

  // Lets the operation run on without anyone waiting for it.
  void detach() && { _state.reset(); }

  // The result of a finished task (or its failure, rethrown).
  T takeResult() { return _state->take(); }

  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { state->continuation = handle; }
    T await_resume() { return state->take(); }
  };
  Awaiter operator co_await() && { return Awaiter{_state}; }
  Awaiter operator co_await() & { return Awaiter{_state}; }

 private:
  std::shared_ptr<State> _state;
};

template <typename T>
Task<T> detail::Promise<T>::get_return_object() {
  return Task<T>(this->state);
}

inline Task<void> detail::Promise<void>::get_return_object() {
  return Task<void>(this->state);
}

}  // namespace plotloom
