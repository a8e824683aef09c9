// Cuts the byte stream from the host into frames: four header bytes, then LEN + 1 more.
// Bytes outside a frame that are not a start byte are skipped. A frame interrupted by a silence
// longer than kMaxGap is thrown away, so one lost byte costs one frame, not every later one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pk::emu {

class FrameAssembler {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kMaxGap{50};

    // Adds bytes that arrived at `now`; returns the frames they completed, oldest first.
    // Frames are not checked beyond their length: that is the device model's job.
    std::vector<std::vector<uint8_t>> Feed(const uint8_t* bytes, size_t count, Clock::time_point now);

    size_t PendingBytes() const;

private:
    std::vector<uint8_t> partial_;
    Clock::time_point lastByteAt_{};
};

}  // namespace pk::emu
