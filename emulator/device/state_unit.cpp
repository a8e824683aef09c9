#include "device/state_unit.h"

namespace pk::emu {

std::vector<uint8_t> StateUnit::Commands() const
{
    return {kCommandReset, kCommandState};
}

Reply StateUnit::Handle(uint8_t command, const std::vector<uint8_t>&)
{
    // Nothing the emulator models yet is cleared by a reset; the device only confirms it.
    if (command == kCommandReset)
        return {kErrorNone, {}};
    return {kErrorNone, {kStateNormalControl, kDefaultStateFlags}};
}

}  // namespace pk::emu
