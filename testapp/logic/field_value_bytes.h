// The bytes written to the device for an edited cell. Portable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testapp/logic/field_info.h"

namespace pk::testapp {

// Exactly field.length bytes. Text field: the text in Windows-1251, at most the field length;
// a shorter text is followed by one zero byte and spaces. Numeric field: the value
// little-endian; bytes beyond the eighth, which the editor does not show, keep the field's
// current bytes (`current`, as last read), or 0 where there are none.
std::vector<uint8_t> FieldValueBytes(const FieldInfo& field, const std::wstring& text, int64_t value,
                                     const std::vector<uint8_t>& current = {});

}  // namespace pk::testapp
