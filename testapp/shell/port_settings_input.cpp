/*
 * Turns the typed timeout and the picked or typed speed into numbers, with a default for a zero
 * timeout and no value for an unknown speed.
 */
#include "port_settings_input.h"

#include "event_texts.h"

namespace pk::testapp {

namespace {
constexpr int32_t kDefaultTimeout = 200;
}

int32_t TimeoutFromText(const std::wstring& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t' || text[i] == L'\n' || text[i] == L'\r' ||
                               text[i] == L'\v' || text[i] == L'\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        // Clamping after each digit keeps the next multiplication within 64 bits; "-2147483648"
        // stays exact, "2147483648" becomes INT32_MAX below.
        if (value > 0x80000000LL)
            value = 0x80000000LL;  // saturate instead of overflowing
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    const auto result = static_cast<int32_t>(value);
    // Empty text and text without leading digits count as zero too, giving 200.
    return result == 0 ? kDefaultTimeout : result;
}

std::optional<int32_t> SpeedToSend(int selectedIndex, const std::wstring& typedText)
{
    // A valid selection wins over the text; otherwise the text must match exactly, so a leading
    // space gives nullopt.
    if (selectedIndex >= 0 && static_cast<size_t>(selectedIndex) < kSpeedCount)
        return kSpeeds[selectedIndex];
    for (const int32_t speed : kSpeeds) {
        const std::string digits = std::to_string(speed);
        if (typedText == std::wstring(digits.begin(), digits.end()))
            return speed;
    }
    return std::nullopt;
}

}  // namespace pk::testapp
