// The emulator's counters as a small text file, one "name value" line each, so that a
// program in another process (a Windows program under Wine) can set its own figures against
// what the device saw. The file is replaced whole, never seen half written.
#pragma once

#include <cstdint>
#include <string>

#include "faults/fault_tally.h"

namespace pk::emu {

struct EmulatorCounters {
    uint64_t requests = 0;  // valid request frames heard, at any speed
    uint64_t answers = 0;   // answers written in full or in part
    FaultTally faults;
    uint64_t watchdogFeeds = 0;   // state requests (0x75) served
    uint64_t watchdogResets = 0;  // computer resets by the watchdog, as of the last request
};

// Lines: requests, answers, faults (the total), dropped, garbage, partial, corrupt,
// watchdog_feeds, watchdog_resets, late, lost, silenced, bad_block_reads. Lines are only ever
// added at the end, so readers of an older list keep working.
std::string FormatCounters(const EmulatorCounters& counters);

// Writes PATH.tmp and renames it over PATH. False when either step fails.
bool WriteCountersFile(const std::string& path, const EmulatorCounters& counters);

}  // namespace pk::emu
