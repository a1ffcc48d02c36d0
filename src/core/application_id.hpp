// The application's identifier, shared by the desktop host and the keyring schema.
#pragma once

namespace plotloom {

inline constexpr const char* kApplicationId = "org.plotloom.plotloom";

}  // namespace plotloom
