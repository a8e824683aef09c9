#include "line/speed_codes.h"

namespace pk::emu {

std::chrono::nanoseconds ByteTimeOnLine(uint32_t baud)
{
    constexpr uint64_t kBitsPerByte = 10;
    if (baud == 0)
        return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(kBitsPerByte * 1'000'000'000ULL / baud);
}

}  // namespace pk::emu
