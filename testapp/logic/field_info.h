// The stored descriptions of a device table and its fields, as the tables page keeps them.
// Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pk::testapp {

// Field type 1 marks a text field; every other type is numeric.
inline constexpr uint8_t FieldTypeString = 1;

// Table and field names are kept to this many characters.
inline constexpr size_t kMaxNameLength = 39;

struct FieldInfo {
    std::wstring name;
    uint8_t type = 0;
    uint8_t length = 0;  // bytes
    int64_t maximum = 0;
    int64_t minimum = 0;

    bool IsText() const { return type == FieldTypeString; }
};

struct TableInfo {
    std::wstring name;
    int32_t rowCount = 0;
    uint8_t fieldCount = 0;
    std::vector<FieldInfo> fields;  // exactly fieldCount entries
};

// A name from an answer, cut to kMaxNameLength characters.
std::wstring CutName(const wchar_t* name);

}  // namespace pk::testapp
