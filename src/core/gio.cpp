// Bridges between GLib/GIO callbacks and coroutines, all on the main loop.
#include "core/gio.hpp"

namespace plotloom {

namespace {

// Parks a suspended coroutine's address in a GLib idle or timeout source and resumes it from
// there, so that it continues from the main loop and not on its caller's stack. Each source fires
// once. Deadline uses a timeout the same way, but to cancel a GCancellable.
gboolean resumeHandle(gpointer address) {
  std::coroutine_handle<>::from_address(address).resume();
  return G_SOURCE_REMOVE;
}

}  // namespace

void resumeOnMainLoop(std::coroutine_handle<> handle) {
  g_idle_add_full(G_PRIORITY_DEFAULT, resumeHandle, handle.address(), nullptr);
}

void AfterFramesAwaiter::await_suspend(std::coroutine_handle<> handle) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, resumeHandle, handle.address(), nullptr);
}

void DelayAwaiter::await_suspend(std::coroutine_handle<> handle) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(_duration.count()), resumeHandle,
                     handle.address(), nullptr);
}

Deadline::Deadline(GCancellable* cancellable, std::chrono::milliseconds limit)
    : _cancellable(G_CANCELLABLE(g_object_ref(cancellable))) {
  _source =
      g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()), onExpired, this, nullptr);
}

Deadline::~Deadline() {
  if (_source) g_source_remove(_source);
}

gboolean Deadline::onExpired(gpointer self) {
  auto* deadline = static_cast<Deadline*>(self);
  // Cleared because returning G_SOURCE_REMOVE ends the source, which the destructor must not
  // remove again. Both fields are set before cancelling, as that runs connected handlers at once.
  deadline->_source = 0;
  deadline->_expired = true;
  g_cancellable_cancel(deadline->_cancellable.get());
  return G_SOURCE_REMOVE;
}

}  // namespace plotloom
