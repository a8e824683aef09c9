/*
 * Keeps one byte vector per memory, filled with factory contents at construction, and serves sizes
 * and 64-byte blocks from them. Reads go through Contents and firmware writes through WriteBlock
 * to the same vectors, so an uploaded block is seen by the next read.
 */
#include "device/memory_unit.h"

#include <algorithm>

namespace pk::emu {

namespace {

constexpr size_t kBlockRequestSize = 3;  // memory type, block (2 bytes)

// Codes 0x30 to 0x32 become indexes 0 to 2.
size_t Slot(MemoryType type)
{
    return static_cast<size_t>(type) - static_cast<size_t>(MemoryType::Data);
}

}  // namespace

MemoryUnit::MemoryUnit()
{
    for (MemoryType type : {MemoryType::Data, MemoryType::Program, MemoryType::Eeprom})
        memories_[Slot(type)] = FactoryMemory(type);
}

std::vector<uint8_t> MemoryUnit::Commands() const
{
    return {kCommandMemorySize, kCommandMemoryBlock};
}

Reply MemoryUnit::Handle(uint8_t command, const std::vector<uint8_t>& data)
{
    // Both commands start with the memory code, so it is checked once here, with the empty test
    // guarding data[0].
    const std::optional<MemoryType> type = data.empty() ? std::nullopt : MemoryTypeFromCode(data[0]);
    if (!type)
        return {kErrorBadParameters, {}};
    const auto blocks = static_cast<uint16_t>(MemoryBlockCount(*type));
    // The count needs two bytes: the program memory's 256 blocks go out as 00 01.
    if (command == kCommandMemorySize)
        return {kErrorNone, {static_cast<uint8_t>(blocks), static_cast<uint8_t>(blocks >> 8)}};

    if (data.size() < kBlockRequestSize)
        return {kErrorBadParameters, {}};
    const auto block = static_cast<uint16_t>(data[1] | data[2] << 8);
    // Blocks are numbered from 0 here: FF 00 reads the last program block, 255, while 00 01 is
    // refused.
    if (block >= blocks)
        return {kErrorBadParameters, {}};
    const std::vector<uint8_t>& memory = Contents(*type);
    // The answer repeats the block number before the contents, 66 bytes in all.
    std::vector<uint8_t> answer = {data[1], data[2]};
    const auto from = memory.begin() + static_cast<ptrdiff_t>(block * kMemoryBlockSize);
    answer.insert(answer.end(), from, from + kMemoryBlockSize);
    return {kErrorNone, answer};
}

const std::vector<uint8_t>& MemoryUnit::Contents(MemoryType type) const
{
    return memories_[Slot(type)];
}

void MemoryUnit::WriteBlock(MemoryType type, uint16_t block, const uint8_t* bytes)
{
    // There is no range check here. FirmwareUnit refuses bad numbers and turns its 1-based block
    // into this 0-based one, so its block 256 arrives as 255 and fills offsets 16320 to 16383.
    std::copy(bytes, bytes + kMemoryBlockSize, Memory(type).begin() + static_cast<ptrdiff_t>(block * kMemoryBlockSize));
}

std::vector<uint8_t>& MemoryUnit::Memory(MemoryType type)
{
    return memories_[Slot(type)];
}

}  // namespace pk::emu
