/*
 * Turns the contents of the exchange settings fields into the values to send.
 */
#include "testapp/logic/port_settings_input.h"

#include "core/device/line_speeds.h"
#include "testapp/logic/int_text.h"

namespace pk::testapp {

namespace {
constexpr int32_t kDefaultTimeout = 200;
}

int32_t TimeoutFromText(const std::wstring& text)
{
    const int32_t result = IntFromText(text);
    // Text without digits and a typed 0 both give 200; a negative number passes unchanged.
    return result == 0 ? kDefaultTimeout : result;
}

std::optional<int32_t> SpeedToSend(int selectedIndex, const std::wstring& typedText)
{
    if (selectedIndex >= 0 && static_cast<size_t>(selectedIndex) < kLineSpeeds.size())
        return kLineSpeeds[static_cast<size_t>(selectedIndex)];
    for (const int32_t speed : kLineSpeeds) {
        const std::string digits = std::to_string(speed);
        // The match is exact: a speed typed with a blank or a leading zero finds nothing.
        if (typedText == std::wstring(digits.begin(), digits.end()))
            return speed;
    }
    return std::nullopt;
}

}  // namespace pk::testapp
