#include <gtest/gtest.h>

#include "emulator_request_helpers.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>
#include <set>
#include <string>
#include <vector>

#include "device/device_model.h"
#include "device/table_unit.h"
#include "core/codecs/windows1251_text.h"

namespace pk::emu {
namespace {

std::vector<uint8_t> Cp1251(const std::string& utf8)
{
    const std::string bytes = Utf8ToWindows1251(utf8);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

using Bytes = std::vector<uint8_t>;

using test::Ask;
using test::Frame;

Bytes Le(uint64_t value, size_t size)
{
    Bytes bytes;
    for (size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return bytes;
}

uint64_t FromLe(const Bytes& bytes)
{
    uint64_t value = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        value |= uint64_t{bytes[i]} << (8 * i);
    return value;
}

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Padded(Bytes bytes, size_t size)
{
    bytes.resize(size, 0);
    return bytes;
}

Bytes SetValue(uint8_t table, uint16_t row, uint8_t field, const Bytes& value)
{
    return Concat({0x0A, table, static_cast<uint8_t>(row), static_cast<uint8_t>(row >> 8), field}, value);
}

Bytes GetValue(uint8_t table, uint16_t row, uint8_t field)
{
    return {0x0B, table, static_cast<uint8_t>(row), static_cast<uint8_t>(row >> 8), field};
}

// ---- The factory tables -----------------------------------------------------------------------

TEST(TableCatalog, EveryDefinitionIsOneAHostCanReadAndWrite)
{
    for (const TableDef& table : FactoryTables()) {
        SCOPED_TRACE(table.name);
        const Bytes name = Cp1251(table.name);
        EXPECT_LE(name.size(), kTableNameSize);
        EXPECT_EQ(std::count(name.begin(), name.end(), '?'), 0) << "a character Windows-1251 lacks";
        EXPECT_GT(table.rows, 0);
        ASSERT_FALSE(table.fields.empty());
        ASSERT_EQ(table.defaults.size(), table.rows * table.fields.size());

        for (size_t f = 0; f < table.fields.size(); ++f) {
            const FieldDef& field = table.fields[f];
            SCOPED_TRACE(field.name);
            const Bytes fieldName = Cp1251(field.name);
            EXPECT_LE(fieldName.size(), kTableNameSize);
            EXPECT_EQ(std::count(fieldName.begin(), fieldName.end(), '?'), 0);
            if (field.type == FieldType::Text) {
                EXPECT_GE(field.size, 1);
                EXPECT_LE(field.size, kMaxTextFieldSize);
            } else {
                EXPECT_TRUE(std::set<int>({1, 2, 4, 8}).count(field.size));
                if (field.size < 8) {
                    EXPECT_LT(field.max, uint64_t{1} << (8 * field.size)) << "limit does not fit the field";
                }
                EXPECT_TRUE(WithinLimits(field, field.min) && WithinLimits(field, field.max)) << "min above max";
            }
            for (uint16_t row = 0; row < table.rows; ++row) {
                const Bytes& value = table.Default(row, f);
                ASSERT_EQ(value.size(), field.size) << "row " << row;
                if (field.type == FieldType::Numeric) {
                    EXPECT_TRUE(WithinLimits(field, FromLe(value))) << "row " << row;
                } else {
                    EXPECT_EQ(std::count(value.begin(), value.end(), '?'), 0) << "row " << row;
                }
            }
        }
    }
}

TEST(TableCatalog, CoversWhatHostsMustHandle)
{
    bool textWithCyrillic = false, readOnly = false, fullSigned = false, moreRowsThanAByte = false;
    std::set<int> numberSizes;
    for (const TableDef& table : FactoryTables()) {
        moreRowsThanAByte |= table.rows > 256;
        for (size_t f = 0; f < table.fields.size(); ++f) {
            const FieldDef& field = table.fields[f];
            readOnly |= field.readOnly;
            if (field.type == FieldType::Numeric) {
                numberSizes.insert(field.size);
                fullSigned |= field.size == 8 &&
                              static_cast<int64_t>(field.min) == std::numeric_limits<int64_t>::min() &&
                              static_cast<int64_t>(field.max) == std::numeric_limits<int64_t>::max();
            } else {
                const Bytes& value = table.Default(0, f);
                textWithCyrillic |= std::any_of(value.begin(), value.end(), [](uint8_t b) { return b >= 0xC0; });
            }
        }
    }
    EXPECT_TRUE(textWithCyrillic);
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(fullSigned);
    EXPECT_TRUE(moreRowsThanAByte);
    EXPECT_EQ(numberSizes, (std::set<int>{1, 2, 4, 8}));
}

// ---- Descriptions ------------------------------------------------------------------------------

TEST(Tables, DescribeTablesAndFields)
{
    DeviceModel model(9600, kDefaultDeviceName);
    const Bytes device = {0xD3, 0xF1, 0xF2, 0xF0, 0xEE, 0xE9, 0xF1, 0xF2, 0xE2, 0xEE};  // "Устройство"
    const Bytes schedule = {0xD0, 0xE0, 0xF1, 0xEF, 0xE8, 0xF1, 0xE0, 0xED, 0xE8, 0xE5};  // "Расписание"
    struct Row {
        const char* name;
        Bytes request;
        Bytes data;
    };
    const std::vector<Row> table = {
        {"device table", {0x0D, 0}, Concat(Padded(device, 40), {0x01, 0x00, 0x04})},
        {"schedule table: row count needs both bytes", {0x0D, 3}, Concat(Padded(schedule, 40), {0x2C, 0x01, 0x04})},
        {"text field: type 1, size, no limits",
         {0x0E, 0, 0},
         Concat(Padded(Cp1251("Наименование"), 40), {0x01, 40})},
        {"2-byte number: limits 9000..14000",
         {0x0E, 1, 1},
         Concat(Padded(Cp1251("Порог напряжения, мВ"), 40), {0x00, 2, 0x28, 0x23, 0xB0, 0x36})},
        {"8-byte number: the whole signed range",
         {0x0E, 1, 4},
         Concat(Padded(Cp1251("Поправка часов, мкс"), 40),
                {0x00, 8, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"read-only 4-byte number",
         {0x0E, 1, 3},
         Concat(Padded(Cp1251("Наработка, ч"), 40), {0x00, 4, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const Reply reply = Ask(model, row.request);
        EXPECT_EQ(reply.error, 0x00);
        EXPECT_EQ(reply.data, row.data);
    }
}

// ---- Errors ------------------------------------------------------------------------------------

TEST(Tables, RefuseBadAddressesAndValuesInOrder)
{
    struct Row {
        const char* name;
        Bytes request;
        uint8_t error;
    };
    const std::vector<Row> table = {
        {"table struct: no table", {0x0D}, 0x33},
        {"table struct: table 4", {0x0D, 4}, 0x5D},
        {"field struct: table 255", {0x0E, 255, 0}, 0x5D},
        {"field struct: no field byte", {0x0E, 0}, 0x33},
        {"field struct: field 4 of 4", {0x0E, 0, 4}, 0x5F},
        {"get: no data", {0x0B}, 0x33},
        {"get: table checked before the address is complete", {0x0B, 4}, 0x5D},
        {"get: address cut short", {0x0B, 1, 0, 0}, 0x33},
        {"get: row 1 of 1", GetValue(1, 1, 0), 0x5E},
        {"get: row 300 of 300, high byte counts", GetValue(3, 300, 0), 0x5E},
        {"get: row checked before field", GetValue(3, 300, 9), 0x5E},
        {"get: field 5 of 5", GetValue(1, 0, 5), 0x5F},
        {"set: table 4", SetValue(4, 0, 0, {1}), 0x5D},
        {"set: address cut short", {0x0A, 0, 0}, 0x33},
        {"set: read-only number", SetValue(1, 0, 3, Le(1, 4)), 0x7A},
        {"set: read-only text", SetValue(0, 0, 3, {'1'}), 0x7A},
        {"set: read-only even with a wrong size", SetValue(3, 0, 0, {1}), 0x7A},
        {"set: number one byte short", SetValue(1, 0, 1, {0x28}), 0x7E},
        {"set: number one byte long", SetValue(1, 0, 1, {0x28, 0x23, 0}), 0x7E},
        {"set: number without value", SetValue(1, 0, 0, {}), 0x7E},
        {"set: text longer than the field", SetValue(2, 0, 0, Bytes(21, 'x')), 0x7E},
        {"set: empty text", SetValue(0, 0, 0, {}), 0x7E},
        {"set: below min", SetValue(1, 0, 1, Le(8999, 2)), 0x33},
        {"set: above max", SetValue(1, 0, 1, Le(14001, 2)), 0x33},
        {"set: 1-byte above max", SetValue(1, 0, 0, {101}), 0x33},
        {"set: 4-byte below min", SetValue(1, 0, 2, Le(0, 4)), 0x33},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        DeviceModel model(9600, kDefaultDeviceName);
        const Reply reply = Ask(model, row.request);
        EXPECT_EQ(reply.error, row.error);
        EXPECT_TRUE(reply.data.empty());
        // A refused write must leave every cell as it was.
        for (uint8_t t = 0; t < FactoryTables().size(); ++t) {
            const TableDef& def = FactoryTables()[t];
            for (uint8_t f = 0; f < def.fields.size(); ++f)
                ASSERT_EQ(model.TableCell(t, 0, f), def.Default(0, f)) << "table " << int(t) << " field " << int(f);
        }
    }
}

// ---- Values ------------------------------------------------------------------------------------

TEST(Tables, ReadFactoryValues)
{
    DeviceModel model(9600, kDefaultDeviceName);
    struct Row {
        const char* name;
        Bytes request;
        Bytes data;
    };
    const Bytes relay4 = {0xD0, 0xE5, 0xEB, 0xE5, ' ', '4'};  // "Реле 4"
    const std::vector<Row> table = {
        {"read-only text", GetValue(0, 0, 3), Padded({'1', '7', '0', '0', '0', '0', '4', '2'}, 16)},
        {"Cyrillic text of the last row", GetValue(2, 3, 0), Padded(relay4, 20)},
        {"negative 8-byte number", GetValue(1, 0, 4), {0x24, 0xFA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"2-byte number", GetValue(1, 0, 1), {0xEC, 0x2C}},
        {"last row of the long table", GetValue(3, 299, 0), {0x2C, 0x01}},
        {"row 256 is not row 0", GetValue(3, 256, 0), {0x01, 0x01}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const Reply reply = Ask(model, row.request);
        EXPECT_EQ(reply.error, 0x00);
        EXPECT_EQ(reply.data, row.data);
    }
}

TEST(Tables, WritesLastAndReachOnlyTheirCell)
{
    DeviceModel model(9600, kDefaultDeviceName);
    const int64_t lowest = std::numeric_limits<int64_t>::min();
    struct Row {
        const char* name;
        uint8_t table;
        uint16_t row;
        uint8_t field;
        Bytes written;
        Bytes readBack;
    };
    const std::vector<Row> table = {
        {"1-byte at its max", 1, 0, 0, {100}, {100}},
        {"2-byte at its min", 1, 0, 1, Le(9000, 2), Le(9000, 2)},
        {"4-byte", 1, 0, 2, Le(86400, 4), Le(86400, 4)},
        {"8-byte at the lowest signed value", 1, 0, 4, Le(static_cast<uint64_t>(lowest), 8),
         Le(static_cast<uint64_t>(lowest), 8)},
        {"short text is padded", 0, 0, 1, {0xCA, 0xE0, 0xF1}, Padded({0xCA, 0xE0, 0xF1}, 40)},
        {"text filling the field", 2, 1, 0, Bytes(20, 'R'), Bytes(20, 'R')},
        {"row above 255", 3, 257, 1, Le(1439, 2), Le(1439, 2)},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(Ask(model, SetValue(row.table, row.row, row.field, row.written)).error, 0x00);
        EXPECT_EQ(Ask(model, GetValue(row.table, row.row, row.field)).data, row.readBack);
    }

    // A longer text written before a shorter one must not show through.
    ASSERT_EQ(Ask(model, SetValue(0, 0, 1, {'a', 'b'})).error, 0x00);
    EXPECT_EQ(Ask(model, GetValue(0, 0, 1)).data, Padded({'a', 'b'}, 40));
    // Row 257 and row 1 differ only in the high byte of the row number.
    EXPECT_EQ(Ask(model, GetValue(3, 1, 1)).data, Le(0, 2));
    EXPECT_EQ(Ask(model, GetValue(2, 0, 0)).data, Padded({0xD0, 0xE5, 0xEB, 0xE5, ' ', '1'}, 20));
}

TEST(Tables, InitRestoresEveryTable)
{
    DeviceModel model(9600, kDefaultDeviceName);
    ASSERT_EQ(Ask(model, SetValue(0, 0, 0, {'X'})).error, 0x00);
    ASSERT_EQ(Ask(model, SetValue(1, 0, 4, Le(7, 8))).error, 0x00);
    ASSERT_EQ(Ask(model, SetValue(3, 299, 3, {2})).error, 0x00);

    const Reply reply = Ask(model, {0x0C});
    EXPECT_EQ(reply.error, 0x00);
    EXPECT_TRUE(reply.data.empty());
    for (const auto& [t, row, f] : std::vector<std::tuple<uint8_t, uint16_t, uint8_t>>{{0, 0, 0}, {1, 0, 4}, {3, 299, 3}})
        EXPECT_EQ(Ask(model, GetValue(t, row, f)).data, FactoryTables()[t].Default(row, f));
}

TEST(Tables, CellAccessorAnswersEmptyOutsideTheTables)
{
    DeviceModel model(9600, kDefaultDeviceName);
    EXPECT_EQ(model.TableCell(3, 299, 0), Bytes({0x2C, 0x01}));
    EXPECT_TRUE(model.TableCell(4, 0, 0).empty());
    EXPECT_TRUE(model.TableCell(3, 300, 0).empty());
    EXPECT_TRUE(model.TableCell(3, 0, 4).empty());
}

// Limits are compared as unsigned for 1..4 bytes and as signed for 8; a field whose limits
// lie on one side of zero only would not show which reading the device used.
TEST(Tables, CompareLimitsBySizeSignedness)
{
    const TableDef limits{"Limits",
                          1,
                          {FieldDef{"u8", FieldType::Numeric, 1, false, 0, 200},
                           FieldDef{"s64", FieldType::Numeric, 8, false, static_cast<uint64_t>(int64_t{-10}), 10}},
                          {Bytes{0}, Bytes(8, 0)}};
    TableUnit unit({limits});
    struct Row {
        const char* name;
        uint8_t field;
        Bytes value;
        uint8_t error;
    };
    const std::vector<Row> table = {
        {"150 is within 0..200 unsigned, not as a signed byte", 0, {150}, 0x00},
        {"201 above", 0, {201}, 0x33},
        {"-5 within -10..10", 1, Le(static_cast<uint64_t>(int64_t{-5}), 8), 0x00},
        {"-10 at min", 1, Le(static_cast<uint64_t>(int64_t{-10}), 8), 0x00},
        {"-11 below", 1, Le(static_cast<uint64_t>(int64_t{-11}), 8), 0x33},
        {"11 above", 1, Le(11, 8), 0x33},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(unit.Handle(0x0A, Concat({0, 0, 0, row.field}, row.value)).error, row.error);
        if (row.error == 0x00) {
            EXPECT_EQ(unit.Cell(0, 0, row.field), row.value);
        }
    }
}

}  // namespace
}  // namespace pk::emu
