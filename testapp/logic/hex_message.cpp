/*
 * Reads typed hexadecimal text into bytes and rewrites the text from the bytes kept; the key
 * filter rests on the same digit test.
 */
#include "testapp/logic/hex_message.h"

#include "core/codecs/hex_bytes.h"

namespace pk::testapp {

int HexDigit(wchar_t c)
{
    return c < 0x80 ? HexDigitValue(static_cast<int>(c)) : -1;
}

size_t ParseHexMessage(std::wstring& text, uint8_t* buffer, size_t capacity)
{
    size_t count = 0;
    int pending = -1;  // the first digit of a token, or -1
    auto append = [&](int value) {
        if (count < capacity)
            buffer[count++] = static_cast<uint8_t>(value);
    };
    // Two digits end a token by themselves, a space ends a one-digit token: "1 2AB" gives 01 2A
    // 0B.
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

    // Built from the buffer, not from the typed characters, so skipped ones vanish; with no bytes
    // the text becomes empty.
    const std::string normalised = count != 0 ? HexBytes(buffer, count) + " " : std::string();
    text.assign(normalised.begin(), normalised.end());
    return count;
}

bool IsMessageKeyAllowed(wchar_t c)
{
    return HexDigit(c) >= 0 || c == L' ' || c == L'\b';
}

}  // namespace pk::testapp
