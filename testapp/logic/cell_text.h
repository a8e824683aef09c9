// The text a grid cell shows for the bytes of a field value. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "testapp/logic/field_info.h"

namespace pk::testapp {

enum class CellDisplay { Dec, Hex };

// Text field: the bytes up to the first zero, as Windows-1251 text. Numeric field in HEX:
// "%02X " for each byte from the last to the first. Numeric field in DEC: the field's whole
// value (FieldNumber: up to eight bytes, signed where the minimum is negative) in decimal;
// no bytes give 0. The cell editor opens on this text.
std::wstring FormatCellText(const uint8_t* bytes, size_t count, const FieldInfo& field, CellDisplay display);

// The device's Windows-1251 bytes as text and back, through the driver's own table, so the
// process's locale never matters. Characters without a byte become '?'.
std::wstring Windows1251ToWide(const uint8_t* bytes, size_t count);
std::string WideToWindows1251(const std::wstring& text);

}  // namespace pk::testapp
