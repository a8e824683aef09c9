/*
 * Decides which request comes next when a device memory is read. StartRead returns either block 0
 * or a size request; OnMemorySize turns the waiting read into block 0, and NextBlock derives each
 * later request from the block before it. The sizes, waiting reads and current generation are
 * shared under one lock. Requests are only returned here; ChainPacket frames them for the worker.
 */
#include "core/device/memory_read_chain.h"

#include "core/device/answer_decoder.h"
#include "core/protocol/frame.h"

namespace pk {

namespace {

constexpr uint32_t kLastBlockNumber = 0xFFFF;

ChainRequest BlockRequest(uint8_t memType, uint16_t block, const std::wstring& fileName, uint32_t generation)
{
    return {MemoryBlockMessage(memType, block), fileName, generation};
}

}  // namespace

std::optional<MemoryBlockAddress> MemoryBlockAddressOf(const uint8_t* request, size_t length)
{
    // Command, type and two block bytes, then the checksum.
    if (request == nullptr || length < kFrameOffsetCommand + 5 || request[kFrameOffsetCommand] != kCmdGetMemoryBlock)
        return std::nullopt;
    const uint8_t* data = request + kFrameOffsetCommand + 1;
    // The block number is little-endian: bytes 02 01 mean block 258.
    return MemoryBlockAddress{data[0], static_cast<uint16_t>(data[1] | (data[2] << 8))};
}

std::optional<uint8_t> MemorySizeRequestTypeOf(const uint8_t* request, size_t length)
{
    // Command and type, then the checksum.
    if (request == nullptr || length < kFrameOffsetCommand + 3 || request[kFrameOffsetCommand] != kCmdGetMemorySize)
        return std::nullopt;
    return request[kFrameOffsetCommand + 1];
}

CMemoryReadChain::Start CMemoryReadChain::StartRead(uint8_t memType, const std::wstring& fileName)
{
    std::lock_guard<std::mutex> guard(lock_);
    // A known size is used before waiting reads are looked at, so the limit of one waiting read
    // per type does not apply here. A size of 0 gives neither a request nor a refusal.
    if (const auto& size = sizes_[memType]) {
        if (*size == 0)
            return {};
        return {false, BlockRequest(memType, 0, fileName, generation_)};
    }
    if (waiting_[memType])
        return {true, std::nullopt};
    // Recorded before the size request is handed out, so its answer finds the read already
    // waiting.
    waiting_[memType] = WaitingRead{fileName, generation_};
    return {false, ChainRequest{GetMemorySizeMessage(memType), std::nullopt, generation_}};
}

std::vector<ChainRequest> CMemoryReadChain::OnMemorySize(uint8_t memType, int32_t sizeBytes)
{
    const uint32_t size = sizeBytes > 0 ? static_cast<uint32_t>(sizeBytes) : 0;
    std::lock_guard<std::mutex> guard(lock_);
    sizes_[memType] = size;
    std::vector<ChainRequest> requests;
    if (waiting_[memType] && size > 0)
        requests.push_back(BlockRequest(memType, 0, waiting_[memType]->fileName, waiting_[memType]->generation));
    // Cleared for an empty memory too: that read ends without a request, and the type is free for
    // another.
    waiting_[memType].reset();
    return requests;
}

void CMemoryReadChain::OnSizeRequestFailed(uint8_t memType)
{
    std::lock_guard<std::mutex> guard(lock_);
    waiting_[memType].reset();
}

std::optional<ChainRequest> CMemoryReadChain::NextBlock(uint8_t memType, uint16_t blockNumber,
                                                        const std::wstring& fileName, uint32_t generation) const
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto& size = sizes_[memType];
    // Widened to 32 bits so that 65535 + 1 becomes 65536 and is stopped below, instead of wrapping
    // to block 0 and starting the read over.
    const uint32_t next = uint32_t(blockNumber) + 1;
    // With 64-byte blocks and a size of 128, block 0 is followed by block 1 because 64 < 128;
    // after block 1, 128 >= 128 ends the read.
    if (generation != generation_ || !size || next > kLastBlockNumber || uint64_t(next) * kMemoryBlockSize >= *size)
        return std::nullopt;
    return BlockRequest(memType, static_cast<uint16_t>(next), fileName, generation);
}

bool CMemoryReadChain::IsCancelled(uint32_t generation) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return generation != generation_;
}

void CMemoryReadChain::CancelReads()
{
    std::lock_guard<std::mutex> guard(lock_);
    // Running reads have no record here: they end because their requests carry the old number.
    // Waiting reads are recorded, so they are cleared one by one.
    ++generation_;
    for (auto& read : waiting_)
        read.reset();
}

void CMemoryReadChain::Reset()
{
    // CancelReads takes the lock itself, and std::mutex is not recursive, so it has to run before
    // the guard below.
    CancelReads();
    std::lock_guard<std::mutex> guard(lock_);
    sizes_.fill(std::nullopt);
}

}  // namespace pk

namespace pk {

std::unique_ptr<CommandPacket> ChainPacket(const ChainRequest& request)
{
    auto packet = std::make_unique<CommandPacket>();
    if (!BuildRequestFrame(request.message.data(), request.message.size(), packet->data))
        return nullptr;
    packet->fileName = request.fileName;
    packet->readGeneration = request.generation;
    return packet;
}

}  // namespace pk
