// Everything a user can choose about one emulated device.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "device/computer.h"
#include "device/device_time.h"
#include "device/identity_unit.h"
#include "device/relay_bank.h"
#include "faults/fault_plan.h"
#include "line/speed_codes.h"

namespace pk::emu {

struct EmulatorOptions {
    uint32_t baud = kDefaultBaud;      // the speed the device starts at
    std::string name = kDefaultDeviceName;  // UTF-8; reported in Windows-1251
    FaultPlan faults;
    std::string linkPath;              // empty: no symlink to the slave
    std::string countersPath;          // empty: no counters file (see pty/counters_file.h)
    bool verbose = false;              // hex dump of every request and answer on stderr

    uint32_t watchdogMs = 0;           // 0: no watchdog; else reset the computer after this long without 0x75
    uint32_t powerOffDelayMs = static_cast<uint32_t>(kDefaultPowerOffDelay.count());
    bool computerOn = false;           // the computer and its power supply start on
    uint8_t relays = kAllRelaysOn;     // relay states at power-up, bits 0..3
    uint8_t programmingReason = 0;     // 0: start in the main mode; 1 or 3: in the programming mode
    // The device's clock; empty means std::chrono::steady_clock. Tests set it to move time by
    // hand. Called from the serving thread and from PtyEmulator::Status().
    std::function<DeviceTime()> clock;
};

}  // namespace pk::emu
