// Error bytes the device puts after the command byte of every answer.
#pragma once

#include <cstdint>

namespace pk::emu {

constexpr uint8_t kErrorNone = 0x00;
// The command is known but its data cannot be used: too few bytes or a value out of range.
constexpr uint8_t kErrorBadParameters = 0x33;
constexpr uint8_t kErrorUnknownCommand = 0x37;

}  // namespace pk::emu
