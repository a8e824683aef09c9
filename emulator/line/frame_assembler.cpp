#include "line/frame_assembler.h"

#include "core/protocol/frame.h"

namespace pk::emu {

std::vector<std::vector<uint8_t>> FrameAssembler::Feed(const uint8_t* bytes, size_t count,
                                                       Clock::time_point now)
{
    std::vector<std::vector<uint8_t>> frames;
    if (count == 0)
        return frames;
    if (!partial_.empty() && now - lastByteAt_ > kMaxGap)
        partial_.clear();
    lastByteAt_ = now;

    for (size_t i = 0; i < count; ++i) {
        if (partial_.empty() && bytes[i] != kFrameStart)
            continue;
        partial_.push_back(bytes[i]);
        if (partial_.size() > kFrameOffsetLength &&
            partial_.size() == partial_[kFrameOffsetLength] + kFrameOverhead) {
            frames.push_back(std::move(partial_));
            partial_.clear();
        }
    }
    return frames;
}

size_t FrameAssembler::PendingBytes() const
{
    return partial_.size();
}

}  // namespace pk::emu
