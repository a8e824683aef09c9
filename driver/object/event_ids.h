// The DISPIDs of the driver's events, as the type library declares them.
#pragma once

#include <oaidl.h>

namespace pk::com {

enum EventId : DISPID {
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
