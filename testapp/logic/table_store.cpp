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
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_tables.size() <= index)
        m_tables.resize(size_t(index) + 1);
    m_tables[index] = std::move(table);
}

bool TableStore::SetField(uint8_t tableIndex, uint8_t fieldIndex, const FieldInfo& field)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (tableIndex >= m_tables.size() || !m_tables[tableIndex] || fieldIndex >= m_tables[tableIndex]->fields.size())
        return false;
    FieldInfo& stored = m_tables[tableIndex]->fields[fieldIndex];
    stored = field;
    stored.name = CutName(field.name.c_str());
    return true;
}

std::optional<TableInfo> TableStore::Table(int tableIndex) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (tableIndex < 0 || size_t(tableIndex) >= m_tables.size())
        return std::nullopt;
    return m_tables[size_t(tableIndex)];
}

std::optional<FieldInfo> TableStore::Field(int tableIndex, int fieldIndex) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (tableIndex < 0 || size_t(tableIndex) >= m_tables.size() || !m_tables[size_t(tableIndex)])
        return std::nullopt;
    const auto& fields = m_tables[size_t(tableIndex)]->fields;
    if (fieldIndex < 0 || size_t(fieldIndex) >= fields.size())
        return std::nullopt;
    return fields[size_t(fieldIndex)];
}

void TableStore::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_tables.clear();
}

void GridRows::Reset(uint8_t fieldCount)
{
    m_fields.resize(fieldCount);
    for (size_t i = 0; i < m_fields.size(); ++i)
        m_fields[i] = static_cast<uint8_t>(i);
}

int GridRows::FieldOfRow(int row) const
{
    if (row < 0 || row >= Count())
        return -1;
    return m_fields[size_t(row)];
}

int GridRows::RowOfField(int field) const
{
    const auto found = std::find(m_fields.begin(), m_fields.end(), field);
    return found == m_fields.end() ? -1 : static_cast<int>(found - m_fields.begin());
}

bool GridRows::RemoveRow(int row)
{
    if (row < 0 || row >= Count())
        return false;
    m_fields.erase(m_fields.begin() + row);
    return true;
}

}  // namespace pk::testapp
