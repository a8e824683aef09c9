/*
 * Converts between line speeds and speed codes; a code is the speed's position in kLineSpeeds, so
 * reordering that table changes the codes sent to the device.
 */
#include "core/device/line_speeds.h"

namespace pk {

std::optional<uint8_t> SpeedCode(int32_t baudRate)
{
    for (size_t code = 0; code < kLineSpeeds.size(); ++code) {
        if (kLineSpeeds[code] == baudRate)
            return static_cast<uint8_t>(code);
    }
    return std::nullopt;
}

std::optional<int32_t> SpeedOfCode(uint8_t code)
{
    if (code >= kLineSpeeds.size())
        return std::nullopt;
    return kLineSpeeds[code];
}

uint32_t BaudRateForSpeedCode(uint8_t code)
{
    return static_cast<uint32_t>(SpeedOfCode(code).value_or(kLineSpeeds[0]));
}

}  // namespace pk
