// Line speeds as the device names them on the wire (one-byte codes) and as bits per second.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace pk::emu {

constexpr uint32_t kDefaultBaud = 9600;

// Code 0 = 2400 ... code 6 = 115200; nothing for codes the device does not know.
std::optional<uint32_t> BaudForSpeedCode(uint8_t code);
std::optional<uint8_t> SpeedCodeForBaud(uint32_t baud);

// Time one byte occupies on the line: start bit, eight data bits, stop bit.
std::chrono::nanoseconds ByteTimeOnLine(uint32_t baud);

}  // namespace pk::emu
