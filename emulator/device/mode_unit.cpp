/*
 * Keeps the current mode and the reason for it as a pair that each switching command replaces
 * together, so a later query reports a reason that matches the mode.
 */
#include "device/mode_unit.h"

namespace pk::emu {

ModeUnit::ModeUnit(uint8_t programmingReason)
    : mode_(programmingReason == 0 ? DeviceMode::Main : DeviceMode::Programming), reason_(programmingReason)
{
}

std::vector<uint8_t> ModeUnit::Commands() const
{
    return {kCommandEnterProgramming, kCommandEnterMain, kCommandDeviceMode};
}

Reply ModeUnit::Handle(uint8_t command, const std::vector<uint8_t>&)
{
    switch (command) {
    case kCommandEnterProgramming:
        mode_ = DeviceMode::Programming;
        reason_ = kModeReasonProgrammingCommand;
        return {kErrorNone, {}};
    case kCommandEnterMain:
        mode_ = DeviceMode::Main;
        reason_ = kModeReasonMain;
        return {kErrorNone, {}};
    // The device mode query lands here. The answer is two bytes, mode then reason: 1, 2 after
    // kCommandEnterProgramming.
    default:
        return {kErrorNone, {static_cast<uint8_t>(mode_), reason_}};
    }
}

DeviceMode ModeUnit::Mode() const
{
    return mode_;
}

uint8_t ModeUnit::Reason() const
{
    return reason_;
}

}  // namespace pk::emu
