/*
 * Judges a finished run and turns its figures into text. ParseDeviceCounters supplies the
 * emulator's half of the figures and the request ledger the other half; SoakProblems compares the
 * two, and FormatFigures prints them side by side. The functions keep no state between calls.
 */
#include "soak_report.h"

#include <cstdio>
#include <sstream>

namespace pk::soak {

namespace {

std::string Figure(const char* name, uint64_t value)
{
    return std::string(name) + " " + std::to_string(value) + "\n";
}

std::string Mismatch(const char* what, uint64_t got, uint64_t expected)
{
    return std::string(what) + ": " + std::to_string(got) + ", expected " + std::to_string(expected);
}

}  // namespace

std::vector<std::string> SoakProblems(const SoakFigures& f)
{
    std::vector<std::string> problems;
    const LedgerTotals& l = f.ledger;
    // Compares both ways: a request that was never written fails, and so does one counted twice.
    if (l.requests != f.requestsQueued)
        problems.push_back(Mismatch("requests written", l.requests, f.requestsQueued));
    // Also catches a last request left open, which the ledger can't report itself because no later
    // frame follows it.
    if (l.Outcomes() != l.requests)
        problems.push_back(Mismatch("outcomes", l.Outcomes(), l.requests));
    if (l.violations != 0)
        problems.push_back(Mismatch("missing, extra or misplaced outcomes", l.violations, 0));
    if (l.stale != 0)
        problems.push_back(Mismatch("stale answers taken", l.stale, 0));
    // Can't go below zero, since the ledger accepts at most one answer per request and each
    // request has at least one attempt. Two faults followed by an answer give 3 attempts and 1
    // accepted, so 2 unanswered, which must match 2 injected faults.
    const uint64_t unanswered = l.attempts - l.accepted;
    if (f.answersOutlastAttempts ? unanswered < f.device.faultsInjected : unanswered != f.device.faultsInjected)
        problems.push_back(Mismatch("attempts that got no answer", l.attempts - l.accepted, f.device.faultsInjected));
    // Needs counters read after the last attempt was counted; an older file shows too few and
    // fails here.
    if (f.device.requestsHeard != l.attempts)
        problems.push_back(Mismatch("requests the device heard", f.device.requestsHeard, l.attempts));
    return problems;
}

std::string FormatFigures(const std::string& title, const SoakFigures& f)
{
    const LedgerTotals& l = f.ledger;
    std::string text = "soak " + title + "\n";
    // This is the number queued; the number written is attempts minus retries.
    text += Figure("requests", f.requestsQueued);
    text += Figure("outcomes", l.Outcomes());
    text += Figure("accepted", l.accepted);
    text += Figure("errors", l.errors);
    text += Figure("attempts", l.attempts);
    text += Figure("retries", l.Retries());
    text += Figure("faults_injected", f.device.faultsInjected);
    text += Figure("dropped", f.device.dropped);
    text += Figure("corrupt", f.device.corrupt);
    text += Figure("partial", f.device.partial);
    text += Figure("garbage", f.device.garbage);
    text += Figure("heard", f.device.requestsHeard);
    text += Figure("stale_answers", l.stale);
    text += Figure("violations", l.violations);
    char seconds[64];
    // snprintf cuts the text at the buffer's size; 12.5 becomes "seconds 12.50".
    std::snprintf(seconds, sizeof seconds, "seconds %.2f\n", f.seconds);
    text += seconds;
    return text;
}

std::optional<DeviceSide> ParseDeviceCounters(const std::string& text)
{
    DeviceSide side;
    struct Slot {
        const char* name;
        uint64_t* value;
        bool seen;
    } slots[] = {{"requests", &side.requestsHeard, false}, {"faults", &side.faultsInjected, false},
                 {"dropped", &side.dropped, false},        {"garbage", &side.garbage, false},
                 {"partial", &side.partial, false},        {"corrupt", &side.corrupt, false}};
    std::istringstream lines(text);
    std::string name;
    unsigned long long value = 0;
    // Stops at the end of the text or at the first value that isn't a number. Unknown names are
    // passed over, and for a repeated name the last value wins.
    while (lines >> name >> value) {
        for (Slot& slot : slots) {
            if (name == slot.name) {
                *slot.value = value;
                slot.seen = true;
            }
        }
    }
    for (const Slot& slot : slots) {
        // A file caught half written lacks some names, so it yields nothing rather than zeros that
        // would pass for real counts; the caller can read again.
        if (!slot.seen)
            return std::nullopt;
    }
    return side;
}

}  // namespace pk::soak
