#include "device/relay_unit.h"

namespace pk::emu {

namespace {

constexpr size_t kPulseRequestSize = 3;  // flags, length in ms (2 bytes)

}  // namespace

RelayUnit::RelayUnit(const TimeSource& time, uint8_t initialStates) : time_(time), bank_(initialStates) {}

std::vector<uint8_t> RelayUnit::Commands() const
{
    return {kCommandSetRelays, kCommandPulseRelays, kCommandGetRelays};
}

Reply RelayUnit::Handle(uint8_t command, const std::vector<uint8_t>& data)
{
    const DeviceTime now = time_.Now();
    switch (command) {
    case kCommandSetRelays:
        if (data.empty())
            return {kErrorBadParameters, {}};
        return {kErrorNone, {bank_.Set(data[0], now)}};
    case kCommandPulseRelays: {
        if (data.size() < kPulseRequestSize)
            return {kErrorBadParameters, {}};
        const unsigned length = data[1] | data[2] << 8;
        // A pulse of no length could never be seen; it is almost surely a host's mistake.
        if (length == 0)
            return {kErrorBadParameters, {}};
        return {kErrorNone, {bank_.Pulse(data[0], Milliseconds(length), now)}};
    }
    default:
        return {kErrorNone, {States()}};
    }
}

uint8_t RelayUnit::States() const
{
    return bank_.States(time_.Now());
}

}  // namespace pk::emu
