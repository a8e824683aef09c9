#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/device/table_answers.h"

namespace pk {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes NameField(const std::string& windows1251)
{
    Bytes field(windows1251.begin(), windows1251.end());
    field.resize(kNameFieldSize, 0);
    return field;
}

// Answer data of a field structure: name, type, len, then `limits` as given.
Bytes FieldData(uint8_t type, uint8_t len, const Bytes& limits)
{
    Bytes data = NameField("Temp");
    data.push_back(type);
    data.push_back(len);
    data.insert(data.end(), limits.begin(), limits.end());
    return data;
}

TEST(TableAnswers, NameFieldEndsAtFirstZeroOrAfterFortyBytes)
{
    struct Case {
        const char* name;
        Bytes field;
        std::u16string expected;
    };
    Bytes noZero(kNameFieldSize, 'x');
    Bytes garbageAfterZero = NameField("ab");
    garbageAfterZero[3] = 'Z';
    const Case cases[] = {
        {"zero-terminated", NameField("Relays"), u"Relays"},
        {"forty characters without zero", noZero, std::u16string(40, u'x')},
        {"zero at the start", NameField(""), u""},
        {"bytes after the zero are not part of it", garbageAfterZero, u"ab"},
        {"Windows-1251", NameField("\xD2\xE0\xE1\xEB\xE8\xF6\xE0 \xB9" "1"), u"Таблица №1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeNameField(c.field.data(), c.field.size()), c.expected) << c.name;

    Bytes longer(kNameFieldSize + 5, 'y');
    EXPECT_EQ(DecodeNameField(longer.data(), longer.size()), std::u16string(40, u'y'));
}

TEST(TableAnswers, LimitsAreLittleEndianAndNotSignExtended)
{
    struct Case {
        Bytes bytes;
        int64_t expected;
    };
    const Case cases[] = {
        {{}, 0},
        {{0x00, 0x00}, 0},
        {{0xFF, 0xFF}, 65535},
        {{0x80}, 128},
        {{0x34, 0x12}, 0x1234},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 4294967295},
        {{0x01, 0x02, 0x03}, 0x030201},
        {Bytes(8, 0xFF), -1},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, std::numeric_limits<int64_t>::max()},
        {{0, 0, 0, 0, 0, 0, 0, 0x80}, std::numeric_limits<int64_t>::min()},
        {{0x01, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 1},  // beyond 8 bytes: the first 8 count
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeFieldLimit(c.bytes.data(), c.bytes.size()), c.expected) << c.bytes.size() << " bytes";
}

TEST(TableAnswers, TableStructNeedsItsWholeLayout)
{
    Bytes data = NameField("Sensors");
    data.insert(data.end(), {0xFF, 0xFF, 12});
    ASSERT_EQ(data.size(), kTableStructSize);

    const auto event = DecodeTableStruct(4, data.data(), data.size());
    ASSERT_TRUE(event);
    EXPECT_EQ(*event, (GetTableStructEvent{4, u"Sensors", 12, 65535}));
    EXPECT_FALSE(DecodeTableStruct(4, data.data(), data.size() - 1));
}

TEST(TableAnswers, FieldStructLimitsFollowTypeAndLen)
{
    constexpr auto kNone = std::nullopt;
    struct Case {
        const char* name;
        Bytes data;
        std::optional<std::pair<int64_t, int64_t>> limits;
    };
    Bytes wide;  // len 10: min bytes 42..51, max bytes 52..61
    for (uint8_t i = 0; i < 20; ++i)
        wide.push_back(static_cast<uint8_t>(0x10 + i));
    const Case cases[] = {
        {"text field reads nothing after len", FieldData(kTextFieldType, 40, {}), std::make_pair(0, 0)},
        {"text field ignores bytes that look like limits", FieldData(kTextFieldType, 2, {5, 0, 9, 0}),
         std::make_pair(0, 0)},
        {"2-byte limits", FieldData(0, 2, {0x00, 0x00, 0xFF, 0xFF}), std::make_pair(0, 65535)},
        {"4-byte limits", FieldData(2, 4, {0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         std::make_pair(4294967196, 4294967295)},
        {"8-byte limits", FieldData(3, 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
         std::make_pair(-1, std::numeric_limits<int64_t>::max())},
        {"len 0 has empty limits", FieldData(0, 0, {}), std::make_pair(0, 0)},
        {"len 10 keeps max at 42 + len", FieldData(0, 10, wide),
         std::make_pair(0x1716151413121110, 0x21201F1E1D1C1B1A)},
        {"max one byte short", FieldData(0, 2, {1, 0, 2}), kNone},
        {"limits missing", FieldData(0, 4, {}), kNone},
        {"len beyond any answer", FieldData(0, 255, Bytes(200, 1)), kNone},
    };
    for (const Case& c : cases) {
        const auto event = DecodeFieldStruct(5, 6, c.data.data(), c.data.size());
        ASSERT_EQ(event.has_value(), c.limits.has_value()) << c.name;
        if (!event)
            continue;
        EXPECT_EQ(event->tableIndex, 5) << c.name;
        EXPECT_EQ(event->fieldIndex, 6) << c.name;
        EXPECT_EQ(event->name, u"Temp") << c.name;
        EXPECT_EQ(event->type, c.data[kFieldTypeOffset]) << c.name;
        EXPECT_EQ(event->len, c.data[kFieldLenOffset]) << c.name;
        EXPECT_EQ(event->min, c.limits->first) << c.name;
        EXPECT_EQ(event->max, c.limits->second) << c.name;
    }

    const Bytes withoutLen = FieldData(0, 0, {});
    EXPECT_FALSE(DecodeFieldStruct(5, 6, withoutLen.data(), kFieldLimitsOffset - 1));
}

}  // namespace
}  // namespace pk
