// What can be chosen about one emulated controller when it is made.
#pragma once

#include <cstdint>
#include <string>

#include "device/computer.h"
#include "device/identity_unit.h"
#include "device/relay_bank.h"
#include "line/speed_codes.h"

namespace pk::emu {

struct DeviceSettings {
    uint32_t baud = kDefaultBaud;            // the line speed the device starts at
    std::string name = kDefaultDeviceName;   // UTF-8; reported by 0x01 in Windows-1251
    uint32_t watchdogMs = 0;                 // 0: no watchdog
    uint32_t powerOffDelayMs = static_cast<uint32_t>(kDefaultPowerOffDelay.count());
    bool computerOn = false;                 // the computer and its power supply start on
    uint8_t relays = kAllRelaysOn;           // relay states at power-up, bits 0..3
    // 0: start in the main mode; 1 or 3: start in the programming mode for that reason.
    uint8_t programmingReason = 0;
};

}  // namespace pk::emu
