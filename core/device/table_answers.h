// The structure answers of the settings tables. Both start, after the error byte, with the
// 40-byte name; offsets below count from there (answer byte 6 is data byte 0):
//   table (0x0D): name | rows (2) | fields (1)
//   field (0x0E): name | type (1) | len (1) | min (len) | max (len)
// A field of type 1 holds text and has no limits, so nothing after len is read for it.
// The decoders never read past `count`: an answer too short for its layout gives nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/device/decoded_events.h"

namespace pk {

constexpr size_t kNameFieldSize = 40;
constexpr size_t kTableRowsOffset = 40;
constexpr size_t kTableFieldsOffset = 42;
constexpr size_t kTableStructSize = 43;
constexpr size_t kFieldTypeOffset = 40;
constexpr size_t kFieldLenOffset = 41;
constexpr size_t kFieldLimitsOffset = 42;
constexpr uint8_t kTextFieldType = 1;

// The name ends at its first zero byte, or fills all of the field when it has none.
std::u16string DecodeNameField(const uint8_t* field, size_t count);

// A limit as stored: `len` bytes, little-endian and unsigned. No sign extension happens, so
// a 4-byte FF FF FF FF is 4294967295, while an 8-byte all-FF limit is -1 (the bit pattern
// of int64). Limits longer than 8 bytes: only their first 8 bytes are used.
int64_t DecodeFieldLimit(const uint8_t* bytes, size_t len);

std::optional<GetTableStructEvent> DecodeTableStruct(uint8_t tableIndex, const uint8_t* data, size_t count);

// For len > 8, min is the first 8 bytes of the min field and max the first 8 bytes of the
// max field, which still starts at data byte 42 + len: the layout keeps both fields len
// bytes long whatever the width of the event's arguments.
std::optional<GetFieldStructEvent> DecodeFieldStruct(uint8_t tableIndex, uint8_t fieldIndex,
                                                     const uint8_t* data, size_t count);

}  // namespace pk
