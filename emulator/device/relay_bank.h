// The four power relays and their timed pulses. A request's flags byte carries the masks of
// relays 1..4 in bits 4..7 and the state for each masked relay in bits 0..3; states are
// reported the same way, in bits 0..3 (1 = on).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "device/device_time.h"

namespace pk::emu {

constexpr size_t kRelayCount = 4;
constexpr uint8_t kAllRelaysOn = 0x0F;

class RelayBank {
public:
    explicit RelayBank(uint8_t initialStates = kAllRelaysOn);

    // Both return the states right after the change.
    uint8_t Set(uint8_t flags, DeviceTime now);
    // The masked relays take their new state until now + length, then go back to the state
    // they held before; a relay pulsed again before that returns to the same old state, at
    // the end of the newer pulse. Set() on a pulsing relay ends its pulse for good.
    uint8_t Pulse(uint8_t flags, Milliseconds length, DeviceTime now);

    uint8_t States(DeviceTime now) const;

private:
    struct Relay {
        bool on = true;
        std::optional<DeviceTime> pulseEnd;
        bool onAfterPulse = true;

        bool OnAt(DeviceTime now) const { return pulseEnd && now >= *pulseEnd ? onAfterPulse : on; }
    };

    void Settle(DeviceTime now);

    std::array<Relay, kRelayCount> relays_;
};

}  // namespace pk::emu
