// The frame envelope shared by requests and answers:
//   02 | sequence | 00 | LEN | message (LEN bytes) | checksum
// The checksum is the XOR of every byte after the start byte up to the checksum itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pk {

constexpr uint8_t kFrameStart = 0x02;
constexpr size_t kFrameHeaderSize = 4;     // start, sequence, zero, LEN
constexpr size_t kFrameOverhead = 5;       // header + checksum
constexpr size_t kMaxMessageSize = 255;    // LEN is one byte
constexpr size_t kMinWholeFrameSize = 6;   // header, command byte, checksum
constexpr size_t kMaxFrameSize = kFrameOverhead + kMaxMessageSize;
constexpr size_t kFrameOffsetSequence = 1;
constexpr size_t kFrameOffsetLength = 3;
constexpr size_t kFrameOffsetCommand = 4;
constexpr size_t kFrameOffsetError = 5;
constexpr size_t kFrameOffsetData = 6;

// XOR of bytes 1 .. length-2; 0 for frames too short to carry a checksum.
uint8_t FrameChecksum(const uint8_t* frame, size_t length);

// Wraps a message (command byte and data) into a request frame with sequence byte 0.
// Returns false, leaving `frame` empty, when the message is empty or longer than 255 bytes.
bool BuildRequestFrame(const uint8_t* message, size_t count, std::vector<uint8_t>& frame);

// True when client-supplied bytes can travel as a whole frame: room for the header, a
// command byte and the checksum, and no longer than the longest frame LEN can describe.
// Such a frame's own LEN and checksum are not trusted.
bool IsSendableWholeFrame(size_t count);

// Stamps the sequence number and recomputes the checksum before each transmission.
void PrepareFrameForAttempt(uint8_t* frame, size_t length, uint8_t sequence);

// True when the last byte of a complete answer equals the checksum of the bytes before it.
bool AnswerChecksumMatches(const uint8_t* answer, size_t length);

enum class AnswerReadResult {
    Accepted,
    HeaderIncomplete,  // fewer than 4 header bytes arrived
    BodyIncomplete,    // fewer than LEN + 1 further bytes arrived
    ChecksumMismatch,
};

// Reads one answer: the 4-byte header, then LEN + 1 bytes, then checks the checksum.
// `readExact(buffer, count)` must return true only when all `count` bytes arrived.
// On any result the bytes read so far are left in `answer`.
template <class ReadExact>
AnswerReadResult ReadAnswerFrame(ReadExact&& readExact, std::vector<uint8_t>& answer)
{
    answer.assign(kFrameHeaderSize, 0);
    if (!readExact(answer.data(), kFrameHeaderSize))
        return AnswerReadResult::HeaderIncomplete;
    const size_t len = answer[kFrameOffsetLength];
    answer.resize(len + kFrameOverhead);
    if (!readExact(answer.data() + kFrameHeaderSize, len + 1))
        return AnswerReadResult::BodyIncomplete;
    return AnswerChecksumMatches(answer.data(), answer.size()) ? AnswerReadResult::Accepted
                                                               : AnswerReadResult::ChecksumMismatch;
}

}  // namespace pk
