/*
 * Keeps the button presses and the delayed power-off as deadlines in three optionals, with no
 * timer of its own. The press and power-off methods first call Advance, which settles what has
 * come due and moves now_, and only then set or clear a deadline relative to now_. StateByte,
 * Flags and IsOn read the settled state without moving time.
 */
#include "device/computer.h"

namespace pk::emu {

Computer::Computer(const ComputerTimings& timings, bool poweredOn) : timings_(timings), on_(poweredOn) {}

void Computer::Advance(DeviceTime now)
{
    if (now < now_)
        return;
    // Releases and the power-off can both come due in one step; they must happen in the order
    // a real device would have done them, because each one depends on whether the computer
    // is on at that moment.
    for (;;) {
        const bool releaseDue = power_ && power_->releaseAt <= now;
        const bool offDue = powerOffAt_ && *powerOffAt_ <= now;
        // On a tie the release goes first. If a running computer has a short press and the
        // power-off both due at 500 ms, the press switches it off and the power-off leaves it off;
        // the other order would switch it on again.
        if (releaseDue && (!offDue || power_->releaseAt <= *powerOffAt_)) {
            ReleasePower();
        } else if (offDue) {
            on_ = false;
            powerOffAt_.reset();
        } else {
            break;
        }
    }
    // This can wait until after the loop because a reset never changes on_.
    if (reset_ && now >= reset_->reportUntil)
        reset_.reset();
    now_ = now;
}

void Computer::ReleasePower()
{
    if (power_->length == PressLength::Short)
        on_ = !on_;
    else
        on_ = false;
    power_.reset();
}

void Computer::PressReset(PressLength length, DeviceTime now)
{
    Advance(now);
    if (reset_ && now_ < reset_->releaseAt)
        return;
    const Milliseconds hold = length == PressLength::Short ? timings_.resetShortHold : timings_.resetLongHold;
    // A press made during the previous report replaces it. With the defaults, a short press at 0
    // ms is released at 200 and reported until 1200; another at 500 moves these to 700 and 1700.
    reset_ = ResetPress{length, now_ + hold, now_ + hold + timings_.resetReport};
}

void Computer::PressPower(PressLength length, DeviceTime now)
{
    Advance(now);
    // Advance clears power_ on release, so a value here means the button is still held.
    if (power_)
        return;
    const Milliseconds hold = length == PressLength::Short ? timings_.powerShortHold : timings_.powerLongHold;
    power_ = PowerPress{length, now_ + hold};
}

void Computer::StartDelayedPowerOff(DeviceTime now)
{
    Advance(now);
    if (!powerOffAt_)
        powerOffAt_ = now_ + timings_.powerOffDelay;
}

void Computer::CancelDelayedPowerOff(DeviceTime now)
{
    Advance(now);
    powerOffAt_.reset();
}

uint8_t Computer::StateByte() const
{
    if (reset_ && now_ < reset_->releaseAt)
        return kStateResetPressed;
    if (powerOffAt_)
        return kStatePowerOffDelay;
    if (reset_)
        return reset_->length == PressLength::Short ? kStateResetShortPress : kStateResetLongPress;
    return kStateNormalControl;
}

uint8_t Computer::Flags() const
{
    return kDefaultStateFlags | (on_ ? kFlagPowerSupply | kFlagComputerOn : 0);
}

bool Computer::IsOn() const
{
    return on_;
}

}  // namespace pk::emu
