/*
 * Maps memory codes to types, sizes and block counts, and generates the factory bytes from type
 * and offset alone, so any byte can be recomputed without a stored image.
 */
#include "device/memory_contents.h"

namespace pk::emu {

std::optional<MemoryType> MemoryTypeFromCode(uint8_t code)
{
    switch (code) {
    case static_cast<uint8_t>(MemoryType::Data):
    case static_cast<uint8_t>(MemoryType::Program):
    case static_cast<uint8_t>(MemoryType::Eeprom):
        // The cast is reached only for a listed code, so callers can use the result as an index or
        // size key.
        return static_cast<MemoryType>(code);
    default:
        return std::nullopt;
    }
}

size_t MemorySize(MemoryType type)
{
    switch (type) {
    case MemoryType::Program:
        return kProgramMemorySize;
    case MemoryType::Data:
        return kDataMemorySize;
    case MemoryType::Eeprom:
        break;
    }
    return kEepromSize;
}

size_t MemoryBlockCount(MemoryType type)
{
    // The sizes are whole multiples of 64, so nothing is lost: 256 program, 32 data and 16 EEPROM
    // blocks.
    return MemorySize(type) / kMemoryBlockSize;
}

uint8_t FactoryMemoryByte(MemoryType type, size_t offset)
{
    const size_t block = offset / kMemoryBlockSize;
    const size_t index = offset % kMemoryBlockSize;
    const auto code = static_cast<size_t>(type);
    // Program offset 130 is block 2, index 2: 49 + 7 * 2 + 2 * 2 = 67. Larger sums keep only their
    // low byte.
    return static_cast<uint8_t>(code + 7 * block + (code - 0x2F) * index);
}

std::vector<uint8_t> FactoryMemory(MemoryType type)
{
    std::vector<uint8_t> bytes(MemorySize(type));
    for (size_t offset = 0; offset < bytes.size(); ++offset)
        bytes[offset] = FactoryMemoryByte(type, offset);
    return bytes;
}

}  // namespace pk::emu
