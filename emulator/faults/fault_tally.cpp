#include "faults/fault_tally.h"

namespace pk::emu {

void FaultTally::Count(AnswerFault fault)
{
    switch (fault) {
    case AnswerFault::Silence: ++silenced; break;
    case AnswerFault::LostFirst: ++lost; break;
    case AnswerFault::Drop: ++dropped; break;
    case AnswerFault::Garbage: ++garbage; break;
    case AnswerFault::Partial: ++partial; break;
    case AnswerFault::Corrupt: ++corrupt; break;
    case AnswerFault::None: break;
    }
}

}  // namespace pk::emu
