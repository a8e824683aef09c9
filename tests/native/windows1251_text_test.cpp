/*
 * Checks conversion between Windows-1251 bytes and Unicode in three directions: bytes to UTF-16,
 * UTF-16 to bytes, and UTF-8 to bytes. Fixed tables pin single characters and malformed input,
 * while runs over all 256 byte values show that the mapping loses nothing. Text with no byte in
 * the code page turns into question marks, so only the way from bytes to UTF-16 and back is
 * lossless for every input. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/codecs/windows1251_text.h"

namespace pk {
namespace {

// Passes the vector's own length, so a zero byte does not end the input.
std::u16string Convert(const std::vector<uint8_t>& bytes)
{
    return Windows1251ToUtf16(bytes.data(), bytes.size());
}

TEST(Windows1251Text, CharactersAroundTheRangeBorders)
{
    const std::pair<uint8_t, char16_t> cases[] = {
        {0x00, 0x0000}, {0x41, u'A'},    {0x7F, 0x007F},  // ASCII unchanged
        {0x80, u'Ђ'},   {0x88, u'€'},    {0x98, 0x0098},  // 0x98 has no character
        {0x99, u'™'},   {0xA0, 0x00A0},  {0xA5, u'Ґ'},    {0xA8, u'Ё'},  {0xAD, 0x00AD},
        {0xB2, u'І'},   {0xB4, u'ґ'},    {0xB8, u'ё'},    {0xB9, u'№'},  {0xBF, u'ї'},
        {0xC0, u'А'},   {0xDF, u'Я'},    {0xE0, u'а'},    {0xFF, u'я'},
    };
    // The cast to int makes a failure print the byte as a hex number instead of a raw character.
    for (const auto& [byte, expected] : cases)
        EXPECT_EQ(Convert({byte}), std::u16string(1, expected)) << std::hex << int(byte);
}

TEST(Windows1251Text, EveryByteHasItsOwnCharacter)
{
    std::vector<uint8_t> all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<uint8_t>(b));
    const std::u16string text = Convert(all);
    ASSERT_EQ(text.size(), 256u);
    // As many distinct characters as bytes means no two bytes share one, which the way back relies
    // on.
    EXPECT_EQ(std::set<char16_t>(text.begin(), text.end()).size(), 256u);
    EXPECT_EQ(text.find(u'\uFFFD'), std::u16string::npos);
}

TEST(Windows1251Text, NamesTheEmulatorEncodesComeBackUnchanged)
{
    const std::string utf8 = "Таблица Ёлок ёж 5 (PK-17)";
    const std::string bytes = Utf8ToWindows1251(utf8);
    EXPECT_EQ(Convert(std::vector<uint8_t>(bytes.begin(), bytes.end())), u"Таблица Ёлок ёж 5 (PK-17)");
}

TEST(Windows1251Text, ZeroBytesAreKeptAndNullGivesNothing)
{
    // The expected string needs its explicit length, or it would end at the embedded zero after
    // "a".
    EXPECT_EQ(Convert({'a', 0, 'b'}), std::u16string(u"a\0b", 3));
    EXPECT_EQ(Windows1251ToUtf16(nullptr, 5), u"");
}

TEST(Windows1251Text, EveryByteComesBackFromItsCharacter)
{
    std::vector<uint8_t> all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<uint8_t>(b));
    const std::string back = Utf16ToWindows1251(Convert(all));
    // Copying into uint8_t keeps bytes from 0x80 up comparable where char is signed.
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), all);
}

TEST(Windows1251Text, CharactersWithoutAByteBecomeQuestionMarks)
{
    const std::pair<std::u16string, std::string> cases[] = {
        {u"", ""},
        {u"Ёж", "\xA8\xE6"},
        {u"日本", "??"},
        {u"a\u00E9b", "a?b"},  // é is not in Windows-1251
        {u"\u0400", "?"},       // just below А, not the Ukrainian or Serbian letters
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(Utf16ToWindows1251(text), bytes);
}

TEST(Windows1251Text, Utf8IsConvertedAndWhatHasNoByteIsMarked)
{
    // A well-formed character without a byte costs one mark whatever its length, so the four-byte
    // one gives a single '?'. In malformed input a bad lead byte is marked alone and reading
    // resumes at the next byte: "\xD0z" keeps its z, and "\xC0\x80" gives two marks.
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> table = {
        {"Kestra 17", {'K', 'e', 's', 't', 'r', 'a', ' ', '1', '7'}},
        {"Привет", {0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2}},
        {"АЯая", {0xC0, 0xDF, 0xE0, 0xFF}},
        {"Ёё", {0xA8, 0xB8}},
        {"€5", {0x88, '5'}},         // a three-byte character of the code page's upper half
        {"✓5", {'?', '5'}},          // a three-byte character outside the code page
        {"日本", {'?', '?'}},
        {"a\xF0\x9F\x98\x80z", {'a', '?', 'z'}},  // four-byte character
        {"a\xFFz", {'a', '?', 'z'}},
        {"a\xD0", {'a', '?'}},       // sequence cut off at the end
        {"\xD0z", {'?', 'z'}},       // lead byte without its continuation
        {"\xC0\x80", {'?', '?'}},    // overlong encoding of NUL
        {"", {}},
    };
    for (const auto& [utf8, expected] : table) {
        SCOPED_TRACE(utf8);
        const std::string bytes = Utf8ToWindows1251(utf8);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);
    }
}

}  // namespace
}  // namespace pk
