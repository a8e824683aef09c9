// termios speed constants (B2400 ...) and the bits-per-second they stand for.
#pragma once

#include <termios.h>

#include <cstdint>

namespace pk::emu {

// 0 for constants outside B2400 .. B115200.
uint32_t BaudForSpeedConstant(speed_t speed);
// B0 for speeds outside 2400 .. 115200.
speed_t SpeedConstantForBaud(uint32_t baud);

}  // namespace pk::emu
