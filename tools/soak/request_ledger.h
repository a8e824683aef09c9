// Follows a command worker's traffic as a client sees it (each frame written, each checked
// answer, each give-up) and checks what a noisy line must not change: every request ends in
// exactly one outcome, an accepted answer or one error, and every accepted answer is the
// answer to the request just written, never a stale one left on the line.
//
// The worker sends one request at a time and all attempts of one request carry the same
// sequence byte, so a written frame either repeats the open request or opens the next one.
// Not thread-safe: the worker reports one event at a time; a caller that reads the totals
// from another thread locks around both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pk::soak {

struct LedgerTotals {
    uint64_t requests = 0;  // distinct requests written
    uint64_t attempts = 0;  // frames written
    uint64_t accepted = 0;  // requests that ended in an accepted answer
    uint64_t errors = 0;    // requests that ended in an error
    uint64_t stale = 0;     // accepted answers that belong to another request
    uint64_t violations = 0;  // missing, extra or misplaced outcomes

    uint64_t Outcomes() const { return accepted + errors; }
    uint64_t Retries() const { return attempts - requests; }
};

class CRequestLedger {
public:
    void OnSent(const uint8_t* frame, size_t length);
    void OnAnswer(const uint8_t* answer, size_t length);
    void OnError(uint8_t command);

    const LedgerTotals& Totals() const { return totals_; }
    // The first few violations and stale answers, described for a failure message.
    const std::vector<std::string>& Notes() const { return notes_; }

private:
    void Violation(const std::string& what);

    LedgerTotals totals_;
    std::vector<uint8_t> open_;  // the request written last
    bool hasOpen_ = false;
    bool openEnded_ = false;
    std::vector<std::string> notes_;
};

}  // namespace pk::soak
