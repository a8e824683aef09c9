// Numbers on the wire are little-endian: the low byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pk {

// The low `size` bytes of `value` (at most eight; more are 0).
inline void AppendLittleEndian(std::vector<uint8_t>& out, uint64_t value, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        out.push_back(i < 8 ? static_cast<uint8_t>(value >> (8 * i)) : 0);
}

// The first `size` bytes (at most eight count) as an unsigned number.
inline uint64_t ReadLittleEndian(const uint8_t* bytes, size_t size)
{
    uint64_t value = 0;
    for (size_t i = size < 8 ? size : 8; i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

}  // namespace pk
