#include "testapp/logic/hex_message.h"

namespace pk::testapp {

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

size_t ParseHexMessage(std::wstring& text, uint8_t* buffer, size_t capacity)
{
    size_t count = 0;
    int pending = -1;  // the first digit of a token, or -1
    auto append = [&](int value) {
        if (count < capacity)
            buffer[count++] = static_cast<uint8_t>(value);
    };
    for (const wchar_t c : text) {
        const int digit = HexDigit(c);
        if (digit >= 0) {
            if (pending < 0) {
                pending = digit;
            } else {
                append(pending * 16 + digit);
                pending = -1;
            }
        } else if (c == L' ' && pending >= 0) {
            append(pending);
            pending = -1;
        }
        // Any other character is skipped and does not end a token.
    }
    if (pending >= 0)
        append(pending);

    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring normalised;
    normalised.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        normalised += kDigits[buffer[i] >> 4];
        normalised += kDigits[buffer[i] & 0xF];
        normalised += L' ';
    }
    text = std::move(normalised);
    return count;
}

bool IsMessageKeyAllowed(wchar_t c)
{
    return HexDigit(c) >= 0 || c == L' ' || c == L'\b';
}

}  // namespace pk::testapp
