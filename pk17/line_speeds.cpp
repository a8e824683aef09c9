/*
 * Copies the core's speed table into a vector once, on first use, and serves both the membership
 * test and the message text from it, so the two cannot disagree.
 */
#include "line_speeds.h"

#include <algorithm>

#include "core/device/line_speeds.h"

namespace pk::cli {

const std::vector<uint32_t>& LineSpeeds()
{
    static const std::vector<uint32_t> speeds(kLineSpeeds.begin(), kLineSpeeds.end());
    return speeds;
}

bool IsLineSpeed(uint32_t baud)
{
    const auto& speeds = LineSpeeds();
    return std::find(speeds.begin(), speeds.end(), baud) != speeds.end();
}

std::string LineSpeedList()
{
    std::string text;
    for (uint32_t baud : LineSpeeds())
        text += (text.empty() ? "" : ", ") + std::to_string(baud);
    return text;
}

}  // namespace pk::cli
