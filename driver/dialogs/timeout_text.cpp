#include "driver/dialogs/timeout_text.h"

#include <algorithm>
#include <cwctype>
#include <limits>

namespace pk::dialogs {

int32_t ParseTimeoutText(const std::wstring& text)
{
    size_t i = 0;
    while (i < text.size() && std::iswspace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    // Accumulated as a magnitude in 64 bits and saturated, so that a long row of digits
    // cannot overflow into a small or negative time-out.
    constexpr int64_t kMaxMagnitude = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - L'0');
        if (magnitude > kMaxMagnitude)
            magnitude = kMaxMagnitude;
    }
    if (negative)
        return static_cast<int32_t>(-magnitude);
    return static_cast<int32_t>(std::min<int64_t>(magnitude, std::numeric_limits<int32_t>::max()));
}

std::wstring FormatTimeout(int32_t milliseconds)
{
    return std::to_wstring(milliseconds);
}

}  // namespace pk::dialogs
