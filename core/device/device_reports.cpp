/*
 * Turns answer frames into small records, checking the length before any field is read. Each
 * decoder wraps the frame in FrameFields, asks whether the needed offsets are present, and returns
 * nothing if they are not. The decoders share no state and can be called in any order.
 */
#include "core/device/device_reports.h"

#include "core/device/frame_fields.h"
#include "core/device/line_speeds.h"
#include "core/protocol/frame.h"

namespace pk {

namespace {

// The five bits add up to 0x1F.
constexpr uint8_t kKnownStateFlags = kFlagAutoOnJumper | kFlagPowerSensor | kFlagSensor2 | kFlagPowerSupply |
                                     kFlagComputerOn;

constexpr size_t kStateOffset = kFrameOffsetData;
constexpr size_t kStateFlagsOffset = kStateOffset + 1;
constexpr size_t kSpeedCodeOffset = kFrameOffsetData;
constexpr size_t kByteTimeoutOffset = kSpeedCodeOffset + 1;
constexpr size_t kByteTimeoutSize = 4;
constexpr size_t kModeOffset = kFrameOffsetData;
constexpr size_t kModeReasonOffset = kModeOffset + 1;
constexpr size_t kRelaysOffset = kFrameOffsetData;

}  // namespace

bool DeviceStateReport::Flag(uint8_t flag) const
{
    // With flags 0xE1, asking for 0x01 gives true, while 0x20 gives false although it was sent.
    return (flags & flag & kKnownStateFlags) != 0;
}

std::optional<DeviceStateReport> DecodeDeviceStateReport(const uint8_t* answer, size_t length)
{
    const FrameFields fields(answer, length);
    if (!fields.Has(kStateOffset, 2))
        return std::nullopt;
    return DeviceStateReport{fields.Byte(kStateOffset), fields.Byte(kStateFlagsOffset)};
}

std::optional<PortSettingsReport> DecodePortSettingsReport(const uint8_t* answer, size_t length)
{
    const FrameFields fields(answer, length);
    // One code byte and four time-out bytes: offsets 6 to 10 must all be present.
    if (!fields.Has(kSpeedCodeOffset, 1 + kByteTimeoutSize))
        return std::nullopt;
    const uint8_t code = fields.Byte(kSpeedCodeOffset);
    // The raw code is kept beside the speed, so an unknown code can still be shown.
    return PortSettingsReport{code, SpeedOfCode(code), fields.Le32(kByteTimeoutOffset)};
}

std::optional<DeviceModeReport> DecodeDeviceModeReport(const uint8_t* answer, size_t length)
{
    const FrameFields fields(answer, length);
    if (!fields.Has(kModeOffset))
        return std::nullopt;
    DeviceModeReport report{fields.Byte(kModeOffset), std::nullopt};
    if (fields.Has(kModeReasonOffset))
        report.reason = fields.Byte(kModeReasonOffset);
    return report;
}

std::optional<RelayStateReport> DecodeRelayStateReport(const uint8_t* answer, size_t length)
{
    const FrameFields fields(answer, length);
    if (!fields.Has(kRelaysOffset))
        return std::nullopt;
    // A byte of 0xF5 becomes 0x05: relays 1 and 3 are set.
    return RelayStateReport{static_cast<uint8_t>(fields.Byte(kRelaysOffset) & kRelayBits)};
}

}  // namespace pk
