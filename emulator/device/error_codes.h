// Error bytes the device puts after the command byte of every answer.
#pragma once

#include <cstdint>

namespace pk::emu {

constexpr uint8_t kErrorNone = 0x00;
// The command is known but its data cannot be used: too few bytes or a value out of range.
constexpr uint8_t kErrorBadParameters = 0x33;
constexpr uint8_t kErrorUnknownCommand = 0x37;
constexpr uint8_t kErrorNoSuchTable = 0x5D;
constexpr uint8_t kErrorNoSuchRow = 0x5E;
constexpr uint8_t kErrorNoSuchField = 0x5F;
constexpr uint8_t kErrorFieldReadOnly = 0x7A;
// A value of the wrong size for the field it is written to.
constexpr uint8_t kErrorWrongLength = 0x7E;

}  // namespace pk::emu
