// The number a numeric field's bytes hold, as the tables page shows and edits it. Portable.
//
// A field's value is its bytes little-endian, at most eight of them. The device gives no
// sign flag: a field whose minimum is negative holds a two's complement number of its own
// width, every other field an unsigned one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "testapp/logic/field_info.h"

namespace pk::testapp {

// Bytes of the value that the page shows and edits; bytes beyond them are kept as they are.
inline constexpr size_t kMaxNumberBytes = 8;

bool IsSignedField(const FieldInfo& field);

// The field's width in bytes, 1 to 8 (a field that claims no length is taken as one byte).
size_t NumberWidth(const FieldInfo& field);

// The value of the first bytes (up to eight), sign-extended from their count for a signed
// field. No bytes give 0.
int64_t FieldNumber(const uint8_t* bytes, size_t count, const FieldInfo& field);

// Decimal text of a value: signed for a signed field, unsigned for any other (an eight-byte
// unsigned value above the signed range reads as the large number it is).
std::wstring FieldNumberText(int64_t value, const FieldInfo& field);

}  // namespace pk::testapp
