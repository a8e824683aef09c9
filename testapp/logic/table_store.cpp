/*
 * Keeps table descriptions behind one mutex and maps grid rows to field indexes. SetTable must
 * come before SetField, which only fills fields that already exist; Table and Field copy their
 * result while the lock is held. GridRows has no lock of its own.
 */
#include "testapp/logic/table_store.h"

#include <algorithm>

namespace pk::testapp {

void TableStore::SetTable(uint8_t index, const wchar_t* name, uint8_t fieldCount, int32_t rowCount)
{
    TableInfo table;
    table.name = CutName(name);
    table.rowCount = rowCount < 0 ? 0 : rowCount;
    table.fieldCount = fieldCount;
    table.fields.resize(fieldCount);
    // The new description is built before the lock is taken, so other threads wait only for the
    // growth and the move.
    std::lock_guard<std::mutex> guard(lock_);
    // Storing index 3 in an empty store leaves entries 0 to 2 empty, and these count as not
    // stored.
    if (tables_.size() <= index)
        tables_.resize(size_t(index) + 1);
    tables_[index] = std::move(table);
}

bool TableStore::SetField(uint8_t tableIndex, uint8_t fieldIndex, const FieldInfo& field)
{
    std::lock_guard<std::mutex> guard(lock_);
    // The order matters: the optional may be dereferenced only after the index and the presence
    // checks.
    if (tableIndex >= tables_.size() || !tables_[tableIndex] || fieldIndex >= tables_[tableIndex]->fields.size())
        return false;
    FieldInfo& stored = tables_[tableIndex]->fields[fieldIndex];
    stored = field;
    stored.name = CutName(field.name.c_str());
    return true;
}

std::optional<TableInfo> TableStore::Table(int tableIndex) const
{
    std::lock_guard<std::mutex> guard(lock_);
    if (tableIndex < 0 || size_t(tableIndex) >= tables_.size())
        return std::nullopt;
    // An empty entry comes back as nullopt through the copied optional.
    return tables_[size_t(tableIndex)];
}

std::optional<FieldInfo> TableStore::Field(int tableIndex, int fieldIndex) const
{
    std::lock_guard<std::mutex> guard(lock_);
    if (tableIndex < 0 || size_t(tableIndex) >= tables_.size() || !tables_[size_t(tableIndex)])
        return std::nullopt;
    const auto& fields = tables_[size_t(tableIndex)]->fields;
    if (fieldIndex < 0 || size_t(fieldIndex) >= fields.size())
        return std::nullopt;
    return fields[size_t(fieldIndex)];
}

void TableStore::Clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    // A SetField that arrives after this returns false until SetTable stores the table again.
    tables_.clear();
}

void GridRows::Reset(uint8_t fieldCount)
{
    fields_.resize(fieldCount);
    for (size_t i = 0; i < fields_.size(); ++i)
        fields_[i] = static_cast<uint8_t>(i);
}

int GridRows::FieldOfRow(int row) const
{
    if (row < 0 || row >= Count())
        return -1;
    return fields_[size_t(row)];
}

int GridRows::RowOfField(int field) const
{
    const auto found = std::find(fields_.begin(), fields_.end(), field);
    return found == fields_.end() ? -1 : static_cast<int>(found - fields_.begin());
}

bool GridRows::RemoveRow(int row)
{
    if (row < 0 || row >= Count())
        return false;
    // Later rows move up: with fields 0 1 2 3, removing row 1 leaves 0 2 3, so row 1 shows field
    // 2.
    fields_.erase(fields_.begin() + row);
    return true;
}

}  // namespace pk::testapp
