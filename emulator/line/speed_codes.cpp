#include "line/speed_codes.h"

#include <array>

namespace pk::emu {

namespace {

constexpr std::array<uint32_t, 7> kBaudByCode = {2400, 4800, 9600, 19200, 38400, 57600, 115200};

}  // namespace

std::optional<uint32_t> BaudForSpeedCode(uint8_t code)
{
    if (code >= kBaudByCode.size())
        return std::nullopt;
    return kBaudByCode[code];
}

std::optional<uint8_t> SpeedCodeForBaud(uint32_t baud)
{
    for (size_t code = 0; code < kBaudByCode.size(); ++code) {
        if (kBaudByCode[code] == baud)
            return static_cast<uint8_t>(code);
    }
    return std::nullopt;
}

std::chrono::nanoseconds ByteTimeOnLine(uint32_t baud)
{
    constexpr uint64_t kBitsPerByte = 10;
    if (baud == 0)
        return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(kBitsPerByte * 1'000'000'000ULL / baud);
}

}  // namespace pk::emu
