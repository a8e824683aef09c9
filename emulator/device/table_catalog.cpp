/*
 * Builds the factory definitions of the settings tables once and hands out the same constant list
 * afterwards. Small helpers describe text and numeric fields, a callback supplies the values of
 * each row, and Build encodes them into the flat list of byte cells that TableDef::Default
 * indexes. PaddedText and WithinLimits are shared with the code that serves and writes cells.
 */
#include "device/table_catalog.h"

#include <cstdint>
#include <functional>
#include <limits>

#include "core/codecs/windows1251_text.h"
#include "device/little_endian.h"

namespace pk::emu {

namespace {

FieldDef Text(const char* name, uint8_t size, bool readOnly = false)
{
    return {name, FieldType::Text, size, readOnly, 0, 0};
}

FieldDef Number(const char* name, uint8_t size, uint64_t min, uint64_t max, bool readOnly = false)
{
    return {name, FieldType::Numeric, size, readOnly, min, max};
}

// The size is fixed at 8 because WithinLimits treats only that size as signed. The limits are
// stored as two's complement bits, so -1 becomes 0xFFFFFFFFFFFFFFFF.
FieldDef SignedNumber(const char* name, int64_t min, int64_t max)
{
    return {name, FieldType::Numeric, 8, false, static_cast<uint64_t>(min), static_cast<uint64_t>(max)};
}

// A cell value in row `row`: either a text or a number, turned into bytes by its field.
struct Value {
    std::string text;
    uint64_t number = 0;
};

using RowDefaults = std::function<std::vector<Value>(uint16_t row)>;

// `rowDefaults` is called once per row with a zero-based number and must return a value for each
// field, in field order, because values are matched to fields by position.
TableDef Build(const char* name, uint16_t rows, std::vector<FieldDef> fields, const RowDefaults& rowDefaults)
{
    TableDef table{name, rows, std::move(fields), {}};
    table.defaults.reserve(static_cast<size_t>(rows) * table.fields.size());
    for (uint16_t row = 0; row < rows; ++row) {
        const std::vector<Value> values = rowDefaults(row);
        for (size_t f = 0; f < table.fields.size(); ++f) {
            const FieldDef& field = table.fields[f];
            // The field's type decides which half of the Value counts; the other half is ignored.
            // The number 11500 (0x2CEC) in a 2-byte field becomes EC 2C.
            table.defaults.push_back(field.type == FieldType::Text ? PaddedText(values[f].text, field.size)
                                                                   : EncodeLittleEndian(values[f].number, field.size));
        }
    }
    return table;
}

Value N(uint64_t number)
{
    return {"", number};
}

Value T(std::string text)
{
    return {std::move(text), 0};
}

std::vector<TableDef> MakeTables()
{
    constexpr uint16_t kScheduleRows = 300;  // more than one byte of row number can address
    std::vector<TableDef> tables;

    tables.push_back(Build("Устройство", 1,
                           {Text("Наименование", 40), Text("Место установки", 40), Text("Ответственный", 32),
                            Text("Заводской номер", 16, true)},
                           [](uint16_t) {
                               return std::vector<Value>{T("Контроллер питания сервера"), T("Серверная, стойка 1"),
                                                         T("Дежурный администратор"), T("17000042")};
                           }));

    tables.push_back(Build("Параметры", 1,
                           {Number("Громкость сигнала, %", 1, 0, 100), Number("Порог напряжения, мВ", 2, 9000, 14000),
                            Number("Интервал журнала, с", 4, 1, 86400),
                            Number("Наработка, ч", 4, 0, std::numeric_limits<uint32_t>::max(), true),
                            SignedNumber("Поправка часов, мкс", std::numeric_limits<int64_t>::min(),
                                         std::numeric_limits<int64_t>::max())},
                           [](uint16_t) {
                               return std::vector<Value>{N(50), N(11500), N(600), N(12345),
                                                         N(static_cast<uint64_t>(int64_t{-1500}))};
                           }));

    tables.push_back(Build("Реле", 4,
                           {Text("Название", 20), Number("Состояние при включении", 1, 0, 1),
                            Number("Длительность импульса, мс", 2, 10, 60000)},
                           [](uint16_t row) {
                               return std::vector<Value>{T("Реле " + std::to_string(row + 1)), N(1), N(500)};
                           }));

    tables.push_back(Build("Расписание", kScheduleRows,
                           {Number("Номер", 2, 1, kScheduleRows, true), Number("Минута суток", 2, 0, 1439),
                            Number("Реле", 1, 0, 15), Number("Действие", 1, 0, 2)},
                           [](uint16_t row) {
                               // Rows are addressed from 0 but numbered from 1, so the last row,
                               // 299, holds 300, which is the field's upper limit.
                               return std::vector<Value>{N(row + 1u), N(0), N(0), N(0)};
                           }));
    return tables;
}

}  // namespace

const std::vector<TableDef>& FactoryTables()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<TableDef> tables = MakeTables();
    return tables;
}

bool WithinLimits(const FieldDef& field, uint64_t value)
{
    // Compared as unsigned, the limits of a full-range signed field would be 0x8000000000000000
    // and 0x7FFFFFFFFFFFFFFF, and no value could pass. Read as signed, all bits set is -1 and lies
    // between them.
    if (field.size >= 8) {
        const auto signedValue = static_cast<int64_t>(value);
        return signedValue >= static_cast<int64_t>(field.min) && signedValue <= static_cast<int64_t>(field.max);
    }
    return value >= field.min && value <= field.max;
}

std::vector<uint8_t> PaddedText(const std::string& utf8, size_t size)
{
    // Converted before sizing, because a Cyrillic letter takes two bytes in UTF-8 but one in
    // Windows-1251: "Реле" shrinks from 8 bytes to 4, and a 20-byte cell then gets 16 zeros. A
    // text that fills the whole size has no terminating zero.
    const std::string text = Utf8ToWindows1251(utf8);
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.resize(size, 0);
    return bytes;
}

}  // namespace pk::emu
