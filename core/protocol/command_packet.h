// One queued request: its frame and, for memory block requests only, the dump file; the
// requests of a firmware upload carry the upload they belong to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/protocol/frame.h"

namespace pk {

struct CommandPacket {
    std::vector<uint8_t> data;                // the request frame
    std::optional<std::wstring> fileName;    // target file of a memory block request
    uint32_t readGeneration = 0;             // with a file: the memory reads it belongs to
    uint32_t uploadId = 0;                   // the firmware upload it is part of; 0: none

    uint8_t Command() const { return data.size() > kFrameOffsetCommand ? data[kFrameOffsetCommand] : 0; }
};

}  // namespace pk
