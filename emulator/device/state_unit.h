// Answers "state" (0x75) and "reset" (0x15). Asking for the state is also how the host feeds
// the watchdog.
#pragma once

#include <cstdint>
#include <vector>

#include "device/computer.h"
#include "device/device_time.h"
#include "device/unit.h"
#include "device/watchdog.h"

namespace pk::emu {

constexpr uint8_t kCommandReset = 0x15;
constexpr uint8_t kCommandState = 0x75;

class StateUnit : public Unit {
public:
    StateUnit(const Computer& computer, Watchdog& watchdog, const TimeSource& time);

    std::vector<uint8_t> Commands() const override;
    // 0x75: state byte, flags byte. 0x15: no data.
    Reply Handle(uint8_t command, const std::vector<uint8_t>& data) override;

private:
    const Computer& computer_;
    Watchdog& watchdog_;
    const TimeSource& time_;
};

}  // namespace pk::emu
