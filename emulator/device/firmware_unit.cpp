#include "device/firmware_unit.h"

namespace pk::emu {

namespace {

constexpr size_t kHeaderSize = 3;  // 0x00, block (2 bytes)

}  // namespace

FirmwareUnit::FirmwareUnit(const ModeUnit& mode, MemoryUnit& memory) : mode_(mode), memory_(memory) {}

std::vector<uint8_t> FirmwareUnit::Commands() const
{
    return {kCommandFirmwareBlock};
}

Reply FirmwareUnit::Handle(uint8_t, const std::vector<uint8_t>& data)
{
    // The main firmware cannot overwrite itself while it runs; the host must enter the loader
    // with 0x10 first. A block is taken whole or not at all, so a cut request leaves no trace.
    if (mode_.Mode() != DeviceMode::Programming)
        return {kErrorBadParameters, {}};
    if (data.size() != kHeaderSize + kMemoryBlockSize || data[0] != 0x00)
        return {kErrorBadParameters, {}};
    // Blocks are numbered from 1: block n fills program memory from (n - 1) x 64.
    const auto block = static_cast<uint16_t>(data[1] | data[2] << 8);
    if (block == 0 || block > MemoryBlockCount(MemoryType::Program))
        return {kErrorBadParameters, {}};

    memory_.WriteBlock(MemoryType::Program, block - 1, data.data() + kHeaderSize);
    ++progress_.blocksReceived;
    progress_.lastBlock = block;
    return {kErrorNone, {}};
}

const FirmwareProgress& FirmwareUnit::Progress() const
{
    return progress_;
}

}  // namespace pk::emu
