// How long an attempt waits for its answer. The port's time-outs say how long a device may
// take; a device that takes longer (a busy one, a slow adapter, a time-out set too short) is
// sent the request again while its first answer is still on its way. Each such retry is one
// more request the device will answer, late again, and on a line where that goes on the
// device falls further behind with every request until nothing is answered in time at all.
//
// The evidence of that is specific: a stale answer carrying the number of the request
// answered just before, that is an answer to one of its retries that was not needed. When
// it comes, attempts wait as long as that request's answer took (counted from its first
// write), half as long again, before they try once more; never longer than all the
// configured attempts of one request together. A request answered within the configured
// time shows the device is quick again, and the configured time applies again. A device that
// loses requests or answers gives no such evidence: its retries keep the configured pace.
//
// The worker alone changes it; Reset comes from a Start that may overlap the worker's end.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace pk {

class CAnswerPatience {
public:
    using Milliseconds = std::chrono::milliseconds;

    void Reset();
    // The wait of one attempt, given the port's.
    Milliseconds AttemptWait(Milliseconds configured) const;
    // A request whose number is `sequence` was answered `sinceFirstWrite` after it first went out.
    void OnAnswered(uint8_t sequence, Milliseconds sinceFirstWrite, Milliseconds configured);
    // A stale answer with that sequence number was skipped.
    void OnStaleAnswer(uint8_t sequence, Milliseconds configured, int attempts);

private:
    std::atomic<int64_t> allowanceMs_{0};
    std::atomic<int64_t> lastLatencyMs_{0};
    std::atomic<int> lastAnswered_{-1};  // sequence number, or -1 for none yet
};

}  // namespace pk
