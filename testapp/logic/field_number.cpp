/*
 * Turns a numeric field's little-endian bytes into an int64_t and that into decimal text; both
 * steps take the signedness from the field's minimum.
 */
#include "testapp/logic/field_number.h"

namespace pk::testapp {

bool IsSignedField(const FieldInfo& field)
{
    return field.minimum < 0;
}

size_t NumberWidth(const FieldInfo& field)
{
    if (field.length == 0)
        return 1;
    return field.length < kMaxNumberBytes ? field.length : kMaxNumberBytes;
}

int64_t FieldNumber(const uint8_t* bytes, size_t count, const FieldInfo& field)
{
    if (bytes == nullptr || count == 0)
        return 0;
    const size_t used = count < kMaxNumberBytes ? count : kMaxNumberBytes;
    uint64_t bits = 0;
    for (size_t i = 0; i < used; ++i)
        bits |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    // The top bit of the last byte used decides: a single FF gives -1 in a signed field, 255
    // otherwise. Eight bytes are left out, as a shift by 64 would be undefined.
    if (IsSignedField(field) && used < kMaxNumberBytes && (bits >> (8 * used - 1)) != 0)
        bits |= ~uint64_t{0} << (8 * used);
    return static_cast<int64_t>(bits);
}

std::wstring FieldNumberText(int64_t value, const FieldInfo& field)
{
    if (IsSignedField(field))
        return std::to_wstring(value);
    return std::to_wstring(static_cast<uint64_t>(value));
}

}  // namespace pk::testapp
