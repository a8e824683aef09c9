/*
 * Turns the latency of the last answered request into a longer wait for later attempts, once a
 * stale answer repeats that request's number.
 */
#include "core/protocol/answer_patience.h"

#include <algorithm>

namespace pk {

void CAnswerPatience::Reset()
{
    allowanceMs_ = 0;
    lastLatencyMs_ = 0;
    lastAnswered_ = -1;
}

CAnswerPatience::Milliseconds CAnswerPatience::AttemptWait(Milliseconds configured) const
{
    return std::max(configured, Milliseconds(allowanceMs_.load()));
}

void CAnswerPatience::OnAnswered(uint8_t sequence, Milliseconds sinceFirstWrite, Milliseconds configured)
{
    lastAnswered_ = sequence;
    lastLatencyMs_ = sinceFirstWrite.count();
    if (sinceFirstWrite <= configured)
        allowanceMs_ = 0;
}

void CAnswerPatience::OnStaleAnswer(uint8_t sequence, Milliseconds configured, int attempts)
{
    if (lastAnswered_.load() != int(sequence))
        return;
    const int64_t wanted = lastLatencyMs_.load() * 3 / 2;
    const int64_t longest = configured.count() * std::max(attempts, 1);
    // With 500 ms configured, 10 attempts and a 1200 ms latency this stores min(1800, 5000) =
    // 1800; a smaller later result leaves it as it is.
    allowanceMs_ = std::max(allowanceMs_.load(), std::min(wanted, longest));
}

}  // namespace pk
