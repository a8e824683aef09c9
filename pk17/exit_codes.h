// The exit codes of pk17, one per kind of failure, so that scripts can tell them apart.
#pragma once

namespace pk::cli {

enum ExitCode : int {
    ExitOk = 0,
    ExitDeviceError = 1,    // the device answered with an error byte
    ExitUsage = 2,          // a bad command line
    ExitPortFailed = 3,     // the port cannot be opened (missing, busy)
    ExitNoAnswer = 4,       // no valid answer in all attempts (silent or broken line)
    ExitFileFailed = 5,     // a file cannot be read or written
    ExitValueRejected = 6,  // a value fails its field's checks; nothing was sent
    ExitServiceFailed = 7,  // the system's service manager refused or did not follow a request
    ExitAddressInUse = 8,   // the service's metrics address is held by another program
};

}  // namespace pk::cli
