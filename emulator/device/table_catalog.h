// The settings tables the controller keeps: their layout, limits and factory values.
// Kept apart from the commands that serve them so tests of other components can compare
// what they read against the same definitions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pk::emu {

constexpr size_t kTableNameSize = 40;      // names travel zero-padded to this size
constexpr size_t kMaxTextFieldSize = 40;   // the host writes at most this many bytes at once

// The type byte of a field's description on the wire.
enum class FieldType : uint8_t { Numeric = 0, Text = 1 };

struct FieldDef {
    std::string name;  // UTF-8; sent in Windows-1251
    FieldType type = FieldType::Numeric;
    uint8_t size = 0;  // bytes: 1, 2, 4 or 8 for numbers, 1..kMaxTextFieldSize for text
    bool readOnly = false;
    // Limits of numeric fields as raw bits of `size` bytes. Numbers of 1, 2 and 4 bytes are
    // unsigned; 8-byte numbers are signed (two's complement), so that a driver can tell how to
    // read a field from its size alone.
    uint64_t min = 0;
    uint64_t max = 0;
};

struct TableDef {
    std::string name;  // UTF-8; sent in Windows-1251
    uint16_t rows = 0;
    std::vector<FieldDef> fields;
    // Factory value of each cell, row by row, each exactly its field's size: numbers
    // little-endian, texts in Windows-1251 padded with zero bytes.
    std::vector<std::vector<uint8_t>> defaults;

    const std::vector<uint8_t>& Default(uint16_t row, size_t field) const
    {
        return defaults[static_cast<size_t>(row) * fields.size() + field];
    }
};

// Index 0 "Устройство", 1 "Параметры", 2 "Реле", 3 "Расписание"; see docs/emulator.md for the fields.
const std::vector<TableDef>& FactoryTables();

// True when `value` (raw bits of the field's size) lies within the field's limits, compared as
// the field's signedness says.
bool WithinLimits(const FieldDef& field, uint64_t value);

// A UTF-8 text as a cell or a name of `size` bytes: Windows-1251, cut or padded with zeros.
std::vector<uint8_t> PaddedText(const std::string& utf8, size_t size);

}  // namespace pk::emu
