// Reading a memory of the device into a file, one 64-byte block request after the other.
// The read ends exactly at the memory's size, so the file receives exactly its bytes; that
// size comes from memory size answers, which the chain remembers per memory type. Sizes
// arrive in whole blocks from the device, so no block is ever cut short.
//
// StartRead runs on the client's thread, OnMemorySize and NextBlock on the worker thread;
// one lock makes a read started while the size answer is being handled either see the size
// or be served by that answer, never neither. Every request the chain returns is queued
// as not urgent. The driver object does the queuing and the file I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "object/request_builders.h"

namespace pk {

struct ChainRequest {
    Message message;                       // command byte and data
    std::optional<std::wstring> fileName;  // only on memory block requests

    bool operator==(const ChainRequest& o) const { return message == o.message && fileName == o.fileName; }
};

struct MemoryBlockAddress {
    uint8_t memType = 0;
    uint16_t block = 0;
};

// The memory type and block number of a memory block request frame; nothing for another
// command or a frame too short to hold them before its checksum.
std::optional<MemoryBlockAddress> MemoryBlockAddressOf(const uint8_t* request, size_t length);

class CMemoryReadChain {
public:
    // Block 0 when the size is known (nothing for an empty memory); otherwise the read waits
    // and the size request to send is returned.
    std::optional<ChainRequest> StartRead(uint8_t memType, const std::wstring& fileName);
    // Records the size (a negative one counts as 0) and returns block 0 for each read of
    // that type that was waiting for it, in the order they started.
    std::vector<ChainRequest> OnMemorySize(uint8_t memType, int32_t sizeBytes);
    // The request after `blockNumber`, while it still lies inside the memory and is a 16-bit
    // number. Nothing when the size is unknown, as for a block request a client sent raw:
    // that read is one block long.
    std::optional<ChainRequest> NextBlock(uint8_t memType, uint16_t blockNumber, const std::wstring& fileName) const;
    // Forgets sizes and waiting reads, e.g. when another device may be on the port.
    void Reset();

private:
    struct WaitingRead {
        uint8_t memType;
        std::wstring fileName;
    };

    mutable std::mutex lock;
    std::array<std::optional<uint32_t>, 256> sizes;  // by memory type, in bytes
    std::vector<WaitingRead> waiting;
};

}  // namespace pk
