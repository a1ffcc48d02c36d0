// Stamped: a value that takes a new stamp at every change.
#include "core/stamped.hpp"

#include <atomic>

namespace plotloom {

uint64_t newStamp() {
  // Records are also made on worker threads (snapshots are read there).
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace plotloom
