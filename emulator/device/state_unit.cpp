#include "device/state_unit.h"

namespace pk::emu {

StateUnit::StateUnit(const Computer& computer, Watchdog& watchdog, const TimeSource& time)
    : computer_(computer), watchdog_(watchdog), time_(time)
{
}

std::vector<uint8_t> StateUnit::Commands() const
{
    return {kCommandReset, kCommandState};
}

Reply StateUnit::Handle(uint8_t command, const std::vector<uint8_t>&)
{
    // The reset restarts the controller's own program. What it drives and what it stores
    // (computer, relays, timers, tables) must not glitch because of that, so only the
    // confirmation is visible.
    if (command == kCommandReset)
        return {kErrorNone, {}};
    watchdog_.Feed(time_.Now());
    return {kErrorNone, {computer_.StateByte(), computer_.Flags()}};
}

}  // namespace pk::emu
