// The device's line: the seven speeds it speaks (their index is the speed code of its
// requests and answers), the 8N1 line the driver opens, and the driver's default read
// time-outs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/transport/serial_port.h"

namespace pk {

inline constexpr std::array<int32_t, 7> kLineSpeeds = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr size_t kDefaultSpeedIndex = 2;  // 9600 bit/s
inline constexpr int32_t kDefaultLineSpeed = kLineSpeeds[kDefaultSpeedIndex];

// The read time-outs the driver, its dialogs and the tools wait for answers with, in ms: the
// longest pause between two bytes, and the wait for the first byte of an answer (plus the
// per-byte multiplier for each byte asked for).
inline constexpr uint32_t kDefaultByteTimeoutMs = 200;
inline constexpr uint32_t kDefaultCommandTimeoutMs = 500;
inline constexpr uint32_t kReadMultiplierMs = 50;

// The port's time-outs for the given byte and command time-outs (writes keep the defaults).
inline PortTimeouts AnswerTimeouts(uint32_t byteTimeoutMs = kDefaultByteTimeoutMs,
                                   uint32_t commandTimeoutMs = kDefaultCommandTimeoutMs)
{
    PortTimeouts timeouts;
    timeouts.readIntervalTimeout = byteTimeoutMs;
    timeouts.readTotalTimeoutMultiplier = kReadMultiplierMs;
    timeouts.readTotalTimeoutConstant = commandTimeoutMs;
    return timeouts;
}

// 2400 → 0, 4800 → 1, 9600 → 2, 19200 → 3, 38400 → 4, 57600 → 5, 115200 → 6; nothing for a
// speed the device does not know.
std::optional<uint8_t> SpeedCode(int32_t baudRate);
// The speed of a code; nothing for a code the device does not know.
std::optional<int32_t> SpeedOfCode(uint8_t code);
// The inverse of SpeedCode; unknown codes mean 2400.
uint32_t BaudRateForSpeedCode(uint8_t code);

}  // namespace pk
