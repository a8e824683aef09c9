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

    void Count(AnswerFault fault);
    uint64_t Total() const { return dropped + garbage + partial + corrupt; }
};

}  // namespace pk::emu
