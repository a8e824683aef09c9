// Misbehaviour on demand, so the driver's retries and time-outs can be exercised.
// Faults are counted over the answers the device would send: k = 1 for the first valid request
// heard at the right speed. Requests the device ignores do not advance k.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

namespace pk::emu {

// A zero "every" or "after" field is off. When several faults fall on the same answer, the one
// listed first wins: silence (silentAfter) > a lost first answer (loseFirstAnswerTo) > drop
// (dropEvery, answerEvery) > garbage > partial > corrupt. Lateness, the sequence byte, the
// bad block and the echo are not answer faults of that kind and combine with any of them.
struct FaultPlan {
    unsigned dropEvery = 0;     // answers with k % N == 0 are not sent
    unsigned answerEvery = 0;   // only answers with k % N == 0 are sent
    unsigned corruptEvery = 0;  // the checksum byte is inverted
    unsigned partialEvery = 0;  // only the first half of the frame is sent
    unsigned garbageEvery = 0;  // kGarbageAnswer is sent instead
    unsigned silentAfter = 0;   // answers with k > N are not sent, and the device no longer acts
    unsigned delayMs = 0;       // answers leave this late (which ones: lateEvery)
    unsigned lateEvery = 0;     // with delayMs, only answers with k % N == 0 are late; 0: all are
    bool pace = false;          // both directions take the line's real byte time
    bool echo = false;          // the line hands every byte from the host straight back to it
    bool noSequenceEcho = false;  // answers carry sequence 0 instead of the request's
    // Commands whose first answer is lost once the device has acted on the request.
    std::bitset<256> loseFirstAnswerTo;
    // A memory block that no memory can read: 0x18 for it is refused with error 0x33.
    std::optional<uint16_t> badBlock;
};

enum class AnswerFault { None, Silence, LostFirst, Drop, Garbage, Partial, Corrupt };

// Starts with a byte that is not a start byte, so no reader can take it for an answer.
constexpr std::array<uint8_t, 5> kGarbageAnswer = {0xFF, 0xFE, 0x55, 0xAA, 0x00};

// The fault for answer k to a request with `command`. `firstToCommand` is true when no request
// with that command has been served before, which is what loseFirstAnswerTo looks at.
AnswerFault ChooseFault(const FaultPlan& plan, uint64_t answerIndex, uint8_t command, bool firstToCommand);
// The same for faults that go by k alone.
AnswerFault ChooseFault(const FaultPlan& plan, uint64_t answerIndex);

// True when answer k waits delayMs before it leaves.
bool LeavesLate(const FaultPlan& plan, uint64_t answerIndex);

// The sequence byte the device puts into its answer to a request carrying `requestSequence`.
uint8_t AnswerSequence(const FaultPlan& plan, uint8_t requestSequence);

// The bytes to write for `answer` under `fault`; empty when nothing is to be written.
std::vector<uint8_t> ApplyFault(AnswerFault fault, const std::vector<uint8_t>& answer);

const char* FaultName(AnswerFault fault);

}  // namespace pk::emu
