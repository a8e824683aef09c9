/*
 * Recognises a read of the planned bad block and supplies the refusal for it.
 */
#include "faults/bad_block.h"

#include "device/error_codes.h"
#include "device/memory_unit.h"

namespace pk::emu {

namespace {

// Memory code, then the block number, little-endian.
constexpr size_t kBlockRequestSize = 3;

}  // namespace

bool AsksForTheBadBlock(const FaultPlan& plan, const RequestFrame& request)
{
    // The size test guards the indexing below; a request too short to name a block does not match.
    if (!plan.badBlock || request.command != kCommandMemoryBlock || request.data.size() < kBlockRequestSize)
        return false;
    const auto block = static_cast<uint16_t>(request.data[1] | request.data[2] << 8);
    return block == *plan.badBlock;
}

Reply BadBlockRefusal()
{
    return {kErrorBadParameters, {}};
}

}  // namespace pk::emu
