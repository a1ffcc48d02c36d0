// Version-4 UUIDs from the kernel's secure random source.
#pragma once

#include <string>

namespace plotloom {

// A random version-4 UUID in its canonical 36-character lower-case form.
std::string generateUuidV4();

}  // namespace plotloom
