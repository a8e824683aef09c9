// The tables page's portable pieces as tables of cases: cell texts, the cell editor's
// conversions and checks, and the bytes written for an edited cell.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "testapp/logic/cell_entry.h"
#include "testapp/logic/cell_text.h"
#include "testapp/logic/field_value_bytes.h"

namespace pk::testapp {
namespace {

using Bytes = std::vector<uint8_t>;

// The parameters run minimum, maximum, while the initializer wants the maximum first. With both
// left at 0 the field counts as unsigned, since only a negative minimum makes the top bit a sign.
FieldInfo Numeric(uint8_t length, int64_t minimum = 0, int64_t maximum = 0)
{
    return FieldInfo{L"n", 0, length, maximum, minimum};
}

// The range stays 0 to 0 because text is checked by its length in bytes, not by a value.
FieldInfo Text(uint8_t length)
{
    return FieldInfo{L"t", FieldTypeString, length, 0, 0};
}

TEST(FormatCellTextTest, Table)
{
    struct Case { Bytes bytes; FieldInfo field; CellDisplay display; std::wstring text; };
    // Bytes are stored lowest first: {0x34, 0x12} is 0x1234, so DEC gives 4660. HEX prints the
    // highest byte first, two digits and a space each, with the space kept after the last one. An
    // empty value is 0 for a number in DEC but an empty string in HEX and for text.
    const Case cases[] = {
        {{0x34, 0x12}, Numeric(2), CellDisplay::Dec, L"4660"},
        {{0x34, 0x12}, Numeric(2), CellDisplay::Hex, L"12 34 "},
        {{0xFF, 0xFF, 0xFF}, Numeric(3), CellDisplay::Dec, L"16777215"},
        // DEC shows the whole value: unsigned unless the field's minimum is negative.
        {{0xFF, 0xFF, 0xFF}, Numeric(3, -1, 1), CellDisplay::Dec, L"-1"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, Numeric(4), CellDisplay::Dec, L"4294967295"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, Numeric(4, -5, 5), CellDisplay::Dec, L"-1"},
        {{0x01, 0, 0, 0x80}, Numeric(4, INT32_MIN, INT32_MAX), CellDisplay::Dec, L"-2147483647"},
        {{0, 0, 0, 0, 0x01, 0, 0, 0}, Numeric(8), CellDisplay::Dec, L"4294967296"},
        {{0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}, Numeric(8), CellDisplay::Dec, L"18446744069481890305"},
        {{0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}, Numeric(8, -1, 0), CellDisplay::Dec, L"-4227661311"},
        // Bytes beyond the eighth are not part of the number.
        {{0x05, 0, 0, 0, 0, 0, 0, 0, 0x77, 0x77}, Numeric(10), CellDisplay::Dec, L"5"},
        {{0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}, Numeric(8), CellDisplay::Hex,
         L"FF FF FF FF 04 03 02 01 "},
        {{0x0A}, Numeric(1), CellDisplay::Hex, L"0A "},
        {{}, Numeric(2), CellDisplay::Dec, L"0"},
        {{}, Numeric(2), CellDisplay::Hex, L""},
        {{}, Text(4), CellDisplay::Dec, L""},
        // A text field reads the same in both display modes, up to the first zero byte.
        {{0x41, 0x42, 0x43, 0x00, 0x20, 0x20}, Text(6), CellDisplay::Dec, L"ABC"},
        {{0x41, 0x42, 0x43, 0x00, 0x20, 0x20}, Text(6), CellDisplay::Hex, L"ABC"},
        {{0x41, 0x20, 0x20}, Text(3), CellDisplay::Dec, L"A  "},
        {{0x00, 0x41}, Text(2), CellDisplay::Dec, L""},
        {{0xCF, 0xF3, 0xEC, 0xEF, 0xE0}, Text(5), CellDisplay::Dec, L"Пумпа"},
    };
    for (const Case& c : cases) {
        // For the cases without bytes data() may be null, so the size has to be respected before
        // anything is read through the pointer.
        EXPECT_EQ(FormatCellText(c.bytes.data(), c.bytes.size(), c.field, c.display), c.text)
            << "bytes " << c.bytes.size() << " display " << int(c.display);
    }
}

TEST(CutNameTest, Table)
{
    // The limit is 39 characters, so 50 are cut and the 7 of the next name stay whole; a null name
    // becomes an empty string.
    const std::wstring longName(50, L'Я');
    EXPECT_EQ(CutName(longName.c_str()), std::wstring(39, L'Я'));
    EXPECT_EQ(CutName(L"Таблица"), L"Таблица");
    EXPECT_EQ(CutName(nullptr), L"");
}

TEST(ReadCellNumberTest, Decimal)
{
    // Reading skips leading blanks, takes one sign and stops at the first character that is no
    // digit, so "12 34 " is 12 and text without digits is 0. Past the 64-bit range it stays at the
    // nearest limit: 9223372036854775808 is one too many and gives INT64_MAX.
    const std::pair<std::wstring, int64_t> cases[] = {
        {L"255", 255}, {L"  -17", -17}, {L"+8", 8}, {L"12 34 ", 12}, {L"", 0}, {L"abc", 0},
        {L"-", 0}, {L"4294967296", 4294967296LL},
        {L"9223372036854775807", INT64_MAX}, {L"9223372036854775808", INT64_MAX},
        {L"-9223372036854775808", INT64_MIN}, {L"-99999999999999999999", INT64_MIN},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ReadDecimal64(text), value) << std::string(text.begin(), text.end());
}

TEST(ReadCellNumberTest, HexadecimalAtTheFieldsWidth)
{
    struct Case { std::wstring text; FieldInfo field; int64_t value; bool fits; };
    // The field's width decides where the sign bit is: FFFF in a signed two-byte field is -1,
    // while 7FFF has that bit clear and stays 32767. Leading zeros don't count as extra digits, so
    // 0000FFFF fits two bytes. When the digits don't fit, the value has all bits of the field set:
    // 255 for one byte, and -1 for eight, because 64 set bits in an int64_t are -1.
    const Case cases[] = {
        {L"FF", Numeric(1), 255, true},
        {L"ff", Numeric(2), 255, true},
        {L" 10", Numeric(2), 16, true},
        {L"", Numeric(2), 0, true},
        {L"xyz", Numeric(2), 0, true},
        {L"1G", Numeric(2), 1, true},
        {L"FFFFFFFF", Numeric(4), 0xFFFFFFFFLL, true},
        {L"FFFFFFFF", Numeric(4, -1, 1), -1, true},
        {L"FFFF", Numeric(2, -1, 1), -1, true},
        {L"7FFF", Numeric(2, -1, 1), 32767, true},
        {L"0000FFFF", Numeric(2), 0xFFFF, true},
        {L"100000000", Numeric(8), 0x100000000LL, true},
        {L"FFFFFFFFFFFFFA24", Numeric(8, -2000, 2000), -1500, true},
        // More digits than the field holds.
        {L"100", Numeric(1), 255, false},
        {L"100000000", Numeric(4), 0xFFFFFFFFLL, false},
        {L"10000000000000000", Numeric(8), -1, false},
    };
    for (const Case& c : cases) {
        const HexReading reading = ReadHexField(c.text, c.field);
        EXPECT_EQ(reading.value, c.value) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(reading.fits, c.fits) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(CellRadioConversionTest, Table)
{
    // `value` is the number read from `before`, and `after` is the same number written in the
    // other base.
    struct Case { bool toHex; FieldInfo field; std::wstring before; int64_t value; std::wstring after; };
    const FieldInfo word = Numeric(4);
    const FieldInfo signedWord = Numeric(4, INT32_MIN, INT32_MAX);
    // A negative number takes its hex digits from the field's width: -2 in two bytes is FFFE, and
    // -1 in four is FFFFFFFF. Going back, the sign returns only if the field's minimum is
    // negative, so the same FFFFFFFF reads as -1 for signedWord and 4294967295 for word.
    const Case cases[] = {
        {true, word, L"255", 255, L"FF"},
        {false, word, L"FF", 255, L"255"},
        {true, word, L"10", 10, L"A"},     // "HEX" clicked again: read as decimal
        {false, word, L"10", 16, L"16"},   // "DEC" clicked again: read as hexadecimal
        {true, signedWord, L"-1", -1, L"FFFFFFFF"},
        {false, signedWord, L"FFFFFFFF", -1, L"-1"},
        {false, word, L"FFFFFFFF", 0xFFFFFFFFLL, L"4294967295"},
        {true, Numeric(2, -1, 1), L"-2", -2, L"FFFE"},
        {true, word, L"", 0, L"0"},
        {false, word, L"", 0, L"0"},
        // A value the field cannot hold is written whole, not cut to the width.
        {true, word, L"4294967296", 4294967296LL, L"100000000"},
        // Eight-byte fields keep every byte.
        {true, Numeric(8), L"4294967296", 4294967296LL, L"100000000"},
        {false, Numeric(8), L"100000000", 4294967296LL, L"4294967296"},
        {true, Numeric(8, INT64_MIN, INT64_MAX), L"-1500", -1500, L"FFFFFFFFFFFFFA24"},
        {false, Numeric(8, INT64_MIN, INT64_MAX), L"FFFFFFFFFFFFFA24", -1500, L"-1500"},
    };
    for (const Case& c : cases) {
        // The direction alone picks the base for reading; the text carries no mark of its own
        // base. That is why "10" becomes 10 one way and 16 the other.
        const CellConversion result = c.toHex ? ConvertToHex(c.before, c.field) : ConvertToDec(c.before, c.field);
        EXPECT_EQ(result.value, c.value) << std::string(c.before.begin(), c.before.end());
        EXPECT_EQ(result.text, c.after) << std::string(c.before.begin(), c.before.end());
    }
}

TEST(CellKeyFilterTest, Table)
{
    // The minus sign only in DEC, and only where the field's minimum is negative.
    struct Case { wchar_t key; bool dec; bool decSigned; bool hex; };
    // The filter is narrower than the reader: ReadDecimal64 takes "+8" and leading blanks, yet '+'
    // and the space can't be typed. Backspace arrives as the character '\b' and has to pass, or
    // the user could not erase.
    const Case cases[] = {
        {L'0', true, true, true}, {L'9', true, true, true}, {L'\b', true, true, true},
        {L'a', false, false, true}, {L'F', false, false, true}, {L'g', false, false, false},
        {L'-', false, true, false}, {L' ', false, false, false}, {L'+', false, false, false},
        {L'\r', false, false, false}, {L'x', false, false, false}, {L'Ф', false, false, false},
    };
    for (const Case& c : cases) {
        // The second argument is the HEX mode and the third says whether a minus is allowed. The
        // last call sets both, which shows that HEX refuses '-' even for a field with a negative
        // minimum.
        EXPECT_EQ(IsCellKeyAllowed(c.key, false, false), c.dec) << int(c.key);
        EXPECT_EQ(IsCellKeyAllowed(c.key, false, true), c.decSigned) << int(c.key);
        EXPECT_EQ(IsCellKeyAllowed(c.key, true, true), c.hex) << int(c.key);
    }
    EXPECT_TRUE(IsMinusAllowed(Numeric(2, -10, 10)));
    EXPECT_FALSE(IsMinusAllowed(Numeric(2, 0, 10)));
}

TEST(CheckCellEntryTest, Table)
{
    using V = CellEntryVerdict;
    // `kept` is the text the check hands back, which differs from the input only where a text was
    // too long.
    struct Case { FieldInfo field; std::wstring text; bool hex; V verdict; int64_t value; std::wstring kept; };
    const FieldInfo byte = Numeric(1, 0, 255);
    // Text that isn't a number reads as 0, so "junk" is accepted here only because 0 lies within 0
    // to 255. Hex 100 in one byte reads as 255, which is inside the range too; the verdict has to
    // come from the digits not fitting, not from the value. Both ends of a range are accepted: 0,
    // 255 and -10.
    const Case cases[] = {
        {byte, L"255", false, V::Accepted, 255, L"255"},
        {byte, L"0", false, V::Accepted, 0, L"0"},
        {byte, L"256", false, V::OutOfRange, 256, L"256"},
        {byte, L"FF", true, V::Accepted, 255, L"FF"},
        {byte, L"-1", false, V::OutOfRange, -1, L"-1"},
        {byte, L"12 34 ", false, V::Accepted, 12, L"12 34 "},
        {byte, L"junk", false, V::Accepted, 0, L"junk"},
        {Numeric(4, -100, -10), L"-10", false, V::Accepted, -10, L"-10"},
        {Numeric(4, -100, -10), L"-101", false, V::OutOfRange, -101, L"-101"},
        {Numeric(4, 0, 4294967295LL), L"FFFFFFFF", true, V::Accepted, 4294967295LL, L"FFFFFFFF"},
        {Numeric(4, -100, -10), L"FFFFFFF6", true, V::Accepted, -10, L"FFFFFFF6"},
        // Hex digits beyond the field's width are out of range, not cut to fit.
        {Numeric(1, 0, 255), L"100", true, V::OutOfRange, 255, L"100"},
        {Numeric(8, 0, INT64_MAX), L"100000000", true, V::Accepted, 4294967296LL, L"100000000"},
        {Text(4), L"ABCDE", false, V::TooLong, 0, L"ABCD"},
        {Text(4), L"ABCD", false, V::Accepted, 0, L"ABCD"},
        {Text(4), L"Ёжик", false, V::Accepted, 0, L"Ёжик"},
        {Text(0), L"", false, V::Accepted, 0, L""},
    };
    for (const Case& c : cases) {
        const CellEntryCheck check = CheckCellEntry(c.field, c.text, c.hex);
        // Narrowing each wchar_t garbles the Cyrillic texts, which matters little, as the label
        // only appears in failure messages.
        const std::string label(c.text.begin(), c.text.end());
        EXPECT_EQ(check.verdict, c.verdict) << label;
        EXPECT_EQ(check.text, c.kept) << label;
        // For text fields the 0 in the table is a filler, so the value isn't compared.
        if (!c.field.IsText()) {
            EXPECT_EQ(check.value, c.value) << label;
        }
    }
}

TEST(FieldValueBytesTest, Table)
{
    struct Case { FieldInfo field; std::wstring text; int64_t value; Bytes bytes; };
    // Shorter text gets one zero byte and then spaces up to the field's length: "ABC" in six bytes
    // is 41 42 43 00 20 20. Text that fills the field has no zero byte, and longer text is cut.
    // Letters take one byte each, and a character with no such byte becomes '?'. A number gives
    // its lowest bytes first, so 0x1234 in one byte leaves 0x34.
    const Case cases[] = {
        {Text(6), L"ABC", 0, {0x41, 0x42, 0x43, 0x00, 0x20, 0x20}},
        {Text(3), L"ABC", 0, {0x41, 0x42, 0x43}},
        {Text(3), L"ABCDE", 0, {0x41, 0x42, 0x43}},
        {Text(4), L"", 0, {0x00, 0x20, 0x20, 0x20}},
        {Text(5), L"Ёж", 0, {0xA8, 0xE6, 0x00, 0x20, 0x20}},
        {Text(3), L"日", 0, {'?', 0x00, 0x20}},
        {Numeric(1), L"", 0x1234, {0x34}},
        {Numeric(2), L"", 0x1234, {0x34, 0x12}},
        {Numeric(4), L"", -2, {0xFE, 0xFF, 0xFF, 0xFF}},
        {Numeric(8), L"", 0x0102030405060708LL, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
        {Numeric(10), L"", -1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
        {Numeric(0), L"", 5, {}},
    };
    // This call passes no former bytes, so in the ten-byte field the two bytes past the number
    // come out as zero.
    for (const Case& c : cases)
        EXPECT_EQ(FieldValueBytes(c.field, c.text, c.value), c.bytes) << int(c.field.length);
    // Bytes beyond the eighth keep what the field holds.
    EXPECT_EQ(FieldValueBytes(Numeric(10), L"", 1, Bytes(10, 0x77)),
              (Bytes{0x01, 0, 0, 0, 0, 0, 0, 0, 0x77, 0x77}));
}

// Opening the editor on a cell and pressing OK without a change writes back exactly the
// bytes the field holds, whatever their width and sign; the HEX radio and back keeps them too.
TEST(CellEditorRoundTripTest, OkWithoutAChangeWritesTheSameBytes)
{
    struct Case { Bytes bytes; FieldInfo field; };
    // Each value must lie inside its field's range, or the check refuses it before any bytes are
    // compared. The row starting with 0x24, 0xFA is -1500 in eight bytes, and 0x2A in three bytes
    // is 42.
    const Case cases[] = {
        {{0x34, 0x12}, Numeric(2, 0, 65535)},
        {{0xFF, 0xFF}, Numeric(2, -32768, 32767)},
        {{0xFF, 0xFF, 0xFF, 0xFF}, Numeric(4, 0, 4294967295LL)},
        {{0x00, 0x00, 0x00, 0x80}, Numeric(4, INT32_MIN, INT32_MAX)},
        {{0, 0, 0, 0, 0x01, 0, 0, 0}, Numeric(8, 0, INT64_MAX)},
        {{0x24, 0xFA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, Numeric(8, -2000, 2000)},
        {{0x2A, 0, 0}, Numeric(3, -100, 100)},
        {{0x05, 0, 0, 0, 0, 0, 0, 0, 0x77, 0x77}, Numeric(10, 0, 100)},
    };
    for (const Case& c : cases) {
        const std::wstring opened = FormatCellText(c.bytes.data(), c.bytes.size(), c.field, CellDisplay::Dec);
        const std::string label(opened.begin(), opened.end());
        const CellEntryCheck dec = CheckCellEntry(c.field, opened, false);
        ASSERT_EQ(dec.verdict, CellEntryVerdict::Accepted) << label;
        // The field's present bytes go in as the last argument. In the ten-byte case the number
        // covers only eight, and without them the trailing 0x77, 0x77 would be written back as
        // zeros.
        EXPECT_EQ(FieldValueBytes(c.field, dec.text, dec.value, c.bytes), c.bytes) << label;

        // The hex text comes from the opened DEC text, not from the bytes, so a digit lost in
        // either step shows up in the comparison below.
        const CellConversion hex = ConvertToHex(opened, c.field);
        const CellEntryCheck inHex = CheckCellEntry(c.field, hex.text, true);
        // The verdict is asserted first, because bytes built from a refused entry would say
        // nothing about the round trip.
        ASSERT_EQ(inHex.verdict, CellEntryVerdict::Accepted) << label;
        EXPECT_EQ(FieldValueBytes(c.field, inHex.text, inHex.value, c.bytes), c.bytes) << label;
        EXPECT_EQ(ConvertToDec(hex.text, c.field).text, opened) << label;
    }
}

// What the editor writes is what the cell then shows.
TEST(FieldValueBytesTest, CellShowsTheBytesWritten)
{
    const FieldInfo field = Numeric(2);
    // 4660 is 0x1234 and is written as 34 12; HEX turns the order round again and shows 12 34.
    const Bytes bytes = FieldValueBytes(field, L"", 4660);
    EXPECT_EQ(FormatCellText(bytes.data(), bytes.size(), field, CellDisplay::Dec), L"4660");
    EXPECT_EQ(FormatCellText(bytes.data(), bytes.size(), field, CellDisplay::Hex), L"12 34 ");
    const FieldInfo text = Text(8);
    // Seven characters in eight bytes leave room for the zero byte, and the reading stops there.
    const Bytes name = FieldValueBytes(text, L"Насос 2", 0);
    EXPECT_EQ(FormatCellText(name.data(), name.size(), text, CellDisplay::Dec), L"Насос 2");
}

}  // namespace
}  // namespace pk::testapp
