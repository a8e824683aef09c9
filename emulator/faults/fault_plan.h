// Misbehaviour on demand, so the driver's retries and time-outs can be exercised.
// Faults are counted over the answers the device would send: k = 1 for the first valid request
// heard at the right speed. Requests the device ignores do not advance k.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pk::emu {

// A zero "every" field is off. When several faults fall on the same answer, the one listed first
// wins: drop (dropEvery, answerEvery) > garbage > partial > corrupt.
struct FaultPlan {
    unsigned dropEvery = 0;     // answers with k % N == 0 are not sent
    unsigned answerEvery = 0;   // only answers with k % N == 0 are sent
    unsigned corruptEvery = 0;  // the checksum byte is inverted
    unsigned partialEvery = 0;  // only the first half of the frame is sent
    unsigned garbageEvery = 0;  // kGarbageAnswer is sent instead
    unsigned delayMs = 0;       // every answer leaves this late
    bool pace = false;          // both directions take the line's real byte time
};

enum class AnswerFault { None, Drop, Garbage, Partial, Corrupt };

// Starts with a byte that is not a start byte, so no reader can take it for an answer.
constexpr std::array<uint8_t, 5> kGarbageAnswer = {0xFF, 0xFE, 0x55, 0xAA, 0x00};

AnswerFault ChooseFault(const FaultPlan& plan, uint64_t answerIndex);

// The bytes to write for `answer` under `fault`; empty when nothing is to be written.
std::vector<uint8_t> ApplyFault(AnswerFault fault, const std::vector<uint8_t>& answer);

const char* FaultName(AnswerFault fault);

}  // namespace pk::emu
