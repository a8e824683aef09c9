// How many answers each fault has spoiled so far, so that a host's retries can be set
// against the faults that caused them.
#pragma once

#include <cstdint>

#include "faults/fault_plan.h"

namespace pk::emu {

struct FaultTally {
    uint64_t dropped = 0;
    uint64_t garbage = 0;
    uint64_t partial = 0;
    uint64_t corrupt = 0;
    uint64_t lost = 0;      // first answers to a command lost after the device acted
    uint64_t silenced = 0;  // answers never sent because the device had gone silent
    // Not in Total(): a late answer still arrives whole, and a refused block is a proper
    // answer; whether either costs the host an attempt is up to the host.
    uint64_t late = 0;           // answers that left delayMs late
    uint64_t badBlockReads = 0;  // reads of the bad block refused

    void Count(AnswerFault fault);
    uint64_t Total() const { return dropped + garbage + partial + corrupt + lost + silenced; }
};

}  // namespace pk::emu
