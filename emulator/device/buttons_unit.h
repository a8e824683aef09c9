// Answers "buttons" (0x76): the host asks the controller to press the computer's buttons or
// to switch it off after a delay. One data byte of bits:
//   0x01 press RESET, 0x02 press POWER, 0x04 long press of POWER,
//   0x08 power off after the delay, 0x10 cancel the delayed power-off.
#pragma once

#include <cstdint>
#include <vector>

#include "device/computer.h"
#include "device/device_time.h"
#include "device/unit.h"

namespace pk::emu {

constexpr uint8_t kCommandButtons = 0x76;

constexpr uint8_t kButtonReset = 0x01;
constexpr uint8_t kButtonPower = 0x02;
constexpr uint8_t kButtonPowerLong = 0x04;
constexpr uint8_t kButtonDelayedPowerOff = 0x08;
constexpr uint8_t kButtonCancelPowerOff = 0x10;

class ButtonsUnit : public Unit {
public:
    ButtonsUnit(Computer& computer, const TimeSource& time);

    std::vector<uint8_t> Commands() const override;
    // Answers with no data. A missing byte, an unknown bit, or bits that contradict each other
    // (short and long POWER, power-off and its cancel) get kErrorBadParameters and do nothing.
    Reply Handle(uint8_t command, const std::vector<uint8_t>& data) override;

private:
    Computer& computer_;
    const TimeSource& time_;
};

}  // namespace pk::emu
