#include "device/buttons_unit.h"

namespace pk::emu {

namespace {

constexpr uint8_t kKnownBits =
    kButtonReset | kButtonPower | kButtonPowerLong | kButtonDelayedPowerOff | kButtonCancelPowerOff;

bool Both(uint8_t bits, uint8_t a, uint8_t b)
{
    return (bits & a) && (bits & b);
}

}  // namespace

ButtonsUnit::ButtonsUnit(Computer& computer, const TimeSource& time) : computer_(computer), time_(time) {}

std::vector<uint8_t> ButtonsUnit::Commands() const
{
    return {kCommandButtons};
}

Reply ButtonsUnit::Handle(uint8_t, const std::vector<uint8_t>& data)
{
    if (data.empty())
        return {kErrorBadParameters, {}};
    const uint8_t bits = data[0];
    // Acting on part of a request the device cannot fully make sense of would leave the
    // computer in a state the host did not ask for.
    if ((bits & ~kKnownBits) || Both(bits, kButtonPower, kButtonPowerLong) ||
        Both(bits, kButtonDelayedPowerOff, kButtonCancelPowerOff))
        return {kErrorBadParameters, {}};

    const DeviceTime now = time_.Now();
    if (bits & kButtonReset)
        computer_.PressReset(PressLength::Short, now);
    if (bits & kButtonPower)
        computer_.PressPower(PressLength::Short, now);
    if (bits & kButtonPowerLong)
        computer_.PressPower(PressLength::Long, now);
    if (bits & kButtonDelayedPowerOff)
        computer_.StartDelayedPowerOff(now);
    if (bits & kButtonCancelPowerOff)
        computer_.CancelDelayedPowerOff(now);
    return {kErrorNone, {}};
}

}  // namespace pk::emu
