// Reading a memory of the device into a file, one 64-byte block request after the other.
// The read ends exactly at the memory's size, so the file receives exactly its bytes; that
// size comes from memory size answers, which the chain remembers per memory type. Sizes
// arrive in whole blocks from the device, so no block is ever cut short.
//
// A read that is cancelled (ClearQueue, Uninitialize, a new connection) is gone for good:
// every request carries the generation of reads it belongs to, and requests and blocks of
// an older generation are neither sent, nor followed by their successor, nor written. A read
// waiting for its memory's size also ends when the size request fails or is answered with
// a device error; at most one read per memory waits, and a second one is refused.
//
// StartRead runs on the client's thread, OnMemorySize and NextBlock on the worker thread;
// one lock makes a read started while the size answer is being handled either see the size
// or be served by that answer, never neither. Every request the chain returns is queued
// as not urgent. The driver object does the queuing and the file I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/device/request_builders.h"
#include "core/protocol/command_packet.h"

namespace pk {

struct ChainRequest {
    Message message;                       // command byte and data
    std::optional<std::wstring> fileName;  // only on memory block requests
    uint32_t generation = 0;               // of the reads it belongs to

    bool operator==(const ChainRequest& o) const
    {
        return message == o.message && fileName == o.fileName && generation == o.generation;
    }
};

// The request as the worker takes it: framed, carrying its file and generation; null when
// the message cannot be framed.
std::unique_ptr<CommandPacket> ChainPacket(const ChainRequest& request);

struct MemoryBlockAddress {
    uint8_t memType = 0;
    uint16_t block = 0;
};

// The memory type and block number of a memory block request frame; nothing for another
// command or a frame too short to hold them before its checksum.
std::optional<MemoryBlockAddress> MemoryBlockAddressOf(const uint8_t* request, size_t length);

// The memory type of a memory size request frame; nothing for another command or a frame
// too short to hold it.
std::optional<uint8_t> MemorySizeRequestTypeOf(const uint8_t* request, size_t length);

class CMemoryReadChain {
public:
    struct Start {
        bool refused = false;                 // a read of that memory already waits
        std::optional<ChainRequest> request;  // nothing for an empty memory

        bool operator==(const Start& o) const { return refused == o.refused && request == o.request; }
    };

    // Block 0 when the size is known; otherwise the read waits and the size request to send
    // is returned.
    Start StartRead(uint8_t memType, const std::wstring& fileName);
    // Records the size (a negative one counts as 0) and returns block 0 for the read of
    // that type that was waiting for it, if any.
    std::vector<ChainRequest> OnMemorySize(uint8_t memType, int32_t sizeBytes);
    // A size request of that type ended without a size: its waiting read ends.
    void OnSizeRequestFailed(uint8_t memType);
    // The request after `blockNumber`, while it still lies inside the memory, is a 16-bit
    // number and its read has not been cancelled. Nothing when the size is unknown, as for a
    // block request a client sent raw: that read is one block long.
    std::optional<ChainRequest> NextBlock(uint8_t memType, uint16_t blockNumber, const std::wstring& fileName,
                                          uint32_t generation) const;
    bool IsCancelled(uint32_t generation) const;
    // Runs `write` unless the read of `generation` has been cancelled; a CancelReads on
    // another thread waits for a write in progress, so that nothing is written after it.
    template <class Write>
    void WriteBlock(uint32_t generation, Write write)
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (generation == generation_)
            write();
    }
    // Ends every read, waiting or running.
    void CancelReads();
    // Forgets sizes too, e.g. when another device may be on the port.
    void Reset();

private:
    struct WaitingRead {
        std::wstring fileName;
        uint32_t generation;
    };

    mutable std::mutex lock_;
    std::array<std::optional<uint32_t>, 256> sizes_;  // by memory type, in bytes
    std::array<std::optional<WaitingRead>, 256> waiting_;  // by memory type
    uint32_t generation_ = 0;
};

}  // namespace pk
