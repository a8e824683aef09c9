/*
 * Reads the value box as decimal or hexadecimal, rewrites it when the radix changes and checks it
 * on OK. Both conversions and the check go through the same two readers, which saturate rather
 * than wrap, so an overlong number meets the range check as an extreme value.
 */
#include "testapp/tables/cell_entry.h"

#include <cstdio>
#include <cwctype>
#include <limits>

#include "testapp/shell/hex_message.h"

namespace pk::testapp {

const wchar_t kCellErrorCaption[] = L"Ошибка";
const wchar_t kTextTooLongMessage[] = L"Введенный строковой параметр больше чем допустимая длина значений поля";
const wchar_t kValueOutOfRangeMessage[] = L"Введенное значение выходит за границы диапозона";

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
        // Tests for overflow before it happens; the division truncates toward zero. With value
        // -922337203685477580, digit 8 gives a limit of -922337203685477580 and passes, landing
        // exactly on the minimum, while digit 9 gives -922337203685477579 and saturates.
        if (value < (kMin + digit) / 10) {
            saturated = true;
            break;
        }
        value = value * 10 - digit;
    }
    if (saturated)
        return negative ? kMin : std::numeric_limits<int64_t>::max();
    // The minimum has no positive counterpart, so "9223372036854775808" gives the maximum instead
    // of an overflowing negation.
    if (!negative)
        return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
    return value;
}

int64_t ReadHex32(const std::wstring& text)
{
    uint64_t value = 0;
    for (size_t i = SkipSpace(text); i < text.size() && HexDigit(text[i]) >= 0; ++i) {
        value = value * 16 + static_cast<uint64_t>(HexDigit(text[i]));
        // Checked after each digit, so value never grows past 36 bits: "100000000" stops here at
        // its ninth digit.
        if (value > 0xFFFFFFFFu)
            return 0xFFFFFFFF;
    }
    return static_cast<int64_t>(value);
}

CellConversion ConvertToHex(const std::wstring& text)
{
    const int64_t value = ReadDecimal64(text);
    wchar_t buffer[16];
    // "-1" is written back as "FFFFFFFF", while the returned value stays the full 64-bit -1.
    std::swprintf(buffer, 16, L"%X", static_cast<unsigned>(static_cast<uint32_t>(value)));
    return {value, buffer};
}

CellConversion ConvertToDec(const std::wstring& text)
{
    const int64_t value = ReadHex32(text);
    // "FFFFFFFF" is written back as "-1", while the returned value stays 4294967295.
    return {value, std::to_wstring(static_cast<int32_t>(static_cast<uint32_t>(value)))};
}

bool IsCellKeyAllowed(wchar_t character, bool hex)
{
    if ((character >= L'0' && character <= L'9') || character == L'\b')
        return true;
    return hex && HexDigit(character) >= 0;
}

CellEntryCheck CheckCellEntry(const FieldInfo& field, const std::wstring& text, bool hex)
{
    if (field.IsText()) {
        if (text.size() > field.length)
            return {CellEntryVerdict::TooLong, 0, text.substr(0, field.length)};
        return {CellEntryVerdict::Accepted, 0, text};
    }
    // A HEX entry is never negative here: "FFFFFFFF" is compared with the limits as 4294967295.
    const int64_t value = hex ? ReadHex32(text) : ReadDecimal64(text);
    const bool inRange = field.minimum <= value && value <= field.maximum;
    return {inRange ? CellEntryVerdict::Accepted : CellEntryVerdict::OutOfRange, value, text};
}

}  // namespace pk::testapp
