// The tables page's portable pieces as tables of cases: cell texts, the cell editor's
// conversions and checks, and the bytes written for an edited cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testapp/tables/cell_entry.h"
#include "testapp/tables/cell_text.h"
#include "testapp/tables/field_value_bytes.h"

namespace pk::testapp {
namespace {

using Bytes = std::vector<uint8_t>;

FieldInfo Numeric(uint8_t length, int64_t minimum = 0, int64_t maximum = 0)
{
    return FieldInfo{L"n", 0, length, maximum, minimum};
}

FieldInfo Text(uint8_t length)
{
    return FieldInfo{L"t", FieldTypeString, length, 0, 0};
}

TEST(FormatCellTextTest, Table)
{
    struct Case { Bytes bytes; FieldInfo field; CellDisplay display; std::wstring text; };
    const Case cases[] = {
        {{0x34, 0x12}, Numeric(2), CellDisplay::Dec, L"4660"},
        {{0x34, 0x12}, Numeric(2), CellDisplay::Hex, L"12 34 "},
        {{0xFF, 0xFF, 0xFF}, Numeric(3), CellDisplay::Dec, L"16777215"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, Numeric(4), CellDisplay::Dec, L"-1"},
        {{0x01, 0, 0, 0x80}, Numeric(4), CellDisplay::Dec, L"-2147483647"},
        {{0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}, Numeric(8), CellDisplay::Dec, L"67305985"},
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
        EXPECT_EQ(FormatCellText(c.bytes.data(), c.bytes.size(), c.field, c.display), c.text)
            << "bytes " << c.bytes.size() << " display " << int(c.display);
    }
}

TEST(CutNameTest, Table)
{
    const std::wstring longName(50, L'Я');
    EXPECT_EQ(CutName(longName.c_str()), std::wstring(39, L'Я'));
    EXPECT_EQ(CutName(L"Таблица"), L"Таблица");
    EXPECT_EQ(CutName(nullptr), L"");
}

TEST(ReadCellNumberTest, Decimal)
{
    const std::pair<std::wstring, int64_t> cases[] = {
        {L"255", 255}, {L"  -17", -17}, {L"+8", 8}, {L"12 34 ", 12}, {L"", 0}, {L"abc", 0},
        {L"-", 0}, {L"4294967296", 4294967296LL},
        {L"9223372036854775807", INT64_MAX}, {L"9223372036854775808", INT64_MAX},
        {L"-9223372036854775808", INT64_MIN}, {L"-99999999999999999999", INT64_MIN},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ReadDecimal64(text), value) << std::string(text.begin(), text.end());
}

TEST(ReadCellNumberTest, Hexadecimal)
{
    const std::pair<std::wstring, int64_t> cases[] = {
        {L"FF", 255}, {L"ff", 255}, {L" 10", 16}, {L"FFFFFFFF", 0xFFFFFFFFLL}, {L"", 0},
        {L"xyz", 0}, {L"1G", 1}, {L"100000000", 0xFFFFFFFFLL},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ReadHex32(text), value) << std::string(text.begin(), text.end());
}

TEST(CellRadioConversionTest, Table)
{
    struct Case { bool toHex; std::wstring before; int64_t value; std::wstring after; };
    const Case cases[] = {
        {true, L"255", 255, L"FF"},
        {false, L"FF", 255, L"255"},
        {true, L"10", 10, L"A"},     // "HEX" clicked again: read as decimal
        {false, L"10", 16, L"16"},   // "DEC" clicked again: read as hexadecimal
        {true, L"4294967296", 4294967296LL, L"0"},
        {true, L"-1", -1, L"FFFFFFFF"},
        {false, L"FFFFFFFF", 0xFFFFFFFFLL, L"-1"},
        {true, L"", 0, L"0"},
        {false, L"", 0, L"0"},
    };
    for (const Case& c : cases) {
        const CellConversion result = c.toHex ? ConvertToHex(c.before) : ConvertToDec(c.before);
        EXPECT_EQ(result.value, c.value) << std::string(c.before.begin(), c.before.end());
        EXPECT_EQ(result.text, c.after) << std::string(c.before.begin(), c.before.end());
    }
}

TEST(CellKeyFilterTest, Table)
{
    struct Case { wchar_t key; bool dec; bool hex; };
    const Case cases[] = {
        {L'0', true, true}, {L'9', true, true}, {L'\b', true, true}, {L'a', false, true},
        {L'F', false, true}, {L'g', false, false}, {L'-', false, false}, {L' ', false, false},
        {L'\r', false, false}, {L'x', false, false}, {L'Ф', false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsCellKeyAllowed(c.key, false), c.dec) << int(c.key);
        EXPECT_EQ(IsCellKeyAllowed(c.key, true), c.hex) << int(c.key);
    }
}

TEST(CheckCellEntryTest, Table)
{
    using V = CellEntryVerdict;
    struct Case { FieldInfo field; std::wstring text; bool hex; V verdict; int64_t value; std::wstring kept; };
    const FieldInfo byte = Numeric(1, 0, 255);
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
        {Text(4), L"ABCDE", false, V::TooLong, 0, L"ABCD"},
        {Text(4), L"ABCD", false, V::Accepted, 0, L"ABCD"},
        {Text(4), L"Ёжик", false, V::Accepted, 0, L"Ёжик"},
        {Text(0), L"", false, V::Accepted, 0, L""},
    };
    for (const Case& c : cases) {
        const CellEntryCheck check = CheckCellEntry(c.field, c.text, c.hex);
        const std::string label(c.text.begin(), c.text.end());
        EXPECT_EQ(check.verdict, c.verdict) << label;
        EXPECT_EQ(check.text, c.kept) << label;
        if (!c.field.IsText())
            EXPECT_EQ(check.value, c.value) << label;
    }
}

TEST(FieldValueBytesTest, Table)
{
    struct Case { FieldInfo field; std::wstring text; int64_t value; Bytes bytes; };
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
    for (const Case& c : cases)
        EXPECT_EQ(FieldValueBytes(c.field, c.text, c.value), c.bytes) << int(c.field.length);
}

// What the editor writes is what the cell then shows.
TEST(FieldValueBytesTest, CellShowsTheBytesWritten)
{
    const FieldInfo field = Numeric(2);
    const Bytes bytes = FieldValueBytes(field, L"", 4660);
    EXPECT_EQ(FormatCellText(bytes.data(), bytes.size(), field, CellDisplay::Dec), L"4660");
    EXPECT_EQ(FormatCellText(bytes.data(), bytes.size(), field, CellDisplay::Hex), L"12 34 ");
    const FieldInfo text = Text(8);
    const Bytes name = FieldValueBytes(text, L"Насос 2", 0);
    EXPECT_EQ(FormatCellText(name.data(), name.size(), text, CellDisplay::Dec), L"Насос 2");
}

}  // namespace
}  // namespace pk::testapp
