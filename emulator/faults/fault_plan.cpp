/*
 * Decides from the plan and the answer's number what goes wrong with that answer, and produces the
 * bytes to send. ChooseFault settles on one fault, which ApplyFault turns into bytes. The
 * functions keep no state: the caller counts the answers and knows which commands were served
 * before.
 */
#include "faults/fault_plan.h"

#include <algorithm>

namespace pk::emu {

namespace {

bool Hits(unsigned every, uint64_t answerIndex)
{
    // Testing for zero first also keeps the remainder from dividing by zero.
    return every != 0 && answerIndex % every == 0;
}

}  // namespace

AnswerFault ChooseFault(const FaultPlan& plan, uint64_t answerIndex, uint8_t command, bool firstToCommand)
{
    // With silentAfter = 3, answers 1 to 3 can still go out and silence begins at 4.
    if (plan.silentAfter != 0 && answerIndex > plan.silentAfter)
        return AnswerFault::Silence;
    if (firstToCommand && plan.loseFirstAnswerTo.test(command))
        return AnswerFault::LostFirst;
    if (Hits(plan.dropEvery, answerIndex))
        return AnswerFault::Drop;
    // With answerEvery = 3, answers 1 and 2 are dropped, while 3 goes on to the checks below.
    if (plan.answerEvery != 0 && !Hits(plan.answerEvery, answerIndex))
        return AnswerFault::Drop;
    if (Hits(plan.garbageEvery, answerIndex))
        return AnswerFault::Garbage;
    if (Hits(plan.partialEvery, answerIndex))
        return AnswerFault::Partial;
    if (Hits(plan.corruptEvery, answerIndex))
        return AnswerFault::Corrupt;
    return AnswerFault::None;
}

AnswerFault ChooseFault(const FaultPlan& plan, uint64_t answerIndex)
{
    // Command 0 has no effect here, because `false` skips the lost-first test.
    return ChooseFault(plan, answerIndex, 0, false);
}

bool LeavesLate(const FaultPlan& plan, uint64_t answerIndex)
{
    return plan.delayMs != 0 && (plan.lateEvery == 0 || Hits(plan.lateEvery, answerIndex));
}

uint8_t AnswerSequence(const FaultPlan& plan, uint8_t requestSequence)
{
    return plan.noSequenceEcho ? 0 : requestSequence;
}

std::vector<uint8_t> ApplyFault(AnswerFault fault, const std::vector<uint8_t>& answer)
{
    switch (fault) {
    case AnswerFault::Silence:
    case AnswerFault::LostFirst:
    case AnswerFault::Drop:
        return {};
    case AnswerFault::Garbage:
        return {kGarbageAnswer.begin(), kGarbageAnswer.end()};
    case AnswerFault::Partial: {
        if (answer.size() < 2)
            return answer;  // a single byte cannot be split; answers are never that short
        // The half rounds down, so 9 bytes become 4.
        const size_t half = std::max<size_t>(answer.size() / 2, 1);
        return {answer.begin(), answer.begin() + half};
    }
    case AnswerFault::Corrupt: {
        std::vector<uint8_t> bytes = answer;
        // Inverting all bits is certain to change the byte, for example 0x5A to 0xA5.
        if (!bytes.empty())
            bytes.back() = static_cast<uint8_t>(~bytes.back());
        return bytes;
    }
    case AnswerFault::None:
        break;
    }
    return answer;
}

const char* FaultName(AnswerFault fault)
{
    switch (fault) {
    case AnswerFault::Silence:
        return "silenced";
    case AnswerFault::LostFirst:
        return "lost";
    case AnswerFault::Drop:
        return "dropped";
    case AnswerFault::Garbage:
        return "garbage";
    case AnswerFault::Partial:
        return "partial";
    case AnswerFault::Corrupt:
        return "corrupt";
    case AnswerFault::None:
        break;
    }
    return "none";
}

}  // namespace pk::emu
