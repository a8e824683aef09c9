// Numbers on the wire are little-endian, of 1 to 8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pk::emu {

inline std::vector<uint8_t> EncodeLittleEndian(uint64_t value, size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size && i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

inline uint64_t DecodeLittleEndian(const uint8_t* bytes, size_t size)
{
    uint64_t value = 0;
    for (size_t i = 0; i < size && i < 8; ++i)
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return value;
}

}  // namespace pk::emu
