// Answers "firmware block" (0x11). Only the loader, which runs in the programming mode,
// takes firmware; each accepted block is written straight into the program memory, so a
// dump with 0x18 afterwards shows what was uploaded.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "device/memory_unit.h"
#include "device/mode_unit.h"
#include "device/unit.h"

namespace pk::emu {

constexpr uint8_t kCommandFirmwareBlock = 0x11;

// What the host has uploaded since the emulator started.
struct FirmwareProgress {
    uint32_t blocksReceived = 0;           // accepted blocks, repeats included
    std::optional<uint16_t> lastBlock;     // number of the last accepted block
};

class FirmwareUnit : public Unit {
public:
    FirmwareUnit(const ModeUnit& mode, MemoryUnit& memory);

    std::vector<uint8_t> Commands() const override;
    // Refused with kErrorBadParameters in the main mode, for a request that is not 0x00,
    // block (2 bytes) and exactly 64 bytes, and for a block beyond the program memory.
    Reply Handle(uint8_t command, const std::vector<uint8_t>& data) override;

    const FirmwareProgress& Progress() const;

private:
    const ModeUnit& mode_;
    MemoryUnit& memory_;
    FirmwareProgress progress_;
};

}  // namespace pk::emu
