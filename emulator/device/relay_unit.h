// Answers "set relays" (0x77), "pulse relays" (0x78) and "get relays" (0x79); each answers
// with the relay states byte.
#pragma once

#include <cstdint>
#include <vector>

#include "device/device_time.h"
#include "device/relay_bank.h"
#include "device/unit.h"

namespace pk::emu {

constexpr uint8_t kCommandSetRelays = 0x77;
constexpr uint8_t kCommandPulseRelays = 0x78;
constexpr uint8_t kCommandGetRelays = 0x79;

class RelayUnit : public Unit {
public:
    RelayUnit(const TimeSource& time, uint8_t initialStates);

    std::vector<uint8_t> Commands() const override;
    // A missing flags byte or pulse length, or a pulse of 0 ms, is refused with
    // kErrorBadParameters and changes nothing.
    Reply Handle(uint8_t command, const std::vector<uint8_t>& data) override;

    uint8_t States() const;

private:
    const TimeSource& time_;
    RelayBank bank_;
};

}  // namespace pk::emu
