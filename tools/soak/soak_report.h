// The figures of one soak run and the checks they must pass, shared by the soak on the
// command worker and the soak through the COM object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "request_ledger.h"

namespace pk::soak {

// What the device saw, from the emulator's counters.
struct DeviceSide {
    uint64_t requestsHeard = 0;
    uint64_t faultsInjected = 0;
    uint64_t dropped = 0, garbage = 0, partial = 0, corrupt = 0;
};

struct SoakFigures {
    uint64_t requestsQueued = 0;
    LedgerTotals ledger;
    DeviceSide device;
    double seconds = 0;
    // Answers leave later than an attempt waits for them: attempts then also end without an
    // answer that was never lost, only late (and taken by a later attempt of its request).
    bool answersOutlastAttempts = false;
};

// Every check that failed, described; empty when the run was sound:
// - each queued request was written and ended in exactly one outcome;
// - no accepted answer belonged to another request;
// - each attempt that did not end its request was answered by an injected fault, one for one
//   (a request that gave up spent all its attempts on faults); on a line whose answers
//   outlast the attempts, at least one for one;
// - the device heard every attempt.
std::vector<std::string> SoakProblems(const SoakFigures& figures);

// One "name value" per line, for people and for scripts that collect figures.
std::string FormatFigures(const std::string& title, const SoakFigures& figures);

// The counters file of the emulator (lines "name value"); nothing when a figure is missing.
std::optional<DeviceSide> ParseDeviceCounters(const std::string& text);

}  // namespace pk::soak
