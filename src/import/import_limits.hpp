// The most an import reads of one file, whatever its readers.
#pragma once

#include <cstdint>

namespace plotloom {

// Bytes a file may hold, or a package's parts inflate to (counted as they inflate, never as the
// archive declares): past it a file is refused rather than read.
inline constexpr uint64_t kMaxImportedBytes = 1'000'000'000;

}  // namespace plotloom
