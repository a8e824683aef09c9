// The watchdog the host feeds with "state" (0x75). It starts with the first feed, since a host
// that never asked is not watching, and after it runs out it stays quiet until the next feed,
// so a computer that does not come back is reset once, not over and over.
#pragma once

#include <cstdint>
#include <optional>

#include "device/device_time.h"

namespace pk::emu {

class Watchdog {
public:
    // A zero interval never runs out.
    explicit Watchdog(Milliseconds interval);

    void Feed(DeviceTime now);
    void Stop();
    // The moment it ran out, when that is before `now`: a feed exactly `interval` after the
    // last one is still in time. It then stops and counts one reset.
    std::optional<DeviceTime> Expire(DeviceTime now);

    bool Running() const;
    // Computer resets the watchdog caused.
    uint32_t Resets() const;
    // Feeds heard, whether or not the watchdog is enabled.
    uint32_t Feeds() const;

private:
    Milliseconds interval_;
    std::optional<DeviceTime> deadline_;
    uint32_t resets_ = 0;
    uint32_t feeds_ = 0;
};

}  // namespace pk::emu
