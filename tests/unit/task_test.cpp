// Coroutines, timers and deadlines on the GLib main loop.
#include "core/task.hpp"
#include "core/gio.hpp"
#include "core/timer.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace plotloom;
using namespace std::chrono_literals;

namespace {

// Both parameters are taken by value, so they live in the coroutine's own frame and can still be
// read after the wait.
Task<int> delayedValue(int value, std::chrono::milliseconds wait) {
  co_await delay(wait);
  co_return value;
}

// The waits follow one another: the second task is not created until the first has returned 20,
// and 20 + 22 gives the 42 expected below.
Task<int> sumOfTwo() {
  int a = co_await delayedValue(20, 5ms);
  int b = co_await delayedValue(22, 1ms);
  co_return a + b;
}

// The message is owned by the coroutine, since it is read only after the wait, when a caller's
// temporary may be gone.
Task<void> failAfter(std::chrono::milliseconds wait, std::string message) {
  co_await delay(wait);
  throw std::runtime_error(message);
}

Task<std::string> catchFailure() {
  try {
    co_await failAfter(1ms, "disk full");
  } catch (const std::runtime_error& e) {
    co_return std::string("caught: ") + e.what();
  }
  co_return "not caught";
}

// Spins the main loop for about `duration`.
void spin(std::chrono::milliseconds duration) {
  bool done = false;
  // Each turn of the loop below may block until something is due, so this timer is also what wakes
  // it to see `done`.
  Timer stop(duration, [&] { done = true; });
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace

TEST(Task, AwaitsChainOfWaitsAndReturnsValue) {
  EXPECT_EQ(runUntilDone(sumOfTwo()), 42);
}

TEST(Task, FailureIsRethrownToTheAwaiterAndByRunUntilDone) {
  EXPECT_EQ(runUntilDone(catchFailure()), "caught: disk full");
  EXPECT_THROW(runUntilDone(failAfter(1ms, "boom")), std::runtime_error);
}

TEST(Task, StartsAtOnceAndRunsToItsFirstWait) {
  int steps = 0;
  // The counter is a parameter, not a capture: captures stay in the lambda object, while
  // parameters are kept with the suspended coroutine.
  auto body = [](int& steps) -> Task<void> {
    ++steps;
    co_await delay(1ms);
    ++steps;
  };
  auto task = body(steps);
  // No main loop has run yet, so the first step must have happened inside the call itself.
  EXPECT_EQ(steps, 1);
  runUntilDone(std::move(task));
  EXPECT_EQ(steps, 2);
}

TEST(Task, DroppedTaskRunsOnAndReportsItsFailureOnStandardError) {
  bool finished = false;
  auto body = [](bool& finished) -> Task<void> {
    co_await delay(1ms);
    finished = true;
    throw std::runtime_error("nobody listened");
  };
  testing::internal::CaptureStderr();
  // After detaching, nothing holds the task, so `finished` must outlive the wait. The capture of
  // standard error is already on, because the failure surfaces during the spin.
  body(finished).detach();
  spin(20ms);
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(finished);
  EXPECT_NE(errors.find("nobody listened"), std::string::npos) << errors;
}

TEST(Task, AwaitedFailureIsNotReportedAsUnhandled) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(runUntilDone(catchFailure()), "caught: disk full");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Timer, FiresOnceUnlessCancelled) {
  int fired = 0, cancelledFired = 0;
  Timer timer(5ms, [&] { ++fired; });
  Timer cancelled(5ms, [&] { ++cancelledFired; });
  cancelled.cancel();
  // Cancelling twice must be harmless.
  cancelled.cancel();
  spin(30ms);
  timer.cancel();  // after it has run: no effect
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(cancelledFired, 0);
}

TEST(Timer, CallbackMayDestroyItsOwnTimer) {
  auto timer = std::make_unique<std::optional<Timer>>();
  int fired = 0;
  timer->emplace(1ms, [&] {
    ++fired;
    // This destroys the timer whose callback is still running, so it comes last and nothing is
    // touched after it.
    timer->reset();
  });
  spin(10ms);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer->has_value());
}

TEST(Deadline, CancelsTheCancellableWhenItExpires) {
  auto cancellable = adoptRef(g_cancellable_new());
  Deadline quick(cancellable.get(), 5ms);
  spin(20ms);
  EXPECT_TRUE(quick.expired());
  EXPECT_TRUE(g_cancellable_is_cancelled(cancellable.get()));

  // The second deadline leaves its scope well before its 5 ms are up; the spin then shows that a
  // destroyed deadline no longer cancels.
  auto other = adoptRef(g_cancellable_new());
  { Deadline slow(other.get(), 5ms); }
  spin(20ms);
  EXPECT_FALSE(g_cancellable_is_cancelled(other.get()));
}
