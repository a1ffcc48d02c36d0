// FilesTesting: what tests may do to the file layer beyond its public interface.
#pragma once

#include "core/files.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace plotloom {

struct FilesTesting {
  // Called on the writing thread at each step of a replacement, for tests that must know what
  // may be on disk at any instant (a crash test announces each version to its judge).
  using WriteObserver =
      std::function<void(Files::WriteStep step, const std::string& path, std::string_view contents)>;
  static void setWriteObserver(WriteObserver observer);
};

}  // namespace plotloom
