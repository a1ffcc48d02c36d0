// Stamped: a value that takes a new stamp at every change.
#include "core/stamped.hpp"

#include <atomic>

namespace plotloom {

uint64_t newStamp() {
  // Records are also made on worker threads (snapshots are read there). Each thread hands out
  // stamps from a block of its own, taken with one atomic step: such a step waits for every
  // store before it to be done, and reading a manifest stores a page's text before each stamp.
  constexpr uint64_t kBlock = 4096;
  static std::atomic<uint64_t> taken{0};
  thread_local uint64_t next = 0;
  thread_local uint64_t end = 0;
  if (next == end) {
    next = taken.fetch_add(kBlock, std::memory_order_relaxed) + 1;
    end = next + kBlock;
  }
  return next++;
}

}  // namespace plotloom
