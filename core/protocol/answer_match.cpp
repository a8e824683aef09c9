/*
 * Sorts a received frame into echo, answer or stale by comparing it with the request. The first
 * frame to pass the other tests also settles whether sequence bytes are compared from then on.
 */
#include "core/protocol/answer_match.h"

#include <algorithm>

#include "core/protocol/frame.h"

namespace pk {

AnswerMatch CAnswerMatcher::Classify(const uint8_t* request, size_t requestLength, const uint8_t* frame,
                                     size_t frameLength, bool requestRulesHold)
{
    // Tested first, because an echo has the request's command and sequence and could otherwise
    // pass as its answer.
    if (frameLength == requestLength && std::equal(frame, frame + frameLength, request))
        return AnswerMatch::Echo;
    // An answer of LEN 0 carries no command code: only its sequence byte can be compared.
    const bool hasCommand = frameLength > kFrameOffsetCommand + 1;
    if (hasCommand && requestLength > kFrameOffsetCommand &&
        frame[kFrameOffsetCommand] != request[kFrameOffsetCommand])
        return AnswerMatch::Stale;
    if (!requestRulesHold)
        return AnswerMatch::Stale;

    const bool sameSequence = frame[kFrameOffsetSequence] == request[kFrameOffsetSequence];
    switch (echo_.load()) {
    case SequenceEcho::Echoed:
        return sameSequence ? AnswerMatch::Answer : AnswerMatch::Stale;
    case SequenceEcho::NotEchoed:
        return AnswerMatch::Answer;
    case SequenceEcho::Unknown:
        break;
    }
    // Reached only after the command and rule checks, so a frame they reject cannot settle the
    // sequence behaviour.
    echo_ = sameSequence ? SequenceEcho::Echoed : SequenceEcho::NotEchoed;
    return AnswerMatch::Answer;
}

}  // namespace pk
