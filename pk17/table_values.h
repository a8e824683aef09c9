// Field values of the settings tables as text and back, with the checks the cell editor of
// the test program makes before anything is sent: a number must lie within the field's
// limits (signed 64-bit, both ends included), a text must fit the field's length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pk::cli {

struct FieldInfo {
    uint8_t index = 0;
    std::string name;  // UTF-8
    uint8_t type = 0;
    uint8_t length = 0;
    int64_t min = 0;
    int64_t max = 0;

    bool IsText() const;
};

// Numbers: the value's bytes as a little-endian integer, not sign-extended (so a 1-byte
// FF is 255), in decimal or, with `hex`, as 0x and upper-case digits. Text: up to the first
// zero byte, as UTF-8.
std::string FormatFieldValue(const FieldInfo& field, const std::vector<uint8_t>& value, bool hex);
// The number a numeric value holds, as FormatFieldValue reads it.
int64_t FieldNumber(const std::vector<uint8_t>& value);

struct EncodedValue {
    bool ok = false;
    std::vector<uint8_t> bytes;  // exactly the field's length
    std::string error;           // why not, when !ok
};

// Numbers in decimal, or in 0x-hexadecimal as the field's own bytes (two's complement in an
// 8-byte field, as FormatFieldValue writes it); text as UTF-8, stored in Windows-1251 and, when
// shorter than the field, followed by one zero byte and spaces.
EncodedValue EncodeFieldValue(const FieldInfo& field, const std::string& text);

}  // namespace pk::cli
