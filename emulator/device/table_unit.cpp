/*
 * Serves the table commands from two parallel structures: constant definitions and a working copy
 * of the cells that starts out with the factory values. Handle picks the method for the command;
 * reading and writing a cell share ParseCellAddress, so both refuse a bad address in the same way.
 * A write touches the cells only after its last check, so a refused request leaves the stored
 * value as it was.
 */
#include "device/table_unit.h"

#include "device/little_endian.h"

namespace pk::emu {

namespace {

constexpr size_t kCellAddressSize = 4;  // table, row (2 bytes), field

}  // namespace

// The definitions are copied, so the unit does not depend on the caller's list. cells_ is filled
// in the same order, which lets one table index serve both.
TableUnit::TableUnit(const std::vector<TableDef>& tables) : tables_(tables)
{
    for (const TableDef& table : tables_)
        cells_.push_back(table.defaults);
}

std::vector<uint8_t> TableUnit::Commands() const
{
    return {kCommandSetFieldValue, kCommandGetFieldValue, kCommandTableInit, kCommandGetTableStruct,
            kCommandGetFieldStruct};
}

Reply TableUnit::Handle(uint8_t command, const std::vector<uint8_t>& data)
{
    switch (command) {
    case kCommandGetTableStruct:
        return TableStruct(data);
    case kCommandGetFieldStruct:
        return FieldStruct(data);
    case kCommandGetFieldValue:
        return GetValue(data);
    case kCommandSetFieldValue:
        return SetValue(data);
    // Replaces the cells of every table, including read-only ones, so a reference obtained from
    // Cell() must not be kept across this command.
    case kCommandTableInit:
        for (size_t t = 0; t < tables_.size(); ++t)
            cells_[t] = tables_[t].defaults;
        return {kErrorNone, {}};
    default:
        return {kErrorUnknownCommand, {}};
    }
}

bool TableUnit::HasCell(uint8_t table, uint16_t row, uint8_t field) const
{
    // The table test must come first, since the other two index tables_ with it.
    return table < tables_.size() && row < tables_[table].rows && field < tables_[table].fields.size();
}

const std::vector<uint8_t>& TableUnit::Cell(uint8_t table, uint16_t row, uint8_t field) const
{
    // Cells lie row after row: with 4 fields, row 2, field 1 is at 2 * 4 + 1 = 9.
    return cells_[table][static_cast<size_t>(row) * tables_[table].fields.size() + field];
}

Reply TableUnit::TableStruct(const std::vector<uint8_t>& data) const
{
    if (data.empty())
        return {kErrorBadParameters, {}};
    if (data[0] >= tables_.size())
        return {kErrorNoSuchTable, {}};
    const TableDef& table = tables_[data[0]];
    std::vector<uint8_t> answer = PaddedText(table.name, kTableNameSize);
    // The row count goes low byte first: 300 (0x012C) is sent as 2C 01.
    answer.push_back(static_cast<uint8_t>(table.rows));
    answer.push_back(static_cast<uint8_t>(table.rows >> 8));
    answer.push_back(static_cast<uint8_t>(table.fields.size()));
    return {kErrorNone, answer};
}

Reply TableUnit::FieldStruct(const std::vector<uint8_t>& data) const
{
    if (data.empty())
        return {kErrorBadParameters, {}};
    if (data[0] >= tables_.size())
        return {kErrorNoSuchTable, {}};
    // Tested after the table number, so a lone byte naming a nonexistent table gets
    // kErrorNoSuchTable.
    if (data.size() < 2)
        return {kErrorBadParameters, {}};
    const TableDef& table = tables_[data[0]];
    if (data[1] >= table.fields.size())
        return {kErrorNoSuchField, {}};
    const FieldDef& field = table.fields[data[1]];
    std::vector<uint8_t> answer = PaddedText(field.name, kTableNameSize);
    answer.push_back(static_cast<uint8_t>(field.type));
    answer.push_back(field.size);
    // Limits take the field's own size, so a 2-byte number adds 4 bytes here; a text field's
    // description ends with its size.
    if (field.type == FieldType::Numeric) {
        for (uint64_t limit : {field.min, field.max}) {
            const std::vector<uint8_t> bytes = EncodeLittleEndian(limit, field.size);
            answer.insert(answer.end(), bytes.begin(), bytes.end());
        }
    }
    return {kErrorNone, answer};
}

uint8_t TableUnit::ParseCellAddress(const std::vector<uint8_t>& data, Address& address) const
{
    if (data.empty())
        return kErrorBadParameters;
    if (data[0] >= tables_.size())
        return kErrorNoSuchTable;
    if (data.size() < kCellAddressSize)
        return kErrorBadParameters;
    address.table = &tables_[data[0]];
    // Low byte first: 2B 01 is row 299, the last one in a table of 300.
    address.row = static_cast<uint16_t>(data[1] | data[2] << 8);
    address.field = data[3];
    if (address.row >= address.table->rows)
        return kErrorNoSuchRow;
    if (address.field >= address.table->fields.size())
        return kErrorNoSuchField;
    return kErrorNone;
}

std::vector<uint8_t>& TableUnit::MutableCell(const Address& address)
{
    // The index is the pointer's distance from the start of tables_, so `address.table` must point
    // into that vector.
    const size_t table = static_cast<size_t>(address.table - tables_.data());
    return cells_[table][static_cast<size_t>(address.row) * address.table->fields.size() + address.field];
}

Reply TableUnit::GetValue(const std::vector<uint8_t>& data) const
{
    Address address;
    if (const uint8_t error = ParseCellAddress(data, address); error != kErrorNone)
        return {error, {}};
    return {kErrorNone, Cell(data[0], address.row, address.field)};
}

Reply TableUnit::SetValue(const std::vector<uint8_t>& data)
{
    Address address;
    if (const uint8_t error = ParseCellAddress(data, address); error != kErrorNone)
        return {error, {}};
    const FieldDef& field = address.table->fields[address.field];
    if (field.readOnly)
        return {kErrorFieldReadOnly, {}};

    // ParseCellAddress has already required kCellAddressSize bytes, so this range is valid, though
    // it may be empty.
    const std::vector<uint8_t> value(data.begin() + kCellAddressSize, data.end());
    if (field.type == FieldType::Text) {
        if (value.empty() || value.size() > field.size)
            return {kErrorWrongLength, {}};
        std::vector<uint8_t>& cell = MutableCell(address);
        cell = value;
        // Padding to full width keeps each cell at its field's size and leaves no tail of a longer
        // earlier text.
        cell.resize(field.size, 0);
        return {kErrorNone, {}};
    }
    // Numbers must arrive at their exact width; one byte for a 2-byte field is refused, not
    // widened.
    if (value.size() != field.size)
        return {kErrorWrongLength, {}};
    if (!WithinLimits(field, DecodeLittleEndian(value.data(), value.size())))
        return {kErrorBadParameters, {}};
    MutableCell(address) = value;
    return {kErrorNone, {}};
}

}  // namespace pk::emu
