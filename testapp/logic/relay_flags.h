// The state flags byte of the power interrupter page: one bit per check box. Portable.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pk::testapp {

// Bits 0 to 3: "Реле 1" to "Реле 4" (the relays' states); bits 4 to 7: "Маска Реле 1" to
// "Маска Реле 4" (the mask bit of the relay with the same number).
inline constexpr std::size_t kRelayFlagCount = 8;
using RelayBoxes = std::array<bool, kRelayFlagCount>;  // ticked, by bit number

uint8_t RelayStateFlags(const RelayBoxes& ticked);

}  // namespace pk::testapp
