// Line speeds as the device names them on the wire (one-byte codes, the core's table) and as
// bits per second.
#pragma once

#include <chrono>
#include <climits>
#include <cstdint>
#include <optional>

#include "core/device/line_speeds.h"

namespace pk::emu {

constexpr uint32_t kDefaultBaud = static_cast<uint32_t>(kDefaultLineSpeed);

// Code 0 = 2400 ... code 6 = 115200; nothing for codes the device does not know.
inline std::optional<uint32_t> BaudForSpeedCode(uint8_t code)
{
    const std::optional<int32_t> speed = SpeedOfCode(code);
    return speed ? std::optional<uint32_t>(static_cast<uint32_t>(*speed)) : std::nullopt;
}
inline std::optional<uint8_t> SpeedCodeForBaud(uint32_t baud)
{
    return baud <= static_cast<uint32_t>(INT32_MAX) ? SpeedCode(static_cast<int32_t>(baud)) : std::nullopt;
}

// Time one byte occupies on the line: start bit, eight data bits, stop bit.
std::chrono::nanoseconds ByteTimeOnLine(uint32_t baud);

}  // namespace pk::emu
