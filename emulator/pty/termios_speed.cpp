/*
 * Both directions search one table of pairs, so they cannot disagree about a speed.
 */
#include "pty/termios_speed.h"

#include <array>
#include <utility>

namespace pk::emu {

namespace {

constexpr std::array<std::pair<speed_t, uint32_t>, 7> kSpeeds = {{
    {B2400, 2400},
    {B4800, 4800},
    {B9600, 9600},
    {B19200, 19200},
    {B38400, 38400},
    {B57600, 57600},
    {B115200, 115200},
}};

}  // namespace

uint32_t BaudForSpeedConstant(speed_t speed)
{
    for (const auto& [constant, baud] : kSpeeds) {
        if (constant == speed)
            return baud;
    }
    return 0;
}

speed_t SpeedConstantForBaud(uint32_t baud)
{
    for (const auto& [constant, value] : kSpeeds) {
        if (value == baud)
            return constant;
    }
    // B0 means "hang up" to termios, so a caller should test for it before applying the result.
    return B0;
}

}  // namespace pk::emu
