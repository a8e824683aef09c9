// Answers "memory size" (0x17) and "memory block" (0x18) for the program memory, the data
// memory and the EEPROM. The program memory is also where uploaded firmware lands, so it
// can be written a block at a time by the firmware unit.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "device/memory_contents.h"
#include "device/unit.h"

namespace pk::emu {

constexpr uint8_t kCommandMemorySize = 0x17;
constexpr uint8_t kCommandMemoryBlock = 0x18;

class MemoryUnit : public Unit {
public:
    MemoryUnit();

    std::vector<uint8_t> Commands() const override;
    Reply Handle(uint8_t command, const std::vector<uint8_t>& data) override;

    const std::vector<uint8_t>& Contents(MemoryType type) const;
    // `block` must lie inside the memory and `bytes` hold kMemoryBlockSize bytes.
    void WriteBlock(MemoryType type, uint16_t block, const uint8_t* bytes);

private:
    std::vector<uint8_t>& Memory(MemoryType type);

    std::array<std::vector<uint8_t>, 3> memories_;  // by code - 0x30
};

}  // namespace pk::emu
