/*
 * Holds the settings in force and, separately, those staged by a set request. Handle reads
 * current_ but writes only pending_, so Baud and ByteTimeoutMs change only when ApplyPending is
 * called. The speed is stored as its code and turned back into a baud rate on demand.
 */
#include "device/line_settings_unit.h"

#include "line/speed_codes.h"

namespace pk::emu {

namespace {

constexpr size_t kSetRequestSize = 5;  // speed code, byte time-out (4 bytes)

}  // namespace

LineSettingsUnit::LineSettingsUnit(uint32_t baud)
{
    // The fallback is evaluated even for a known baud, so kDefaultBaud must always have a speed
    // code.
    current_.speedCode = SpeedCodeForBaud(baud).value_or(*SpeedCodeForBaud(kDefaultBaud));
}

std::vector<uint8_t> LineSettingsUnit::Commands() const
{
    return {kCommandGetLineSettings, kCommandSetLineSettings};
}

Reply LineSettingsUnit::Handle(uint8_t command, const std::vector<uint8_t>& data)
{
    if (command == kCommandGetLineSettings) {
        const uint32_t timeout = current_.byteTimeoutMs;
        return {kErrorNone,
                {current_.speedCode, static_cast<uint8_t>(timeout), static_cast<uint8_t>(timeout >> 8),
                 static_cast<uint8_t>(timeout >> 16), static_cast<uint8_t>(timeout >> 24)}};
    }

    // The size test guards data[0], and bytes past the fifth are ignored. Refusing unknown codes
    // here is what lets Baud dereference its lookup without a check.
    if (data.size() < kSetRequestSize || !BaudForSpeedCode(data[0]))
        return {kErrorBadParameters, {}};
    Settings next;
    next.speedCode = data[0];
    // Lowest byte first: 2C 01 00 00 gives 300 ms. The casts keep the shifts unsigned, so a top
    // byte of 0x80 or more does not reach a sign bit.
    next.byteTimeoutMs = static_cast<uint32_t>(data[1]) | static_cast<uint32_t>(data[2]) << 8 |
                         static_cast<uint32_t>(data[3]) << 16 | static_cast<uint32_t>(data[4]) << 24;
    // A second set request before ApplyPending replaces the first one whole.
    pending_ = next;
    return {kErrorNone, {}};
}

void LineSettingsUnit::ApplyPending()
{
    if (pending_)
        current_ = *pending_;
    pending_.reset();
}

uint32_t LineSettingsUnit::Baud() const
{
    return *BaudForSpeedCode(current_.speedCode);
}

uint32_t LineSettingsUnit::ByteTimeoutMs() const
{
    return current_.byteTimeoutMs;
}

}  // namespace pk::emu
