/*
 * Turns feeds into a deadline that is checked only when a caller polls Expire with the current
 * time.
 */
#include "device/watchdog.h"

namespace pk::emu {

Watchdog::Watchdog(Milliseconds interval) : interval_(interval) {}

void Watchdog::Feed(DeviceTime now)
{
    ++feeds_;
    if (interval_.count() > 0)
        deadline_ = now + interval_;
}

void Watchdog::Stop()
{
    deadline_.reset();
}

std::optional<DeviceTime> Watchdog::Expire(DeviceTime now)
{
    if (!deadline_ || now <= *deadline_)
        return std::nullopt;
    // Copied before the deadline is cleared, so the caller learns when it ran out even if it polls
    // much later.
    const DeviceTime ranOut = *deadline_;
    deadline_.reset();
    ++resets_;
    return ranOut;
}

bool Watchdog::Running() const
{
    return deadline_.has_value();
}

uint32_t Watchdog::Resets() const
{
    return resets_;
}

uint32_t Watchdog::Feeds() const
{
    return feeds_;
}

}  // namespace pk::emu
