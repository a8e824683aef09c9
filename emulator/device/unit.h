// A unit owns a group of related commands and whatever device state they share.
// The device model routes each command to the one unit that claims it.
#pragma once

#include <cstdint>
#include <vector>

#include "device/error_codes.h"

namespace pk::emu {

struct Reply {
    uint8_t error = kErrorNone;
    std::vector<uint8_t> data;
};

class Unit {
public:
    virtual ~Unit() = default;
    virtual std::vector<uint8_t> Commands() const = 0;
    // `data` is everything between the command byte and the checksum.
    virtual Reply Handle(uint8_t command, const std::vector<uint8_t>& data) = 0;
};

}  // namespace pk::emu
