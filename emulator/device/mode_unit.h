// Answers "enter programming mode" (0x10), "leave programming mode" (0x12) and "device mode" (0x13).
#pragma once

#include <cstdint>
#include <vector>

#include "device/unit.h"

namespace pk::emu {

constexpr uint8_t kCommandEnterProgramming = 0x10;
constexpr uint8_t kCommandEnterMain = 0x12;
constexpr uint8_t kCommandDeviceMode = 0x13;

enum class DeviceMode : uint8_t { Main = 0, Programming = 1 };

// Why the device is in its current mode, as reported by 0x13.
constexpr uint8_t kModeReasonMain = 0;  // "reserve": what the main mode reports
constexpr uint8_t kModeReasonRomChecksum = 1;
constexpr uint8_t kModeReasonProgrammingCommand = 2;
constexpr uint8_t kModeReasonShortedPins = 3;  // powered up with the programming pins shorted

class ModeUnit : public Unit {
public:
    ModeUnit() = default;
    // A nonzero `programmingReason` starts the device in the programming mode for that reason,
    // as a device starts whose loader found no usable firmware (kModeReasonRomChecksum) or
    // whose pins were shorted at power-up; zero starts it in the main mode.
    explicit ModeUnit(uint8_t programmingReason);

    std::vector<uint8_t> Commands() const override;
    Reply Handle(uint8_t command, const std::vector<uint8_t>& data) override;

    DeviceMode Mode() const;
    uint8_t Reason() const;

private:
    DeviceMode mode_ = DeviceMode::Main;
    uint8_t reason_ = kModeReasonMain;
};

}  // namespace pk::emu
