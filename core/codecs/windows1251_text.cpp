#include "core/codecs/windows1251_text.h"

#include "core/codecs/utf8_text.h"

namespace pk {

namespace {

// 0xC0..0xFF are А..я in order and are computed; this table covers 0x80..0xBF.
constexpr char16_t kUpperHalf[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
};

constexpr uint8_t kFirstLetter = 0xC0;
constexpr char16_t kCapitalA = 0x0410;

char16_t ToUtf16(uint8_t byte)
{
    if (byte < 0x80)
        return byte;
    if (byte >= kFirstLetter)
        return static_cast<char16_t>(kCapitalA + (byte - kFirstLetter));
    return kUpperHalf[byte - 0x80];
}

std::optional<uint8_t> FromUtf16(char16_t character)
{
    if (character < 0x80)
        return static_cast<uint8_t>(character);
    if (character >= kCapitalA && character < kCapitalA + 64)
        return static_cast<uint8_t>(kFirstLetter + (character - kCapitalA));
    for (size_t i = 0; i < 64; ++i) {
        if (kUpperHalf[i] == character)
            return static_cast<uint8_t>(0x80 + i);
    }
    return std::nullopt;
}

}  // namespace

std::string Utf16ToWindows1251(const std::u16string& text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (char16_t character : text)
        bytes.push_back(static_cast<char>(FromUtf16(character).value_or('?')));
    return bytes;
}

std::optional<std::string> Utf16ToWindows1251Exact(const std::u16string& text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (char16_t character : text) {
        const std::optional<uint8_t> byte = FromUtf16(character);
        if (!byte)
            return std::nullopt;
        bytes.push_back(static_cast<char>(*byte));
    }
    return bytes;
}

std::string Utf8ToWindows1251(const std::string& utf8)
{
    const std::u16string text = Utf8ToUtf16(utf8);
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A character beyond the basic plane, two units here, is one character without a byte.
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size())
            ++i;
        bytes.push_back(static_cast<char>(FromUtf16(text[i]).value_or('?')));
    }
    return bytes;
}

std::u16string Windows1251NameToUtf16(const uint8_t* bytes, size_t count)
{
    size_t end = 0;
    while (bytes != nullptr && end < count && bytes[end] != 0)
        ++end;
    return Windows1251ToUtf16(bytes, end);
}

std::u16string Windows1251ToUtf16(const uint8_t* bytes, size_t count)
{
    std::u16string text;
    if (bytes == nullptr)
        return text;
    text.reserve(count);
    for (size_t i = 0; i < count; ++i)
        text.push_back(ToUtf16(bytes[i]));
    return text;
}

}  // namespace pk
