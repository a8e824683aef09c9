/*
 * Builds the bytes to write for an edited cell, branching on the field's type; either way the
 * result has exactly field.length bytes.
 */
#include "testapp/logic/field_value_bytes.h"

#include "testapp/logic/cell_text.h"
#include "testapp/logic/field_number.h"

namespace pk::testapp {

std::vector<uint8_t> FieldValueBytes(const FieldInfo& field, const std::wstring& text, int64_t value,
                                     const std::vector<uint8_t>& current)
{
    const size_t length = field.length;
    if (field.IsText()) {
        std::vector<uint8_t> bytes(length, ' ');
        const std::string encoded = WideToWindows1251(text);
        const size_t used = encoded.size() < length ? encoded.size() : length;
        for (size_t i = 0; i < used; ++i)
            bytes[i] = static_cast<uint8_t>(encoded[i]);
        // In a five-byte field "AB" gives 41 42 00 20 20; a text that fills the field gets no zero
        // byte.
        if (used < length)
            bytes[used] = 0;
        return bytes;
    }
    std::vector<uint8_t> bytes(length, 0);
    const uint64_t bits = static_cast<uint64_t>(value);
    for (size_t i = 0; i < length; ++i) {
        // The bound also keeps the shift below 64. The value 300 in a ten-byte field gives 2C 01,
        // six zeros, then current's last two bytes.
        if (i < kMaxNumberBytes)
            bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
        else if (i < current.size())
            bytes[i] = current[i];
    }
    return bytes;
}

}  // namespace pk::testapp
