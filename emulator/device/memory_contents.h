// The controller's three memories and what they hold from the factory. The contents follow a
// formula, so a host's dump can be checked byte for byte:
//   byte at offset i of memory t = (t + 7 * (i / 64) + (t - 0x2F) * (i % 64)) mod 256
// where t is the memory's code (0x30, 0x31, 0x32). Within a block the bytes climb by 1, 2 or 3
// depending on the memory, and each block of a memory starts 7 higher than the one before, so
// no block equals any other block of any memory: a block read from the wrong place or the
// wrong memory cannot pass for the right one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pk::emu {

enum class MemoryType : uint8_t { Data = 0x30, Program = 0x31, Eeprom = 0x32 };

constexpr size_t kMemoryBlockSize = 64;
constexpr size_t kProgramMemorySize = 16384;
constexpr size_t kDataMemorySize = 2048;
constexpr size_t kEepromSize = 1024;

// Nothing for a code that names no memory.
std::optional<MemoryType> MemoryTypeFromCode(uint8_t code);

size_t MemorySize(MemoryType type);
size_t MemoryBlockCount(MemoryType type);

uint8_t FactoryMemoryByte(MemoryType type, size_t offset);
// The whole memory as it leaves the factory.
std::vector<uint8_t> FactoryMemory(MemoryType type);

}  // namespace pk::emu
