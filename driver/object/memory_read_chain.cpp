/*
 * Works out which request comes next when a device memory is read block by block. StartRead either
 * begins at block 0 or parks the read until OnMemorySize delivers the size; after that NextBlock
 * advances one block at a time until the size is reached.
 */
#include "object/memory_read_chain.h"

#include "object/answer_decoder.h"
#include "protocol/frame.h"

namespace pk {

namespace {

constexpr uint32_t kLastBlockNumber = 0xFFFF;

ChainRequest BlockRequest(uint8_t memType, uint16_t block, const std::wstring& fileName)
{
    return {MemoryBlockMessage(memType, block), fileName};
}

}  // namespace

std::optional<MemoryBlockAddress> MemoryBlockAddressOf(const uint8_t* request, size_t length)
{
    // Command, type and two block bytes, then the checksum.
    if (request == nullptr || length < kFrameOffsetCommand + 5 || request[kFrameOffsetCommand] != kCmdGetMemoryBlock)
        return std::nullopt;
    // The block number comes low byte first: 0x34 0x12 is block 0x1234.
    const uint8_t* data = request + kFrameOffsetCommand + 1;
    return MemoryBlockAddress{data[0], static_cast<uint16_t>(data[1] | (data[2] << 8))};
}

std::optional<ChainRequest> CMemoryReadChain::StartRead(uint8_t memType, const std::wstring& fileName)
{
    std::lock_guard<std::mutex> guard(lock);
    if (const auto& size = sizes[memType]) {
        if (*size == 0)
            return std::nullopt;
        return BlockRequest(memType, 0, fileName);
    }
    // Two reads of one type started before the answer each send a size request; the first answer
    // serves both and the second finds none waiting.
    waiting.push_back({memType, fileName});
    return ChainRequest{GetMemorySizeMessage(memType), std::nullopt};
}

std::vector<ChainRequest> CMemoryReadChain::OnMemorySize(uint8_t memType, int32_t sizeBytes)
{
    const uint32_t size = sizeBytes > 0 ? static_cast<uint32_t>(sizeBytes) : 0;
    std::vector<ChainRequest> requests;
    std::lock_guard<std::mutex> guard(lock);
    sizes[memType] = size;
    std::vector<WaitingRead> stillWaiting;
    for (auto& read : waiting) {
        if (read.memType != memType)
            stillWaiting.push_back(std::move(read));
        else if (size > 0)
            requests.push_back(BlockRequest(memType, 0, read.fileName));
    }
    waiting.swap(stillWaiting);
    return requests;
}

std::optional<ChainRequest> CMemoryReadChain::NextBlock(uint8_t memType, uint16_t blockNumber,
                                                        const std::wstring& fileName) const
{
    std::lock_guard<std::mutex> guard(lock);
    const auto& size = sizes[memType];
    // Held in 32 bits so that 0xFFFF + 1 becomes 0x10000 and ends the read instead of wrapping to
    // block 0.
    const uint32_t next = uint32_t(blockNumber) + 1;
    // With 128 bytes, block 0 is followed by block 1 (64 < 128), and after block 1 the read ends
    // (2 * 64 >= 128).
    if (!size || next > kLastBlockNumber || uint64_t(next) * kMemoryBlockSize >= *size)
        return std::nullopt;
    return BlockRequest(memType, static_cast<uint16_t>(next), fileName);
}

void CMemoryReadChain::Reset()
{
    std::lock_guard<std::mutex> guard(lock);
    sizes.fill(std::nullopt);
    waiting.clear();
}

}  // namespace pk
