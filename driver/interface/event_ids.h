// The DISPIDs of the driver's events, as the type library declares them. Plain 32-bit
// numbers (a DISPID's size) so that the portable interface catalogue can name them too.
#pragma once

#include <cstdint>

namespace pk::com {

enum EventId : int32_t {
    kOnError = 1,
    kOnResponseReceived = 2,
    kOnGetDeviceMode = 3,
    kOnCommandSent = 4,
    kOnGetFieldValue = 5,
    kOnGetMemorySize = 6,
    kOnGetTableStruct = 7,
    kOnGetFieldStruct = 8,
    kOnTableNotDefined = 9,
    kOnGetRelayState = 10,
};

}  // namespace pk::com
