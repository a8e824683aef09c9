/*
 * Turns a field's stored bytes into text and typed text back into bytes, by the field's type.
 * EncodeFieldValue converts first and checks the length or the limits afterwards, so a refused
 * value carries an error and no bytes. FormatFieldValue reads a field that is not text through
 * FieldNumber.
 */
#include "table_values.h"

#include <cstdio>
#include <limits>
#include <optional>

#include "command_line.h"
#include "device_texts.h"
#include "core/device/table_answers.h"

namespace pk::cli {

bool FieldInfo::IsText() const
{
    return type == kTextFieldType;
}

int64_t FieldNumber(const std::vector<uint8_t>& value)
{
    return DecodeFieldLimit(value.data(), value.size());
}

std::string FormatFieldValue(const FieldInfo& field, const std::vector<uint8_t>& value, bool hex)
{
    if (field.IsText())
        return Windows1251ToUtf8(std::string(value.begin(), value.end()));
    const int64_t number = FieldNumber(value);
    if (!hex)
        return std::to_string(number);
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(number));
    return text;
}

EncodedValue EncodeFieldValue(const FieldInfo& field, const std::string& text)
{
    EncodedValue result;
    if (field.IsText()) {
        std::string bytes;
        if (!Utf8ToWindows1251(text, &bytes)) {
            result.error = "the text has characters the device cannot store";
            return result;
        }
        // Counted after the conversion, since Windows-1251 takes one byte a character where a
        // Cyrillic letter takes two in UTF-8.
        if (bytes.size() > field.length) {
            result.error = "the text is " + std::to_string(bytes.size()) + " bytes long; the field holds " +
                           std::to_string(field.length);
            return result;
        }
        result.bytes.assign(field.length, 0x20);
        std::copy(bytes.begin(), bytes.end(), result.bytes.begin());
        // AB in a five-byte field becomes 41 42 00 20 20; a text that fills the field gets no zero
        // byte.
        if (bytes.size() < field.length)
            result.bytes[bytes.size()] = 0;
        result.ok = true;
        return result;
    }
    // Hexadecimal stands for the field's own bytes, as FormatFieldValue writes them: in an
    // 8-byte field 0xFFFFFFFFFFFFFA24 is -1500 (two's complement), so an export imports back.
    std::optional<int64_t> number;
    bool fits = true;
    if (IsHexText(text)) {
        const auto bits = ParseHexBits(text);
        if (bits) {
            // Shifting 64 bits by 64 is undefined, hence the length test first. In a two-byte
            // field 0x12345 leaves 1 after the shift and does not fit.
            fits = field.length >= 8 || (*bits >> (8 * field.length)) == 0;
            number = static_cast<int64_t>(*bits);
        }
    } else {
        number = ParseInteger(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
    }
    if (!number) {
        result.error = "'" + text + "' is not a number";
        return result;
    }
    if (!fits || *number < field.min || *number > field.max) {
        result.error = text + " lies outside the field's range " + std::to_string(field.min) + ".." +
                       std::to_string(field.max);
        return result;
    }
    result.bytes.resize(field.length);
    // Lowest byte first: 1000 in two bytes becomes E8 03. The test on i avoids a shift by 64 or
    // more.
    for (size_t i = 0; i < field.length; ++i)
        result.bytes[i] = i < 8 ? uint8_t(uint64_t(*number) >> (8 * i)) : 0;
    result.ok = true;
    return result;
}

}  // namespace pk::cli
