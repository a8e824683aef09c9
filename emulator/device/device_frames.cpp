/*
 * Checks raw request bytes and splits them into sequence, command and data, and wraps a unit's
 * reply in the same envelope with its own LEN and checksum. Both functions are stateless.
 */
#include "device/device_frames.h"

#include <algorithm>

#include "core/protocol/frame.h"

namespace pk::emu {

std::optional<RequestFrame> ParseRequestFrame(const std::vector<uint8_t>& frame)
{
    // The size test must come first, since the fixed offsets read below need those bytes to exist.
    if (frame.size() < kMinWholeFrameSize || frame[0] != kFrameStart)
        return std::nullopt;
    if (frame.size() != frame[kFrameOffsetLength] + kFrameOverhead)
        return std::nullopt;
    if (FrameChecksum(frame.data(), frame.size()) != frame.back())
        return std::nullopt;
    RequestFrame request;
    request.sequence = frame[kFrameOffsetSequence];
    request.command = frame[kFrameOffsetCommand];
    // The last byte is the checksum and is left out; a request with nothing after its command
    // gives empty data.
    request.data.assign(frame.begin() + kFrameOffsetCommand + 1, frame.end() - 1);
    return request;
}

std::vector<uint8_t> BuildAnswerFrame(uint8_t sequence, uint8_t command, uint8_t error,
                                      const std::vector<uint8_t>& data)
{
    const size_t dataSize = std::min(data.size(), kMaxAnswerDataSize);
    std::vector<uint8_t> frame;
    frame.reserve(dataSize + kFrameOverhead + 2);
    frame.push_back(kFrameStart);
    frame.push_back(sequence);
    frame.push_back(0);
    // LEN counts the command and error bytes too: 3 data bytes give 5, and the maximum of 253
    // gives 255.
    frame.push_back(static_cast<uint8_t>(dataSize + 2));
    frame.push_back(command);
    frame.push_back(error);
    frame.insert(frame.end(), data.begin(), data.begin() + dataSize);
    // A placeholder brings the frame to full size, so FrameChecksum gets the whole length, as it
    // does when parsing.
    frame.push_back(0);
    frame.back() = FrameChecksum(frame.data(), frame.size());
    return frame;
}

}  // namespace pk::emu
