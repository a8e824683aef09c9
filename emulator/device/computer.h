// The watched computer as the controller sees it: its RESET and POWER buttons, which the
// controller presses on the host's behalf, the delayed power-off, and the state byte and
// flags that "state" (0x75) reports.
//
// A press holds its button for a while; what the press does happens when it is released:
//   RESET, short (host) or long (watchdog): state 2 while held, then 3 (short) or 4 (long)
//     for resetReport, then 1. The computer keeps its power.
//   POWER, short: on release the computer and its power supply switch on if they were off,
//     off if they were on.
//   POWER, long: on release a computer that is on is forced off; one that is off stays off.
//   Delayed power-off: state 5 for powerOffDelay, then the computer and its power supply go
//     off; a cancel before then returns to state 1 and nothing goes off.
// A button already held ignores a new press of it. When several states apply, the first of
// 2 (RESET held), 5 (power-off pending), 3/4 (press just ended) is reported, else 1.
// Everything is evaluated lazily: Advance(now) replays what came due since the last call in
// the order it came due, so a device observed late reports exactly what it would have.
#pragma once

#include <cstdint>
#include <optional>

#include "device/device_time.h"

namespace pk::emu {

// State byte values.
constexpr uint8_t kStateNormalControl = 1;
constexpr uint8_t kStateResetPressed = 2;
constexpr uint8_t kStateResetShortPress = 3;
constexpr uint8_t kStateResetLongPress = 4;
constexpr uint8_t kStatePowerOffDelay = 5;

// Flags byte bits.
constexpr uint8_t kFlagAutoOnJumper = 0x01;
constexpr uint8_t kFlagPowerSensor = 0x02;
constexpr uint8_t kFlagSensor2 = 0x04;
constexpr uint8_t kFlagPowerSupply = 0x08;
constexpr uint8_t kFlagComputerOn = 0x10;

// The inputs the emulator does not move: jumper fitted, mains present, sensor 2 open.
constexpr uint8_t kDefaultStateFlags = kFlagAutoOnJumper | kFlagPowerSensor;

constexpr Milliseconds kDefaultPowerOffDelay{5000};

struct ComputerTimings {
    Milliseconds resetShortHold{200};
    Milliseconds resetLongHold{2000};
    Milliseconds resetReport{1000};
    Milliseconds powerShortHold{200};
    Milliseconds powerLongHold{4000};
    Milliseconds powerOffDelay = kDefaultPowerOffDelay;
};

enum class PressLength { Short, Long };

class Computer {
public:
    explicit Computer(const ComputerTimings& timings = {}, bool poweredOn = false);

    void Advance(DeviceTime now);
    void PressReset(PressLength length, DeviceTime now);
    void PressPower(PressLength length, DeviceTime now);
    // A second request while one is pending does not restart the countdown.
    void StartDelayedPowerOff(DeviceTime now);
    void CancelDelayedPowerOff(DeviceTime now);

    // As of the latest time the computer was given.
    uint8_t StateByte() const;
    uint8_t Flags() const;
    bool IsOn() const;

private:
    struct ResetPress {
        PressLength length;
        DeviceTime releaseAt;
        DeviceTime reportUntil;
    };
    struct PowerPress {
        PressLength length;
        DeviceTime releaseAt;
    };

    void ReleasePower();

    ComputerTimings timings_;
    DeviceTime now_{};
    bool on_;
    std::optional<ResetPress> reset_;
    std::optional<PowerPress> power_;
    std::optional<DeviceTime> powerOffAt_;
};

}  // namespace pk::emu
