/*
 * Checks the order of frames, answers and errors with little state: the request opened last and
 * whether it has ended. OnSent opens a request, and the first OnAnswer or OnError after it closes
 * it. Any further one is a violation and not an outcome, so outcomes never exceed requests.
 */
#include "request_ledger.h"

#include <cstdio>

#include "core/codecs/hex_bytes.h"
#include "core/protocol/frame.h"
#include "soak_requests.h"

namespace pk::soak {

namespace {

constexpr size_t kMaxNotes = 10;


}  // namespace

void CRequestLedger::OnSent(const uint8_t* frame, size_t length)
{
    ++totals_.attempts;
    // Three frames with sequence 5 in a row give 3 attempts, 1 request and 2 retries. A frame too
    // short to hold a sequence byte always opens a request.
    const bool sameSequence = hasOpen_ && length > kFrameOffsetSequence && open_.size() > kFrameOffsetSequence &&
                              frame[kFrameOffsetSequence] == open_[kFrameOffsetSequence];
    if (sameSequence && !openEnded_)
        return;  // another attempt of the open request
    if (sameSequence)
        Violation("written again after its outcome: " + HexBytes(frame, length));
    else if (hasOpen_ && !openEnded_)
        Violation("ended without an outcome: " + HexBytes(open_));
    open_.assign(frame, frame + length);
    hasOpen_ = true;
    openEnded_ = false;
    ++totals_.requests;
}

void CRequestLedger::OnAnswer(const uint8_t* answer, size_t length)
{
    if (!hasOpen_ || openEnded_) {
        Violation("an answer with no request waiting: " + HexBytes(answer, length));
        return;
    }
    // Closed before the content is checked: a stale answer still counts as accepted, so a wait for
    // outcomes moves on.
    openEnded_ = true;
    ++totals_.accepted;
    if (!AnswerFitsRequest(open_.data(), open_.size(), answer, length)) {
        ++totals_.stale;
        if (notes_.size() < kMaxNotes)
            notes_.push_back("stale answer " + HexBytes(answer, length) + " to " + HexBytes(open_));
    }
}

void CRequestLedger::OnError(uint8_t command)
{
    if (!hasOpen_ || openEnded_) {
        Violation("an error with no request waiting, command " + std::to_string(command));
        return;
    }
    openEnded_ = true;
    ++totals_.errors;
    if (open_.size() > kFrameOffsetCommand && open_[kFrameOffsetCommand] != command)
        Violation("an error for command " + std::to_string(command) + " while " + HexBytes(open_) +
                  " waited");
}

void CRequestLedger::Violation(const std::string& what)
{
    ++totals_.violations;
    // The cap holds back only the text; the counters go on.
    if (notes_.size() < kMaxNotes)
        notes_.push_back(what);
}

}  // namespace pk::soak
