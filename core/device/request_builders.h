// The messages (command byte and data) the driver object queues for its methods. Each builder
// is a pure function; QueueMessage frames the result. Numbers travel little-endian. A 32-bit
// argument that travels in fewer bytes is refused when it does not fit them, rather than
// cut: its low 16 bits would name another row, or pulse the relays for another time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/device/command_codes.h"
#include "core/device/line_speeds.h"

namespace pk {

constexpr uint8_t kProgrammingModeArgument = 16;  // SetDeviceMode's argument for programming mode
constexpr size_t kMaxFieldValueSize = 40;         // the device's largest field
constexpr size_t kFirmwareBlockSize = 64;
constexpr uint8_t kMainModeArgument = 18;         // what the test program passes for the main mode

// Memory types, the character codes of the digits 1, 0 and 2.
constexpr uint8_t kMemoryTypeProgram = 0x31;
constexpr uint8_t kMemoryTypeData = 0x30;
constexpr uint8_t kMemoryTypeEeprom = 0x32;

// The single-bit button actions of ButtonsControl.
constexpr uint8_t kButtonReset = 0x01;
constexpr uint8_t kButtonPower = 0x02;
constexpr uint8_t kButtonPowerLong = 0x04;
constexpr uint8_t kButtonDelayedOff = 0x08;
constexpr uint8_t kButtonCancelOff = 0x10;

using Message = std::vector<uint8_t>;

// The longest relay pulse and the highest table row a request can carry (two bytes each).
constexpr int32_t kMaxPulseTimeMs = UINT16_MAX;
constexpr int32_t kMaxRowIndex = UINT16_MAX;

// The builders that give an optional message give nothing when an argument cannot travel,
// and then nothing is to be sent.
// Refuses a speed outside SpeedCode's seven; the time-out travels whole, as four bytes.
std::optional<Message> SetPortSettingsMessage(int32_t baudRate, int32_t readIntervalTimeout);
// Only the argument 16 selects programming mode; every other value returns to main mode.
Message SetDeviceModeMessage(uint8_t mode);
// `row` 0..65535.
std::optional<Message> GetFieldValueMessage(uint8_t table, uint8_t field, int32_t row);
// `row` 0..65535. Sends at most the first 40 bytes of `value`; a null `value` sends none.
std::optional<Message> SetFieldValueMessage(uint8_t table, uint8_t field, int32_t row, const uint8_t* value,
                                            size_t count);
Message GetTableStructMessage(uint8_t table);
Message GetFieldStructMessage(uint8_t table, uint8_t field);
Message GetMemorySizeMessage(uint8_t memType);
Message MemoryBlockMessage(uint8_t memType, uint16_t block);
// `time` in milliseconds, 0..65535.
std::optional<Message> PIImpulseRelayStateMessage(uint8_t flags, int32_t time);
Message PISetRelayStateMessage(uint8_t flags);
Message ButtonsControlMessage(uint8_t buttons);
Message FirmwareBlockMessage(uint16_t number, const std::array<uint8_t, kFirmwareBlockSize>& bytes);

}  // namespace pk
