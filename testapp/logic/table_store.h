// The table descriptions the tables page keeps, shared by the page, its loaders and the
// event handlers that run on the driver's worker thread. Every index from an answer is
// checked before an entry is touched, and readers get copies, so clearing the store never
// pulls a description from under a loader or handler that still uses it. Portable.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "testapp/logic/field_info.h"

namespace pk::testapp {

class TableStore {
public:
    // A new description of table `index` with `fieldCount` empty fields; it replaces the
    // stored one, or the store grows with empty entries up to it. A negative row count is
    // kept as 0.
    void SetTable(uint8_t index, const wchar_t* name, uint8_t fieldCount, int32_t rowCount);

    // Fills field `fieldIndex` of table `tableIndex`; false, and nothing changes, when the
    // table is not stored or has no such field.
    bool SetField(uint8_t tableIndex, uint8_t fieldIndex, const FieldInfo& field);

    std::optional<TableInfo> Table(int tableIndex) const;
    std::optional<FieldInfo> Field(int tableIndex, int fieldIndex) const;

    void Clear();

private:
    mutable std::mutex lock_;
    std::vector<std::optional<TableInfo>> tables_;
};

// Which field each grid row shows. The Delete key removes grid rows, after which a row's
// position no longer equals its field index.
class GridRows {
public:
    void Reset(uint8_t fieldCount);
    // A new last row for `field`, as the grid grows one described field at a time.
    void Append(uint8_t field) { fields_.push_back(field); }
    // -1 when there is no such row.
    int FieldOfRow(int row) const;
    // -1 when the field's row was removed or never existed.
    int RowOfField(int field) const;
    bool RemoveRow(int row);
    int Count() const { return static_cast<int>(fields_.size()); }

private:
    std::vector<uint8_t> fields_;
};

}  // namespace pk::testapp
