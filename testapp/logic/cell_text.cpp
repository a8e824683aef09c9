/*
 * Converts the device's Windows-1251 bytes to wide text and back, through UTF-16 both ways, and
 * formats a cell's bytes by the field's type and the chosen display.
 */
#include "testapp/logic/cell_text.h"

#include "core/codecs/hex_bytes.h"
#include "core/codecs/windows1251_text.h"
#include "testapp/logic/field_number.h"

namespace pk::testapp {

std::wstring CutName(const wchar_t* name)
{
    // A std::wstring must not be built from a null pointer.
    if (name == nullptr)
        return {};
    std::wstring text(name);
    if (text.size() > kMaxNameLength)
        text.resize(kMaxNameLength);
    return text;
}

std::wstring Windows1251ToWide(const uint8_t* bytes, size_t count)
{
    const std::u16string text = Windows1251ToUtf16(bytes, count);
    return std::wstring(text.begin(), text.end());
}

std::string WideToWindows1251(const std::wstring& text)
{
    std::u16string utf16;
    utf16.reserve(text.size());
    // Where wchar_t has 32 bits, a plain cast would turn U+10041 into the letter A.
    for (wchar_t character : text)
        utf16.push_back(character > 0xFFFF ? u'?' : static_cast<char16_t>(character));
    return Utf16ToWindows1251(utf16);
}

std::wstring FormatCellText(const uint8_t* bytes, size_t count, const FieldInfo& field, CellDisplay display)
{
    if (bytes == nullptr)
        count = 0;
    if (field.IsText()) {
        const std::u16string text = Windows1251NameToUtf16(bytes, count);
        return std::wstring(text.begin(), text.end());
    }
    if (display == CellDisplay::Hex) {
        std::wstring text;
        // Runs from count down to 1, as an unsigned index cannot pass below zero: the bytes 34 12
        // give "12 34 ".
        for (size_t i = count; i > 0; --i) {
            const std::string digits = HexByte(bytes[i - 1]);
            text += std::wstring(digits.begin(), digits.end()) + L" ";
        }
        return text;
    }
    return FieldNumberText(FieldNumber(bytes, count, field), field);
}

}  // namespace pk::testapp
