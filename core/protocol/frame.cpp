/*
 * Builds request frames, restamps them for sending and checks answers, all through one checksum
 * that skips the first and last bytes.
 */
#include "frame.h"

#include <cstring>

namespace pk {

uint8_t FrameChecksum(const uint8_t* frame, size_t length)
{
    uint8_t sum = 0;
    // Written as i + 1 < length because length - 1 would wrap around for a length of 0.
    for (size_t i = 1; i + 1 < length; ++i)
        sum ^= frame[i];
    return sum;
}

bool BuildRequestFrame(const uint8_t* message, size_t count, std::vector<uint8_t>& frame)
{
    frame.clear();
    if (message == nullptr || count == 0 || count > kMaxMessageSize)
        return false;
    frame.resize(count + kFrameOverhead);
    frame[0] = kFrameStart;
    frame[1] = 0;
    frame[2] = 0;
    frame[kFrameOffsetLength] = static_cast<uint8_t>(count);
    std::memcpy(frame.data() + kFrameOffsetCommand, message, count);
    frame.back() = FrameChecksum(frame.data(), frame.size());
    return true;
}

bool IsSendableWholeFrame(size_t count)
{
    return count >= kMinWholeFrameSize && count <= kMaxFrameSize;
}

void PrepareFrameForAttempt(uint8_t* frame, size_t length, uint8_t sequence)
{
    if (length < 2)
        return;
    frame[kFrameOffsetSequence] = sequence;
    // Must follow the sequence write, which the sum covers: hex 02 00 00 01 10 ends in 11, but in
    // 14 with sequence 5.
    frame[length - 1] = FrameChecksum(frame, length);
}

bool AnswerChecksumMatches(const uint8_t* answer, size_t length)
{
    return length >= kFrameOverhead && FrameChecksum(answer, length) == answer[length - 1];
}

}  // namespace pk
