// Everything a user can choose about one emulated device.
#pragma once

#include <cstdint>
#include <string>

#include "device/identity_unit.h"
#include "faults/fault_plan.h"
#include "line/speed_codes.h"

namespace pk::emu {

struct EmulatorOptions {
    uint32_t baud = kDefaultBaud;      // the speed the device starts at
    std::string name = kDefaultDeviceName;  // UTF-8; reported in Windows-1251
    FaultPlan faults;
    std::string linkPath;              // empty: no symlink to the slave
    bool verbose = false;              // hex dump of every request and answer on stderr
};

}  // namespace pk::emu
