/*
 * Reads the value box as decimal or hexadecimal, writes a value in either form and judges the
 * entry. Both readers skip leading white space and stop at the first character they cannot use, so
 * neither reports unreadable text. ConvertToHex and ConvertToDec pair one form's reader with the
 * other form's writer; CheckCellEntry uses the same readers before it compares with the field's
 * limits.
 */
#include "testapp/logic/cell_entry.h"

#include <cstdio>
#include <cwctype>
#include <limits>

#include "testapp/logic/hex_message.h"

namespace pk::testapp {

namespace {

size_t SkipSpace(const std::wstring& text)
{
    size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i])))
        ++i;
    return i;
}

}  // namespace

int64_t ReadDecimal64(const std::wstring& text)
{
    size_t i = SkipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    // Accumulated as a negative number, which reaches the minimum without overflow.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        const int digit = text[i] - L'0';
        // Division rounds toward zero, so the bound is exact: after 922337203685477580 the digit 8
        // still gives the minimum, while 9 saturates.
        if (value < (kMin + digit) / 10) {
            saturated = true;
            break;
        }
        value = value * 10 - digit;
    }
    if (saturated)
        return negative ? kMin : std::numeric_limits<int64_t>::max();
    // The minimum has no positive counterpart, so 9223372036854775808 without a minus stops at the
    // maximum instead of overflowing.
    if (!negative)
        return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
    return value;
}

namespace {

// True when `value` is a number of `width` bytes, signed or unsigned.
bool FitsWidth(int64_t value, size_t width)
{
    // Eight bytes hold every int64_t, and the shift below would be undefined at 64 bits. One byte
    // takes -128 to 255.
    if (width >= kMaxNumberBytes)
        return true;
    const int bits = static_cast<int>(8 * width);
    return value >= -(int64_t{1} << (bits - 1)) && value < (int64_t{1} << bits);
}

uint64_t WidthMask(size_t width)
{
    return width >= kMaxNumberBytes ? ~uint64_t{0} : (uint64_t{1} << (8 * width)) - 1;
}

}  // namespace

HexReading ReadHexField(const std::wstring& text, const FieldInfo& field)
{
    const size_t width = NumberWidth(field);
    const uint64_t mask = WidthMask(width);
    uint64_t bits = 0;
    bool fits = true;
    for (size_t i = SkipSpace(text); i < text.size() && HexDigit(text[i]) >= 0; ++i) {
        // Tests whether one more digit still fits: for two bytes the mask is FFFF, so bits up to
        // FFF may take another. Leading zeros cost nothing: 00FFFF fits, 1FFFF does not.
        if (bits > (mask >> 4)) {
            fits = false;
            bits = mask;
            break;
        }
        bits = bits * 16 + static_cast<uint64_t>(HexDigit(text[i]));
    }
    uint8_t bytes[kMaxNumberBytes];
    for (size_t i = 0; i < kMaxNumberBytes; ++i)
        bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    return {FieldNumber(bytes, width, field), fits};
}

std::wstring FieldHexText(int64_t value, const FieldInfo& field)
{
    const size_t width = NumberWidth(field);
    uint64_t bits = static_cast<uint64_t>(value);
    // In two bytes -1 becomes FFFF, but 70000 stays whole as 11170, which ReadHexField then finds
    // too wide.
    if (FitsWidth(value, width))
        bits &= WidthMask(width);
    wchar_t buffer[24];
    std::swprintf(buffer, 24, L"%llX", static_cast<unsigned long long>(bits));
    return buffer;
}

CellConversion ConvertToHex(const std::wstring& text, const FieldInfo& field)
{
    const int64_t value = ReadDecimal64(text);
    return {value, FieldHexText(value, field)};
}

CellConversion ConvertToDec(const std::wstring& text, const FieldInfo& field)
{
    const int64_t value = ReadHexField(text, field).value;
    return {value, FieldNumberText(value, field)};
}

bool IsCellKeyAllowed(wchar_t character, bool hex, bool minusAllowed)
{
    if ((character >= L'0' && character <= L'9') || character == L'\b')
        return true;
    // No minus in HEX, since the digits are the field's bytes and hold the sign themselves.
    if (hex)
        return HexDigit(character) >= 0;
    return minusAllowed && character == L'-';
}

bool IsMinusAllowed(const FieldInfo& field)
{
    return IsSignedField(field);
}

CellEntryCheck CheckCellEntry(const FieldInfo& field, const std::wstring& text, bool hex)
{
    if (field.IsText()) {
        if (text.size() > field.length)
            return {CellEntryVerdict::TooLong, 0, text.substr(0, field.length)};
        return {CellEntryVerdict::Accepted, 0, text};
    }
    bool fits = true;
    int64_t value = 0;
    if (hex) {
        const HexReading reading = ReadHexField(text, field);
        value = reading.value;
        fits = reading.fits;
    } else {
        value = ReadDecimal64(text);
    }
    // The limits alone are not enough: 1FFFF in a signed two-byte field reads as -1, which can lie
    // within them.
    const bool inRange = fits && field.minimum <= value && value <= field.maximum;
    return {inRange ? CellEntryVerdict::Accepted : CellEntryVerdict::OutOfRange, value, text};
}

}  // namespace pk::testapp
