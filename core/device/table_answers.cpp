/*
 * Decodes the structure answers of tables and fields into events. Lengths are checked before the
 * bytes they cover are read: the fixed part first, then, for fields with limits, the part whose
 * size depends on the len byte just read.
 */
#include "core/device/table_answers.h"

#include <algorithm>

#include "core/codecs/windows1251_text.h"

namespace pk {

namespace {

constexpr size_t kLimitBytesUsed = 8;

}  // namespace

std::u16string DecodeNameField(const uint8_t* field, size_t count)
{
    return Windows1251NameToUtf16(field, std::min(count, kNameFieldSize));
}

int64_t DecodeFieldLimit(const uint8_t* bytes, size_t len)
{
    uint64_t value = 0;
    // Goes from the highest byte down, so 10 27 becomes 0x2710, which is 10000. A length of 0
    // skips the loop and gives 0.
    for (size_t i = std::min(len, kLimitBytesUsed); i-- > 0;)
        value = (value << 8) | bytes[i];
    return static_cast<int64_t>(value);
}

std::optional<GetTableStructEvent> DecodeTableStruct(uint8_t tableIndex, const uint8_t* data, size_t count)
{
    if (data == nullptr || count < kTableStructSize)
        return std::nullopt;
    GetTableStructEvent event;
    event.tableIndex = tableIndex;
    event.name = DecodeNameField(data, kNameFieldSize);
    event.rowsNum = data[kTableRowsOffset] | (data[kTableRowsOffset + 1] << 8);
    event.fieldsNum = data[kTableFieldsOffset];
    return event;
}

std::optional<GetFieldStructEvent> DecodeFieldStruct(uint8_t tableIndex, uint8_t fieldIndex,
                                                     const uint8_t* data, size_t count)
{
    if (data == nullptr || count < kFieldLimitsOffset)
        return std::nullopt;
    GetFieldStructEvent event;
    event.tableIndex = tableIndex;
    event.fieldIndex = fieldIndex;
    event.name = DecodeNameField(data, kNameFieldSize);
    event.type = data[kFieldTypeOffset];
    event.len = data[kFieldLenOffset];
    // Leaves before the limits are checked, so a text field's answer may end right after len.
    if (event.type == kTextFieldType)
        return event;
    // Both limits must be present in full: len 2 needs 42 + 4 = 46 bytes.
    if (count < kFieldLimitsOffset + 2 * size_t(event.len))
        return std::nullopt;
    event.min = DecodeFieldLimit(data + kFieldLimitsOffset, event.len);
    event.max = DecodeFieldLimit(data + kFieldLimitsOffset + event.len, event.len);
    return event;
}

}  // namespace pk
