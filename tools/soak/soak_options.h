// Command-line options shared by the soak programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pk::soak {

struct SoakOptions {
    uint64_t requests = 1000;
    unsigned port = 0;                 // COM port of the device (the COM soak)
    std::string portVariable;          // or the environment variable that holds it
    std::string countersPath;          // the emulator's counters file (the COM soak)
    // Faults of the in-process emulator (the soak on the command worker); 0 is off.
    unsigned dropEvery = 0, corruptEvery = 0, partialEvery = 0, garbageEvery = 0;
    unsigned delayMs = 0;              // every answer this late
    bool help = false;                 // --help or -h: show the options and run nothing
    std::string error;                 // set when the command line is wrong
};

// `args` excludes the program name; options are "--name VALUE".
SoakOptions ParseSoakOptions(const std::vector<std::string>& args);

}  // namespace pk::soak
