#include "line_speeds.h"

#include <algorithm>

#include "core/device/request_builders.h"

namespace pk::cli {

namespace {
constexpr uint8_t kSpeedCodeCount = 7;  // codes 0 (2400) to 6 (115200)
}

const std::vector<uint32_t>& LineSpeeds()
{
    static const std::vector<uint32_t> speeds = [] {
        std::vector<uint32_t> list;
        for (uint8_t code = 0; code < kSpeedCodeCount; ++code)
            list.push_back(BaudRateForSpeedCode(code));
        return list;
    }();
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
