// Numbers on the wire are little-endian, of 1 to 8 bytes: the core's codec, as the device
// model uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/codecs/little_endian.h"

namespace pk::emu {

inline std::vector<uint8_t> EncodeLittleEndian(uint64_t value, size_t size)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(size);
    AppendLittleEndian(bytes, value, size);
    return bytes;
}

inline uint64_t DecodeLittleEndian(const uint8_t* bytes, size_t size)
{
    return ReadLittleEndian(bytes, size);
}

}  // namespace pk::emu
