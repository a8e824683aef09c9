// The driver's events as data: every event of _IPeltaKestra17Events with its DISPID and
// arguments, for docs/api-reference.md (see method_catalogue.h).
#pragma once

#include <vector>

#include "driver/interface/event_ids.h"
#include "driver/interface/method_catalogue.h"

namespace pk {

struct EventInfo {
    com::EventId dispid;
    const char* name;
    std::vector<ArgumentInfo> arguments;
    const char* firedWhen;
};

// In DISPID order.
const std::vector<EventInfo>& EventCatalogue();

}  // namespace pk
