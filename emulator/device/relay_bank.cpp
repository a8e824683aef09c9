/*
 * Holds the relay states and works out pulse ends lazily: no timer fires, and a finished pulse is
 * noticed when a later call passes in the time. Changing calls first write finished pulses back
 * through Settle, while States only computes the result and stays const.
 */
#include "device/relay_bank.h"

namespace pk::emu {

namespace {

bool Selected(uint8_t flags, size_t relay)
{
    // Flags 0x21 select relay index 1 (bit 5) and turn it off, since bit 1 is clear; bit 0 is
    // ignored because bit 4 is clear.
    return (flags >> (4 + relay)) & 1;
}

bool Wanted(uint8_t flags, size_t relay)
{
    return (flags >> relay) & 1;
}

}  // namespace

RelayBank::RelayBank(uint8_t initialStates)
{
    for (size_t i = 0; i < kRelayCount; ++i)
        relays_[i].on = (initialStates >> i) & 1;
}

uint8_t RelayBank::Set(uint8_t flags, DeviceTime now)
{
    Settle(now);
    for (size_t i = 0; i < kRelayCount; ++i) {
        if (Selected(flags, i)) {
            relays_[i].on = Wanted(flags, i);
            relays_[i].pulseEnd.reset();
        }
    }
    return States(now);
}

uint8_t RelayBank::Pulse(uint8_t flags, Milliseconds length, DeviceTime now)
{
    Settle(now);
    for (size_t i = 0; i < kRelayCount; ++i) {
        if (!Selected(flags, i))
            continue;
        Relay& relay = relays_[i];
        // Saved only when no pulse is running; otherwise a repeated pulse would save the pulsed
        // state as the one to return to.
        if (!relay.pulseEnd)
            relay.onAfterPulse = relay.on;
        relay.on = Wanted(flags, i);
        relay.pulseEnd = now + length;
    }
    return States(now);
}

uint8_t RelayBank::States(DeviceTime now) const
{
    uint8_t states = 0;
    for (size_t i = 0; i < kRelayCount; ++i)
        states |= static_cast<uint8_t>(relays_[i].OnAt(now) << i);
    return states;
}

void RelayBank::Settle(DeviceTime now)
{
    for (Relay& relay : relays_) {
        if (relay.pulseEnd && now >= *relay.pulseEnd) {
            relay.on = relay.onAfterPulse;
            relay.pulseEnd.reset();
        }
    }
}

}  // namespace pk::emu
