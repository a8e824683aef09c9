// Answers "state" (0x75) and "reset" (0x15).
#pragma once

#include <cstdint>
#include <vector>

#include "device/unit.h"

namespace pk::emu {

constexpr uint8_t kCommandReset = 0x15;
constexpr uint8_t kCommandState = 0x75;

constexpr uint8_t kStateNormalControl = 1;
constexpr uint8_t kDefaultStateFlags = 0x03;

class StateUnit : public Unit {
public:
    std::vector<uint8_t> Commands() const override;
    Reply Handle(uint8_t command, const std::vector<uint8_t>& data) override;
};

}  // namespace pk::emu
