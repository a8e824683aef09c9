// The cell editor's reading, conversions and checks of the value box. Portable.
#pragma once

#include <cstdint>
#include <string>

#include "testapp/logic/field_info.h"
#include "testapp/logic/field_number.h"

namespace pk::testapp {

// Leading white space and a sign are accepted and reading stops at the first character that
// is not a digit; nothing readable gives 0. Values beyond 64 bits stop at the nearest end.
int64_t ReadDecimal64(const std::wstring& text);

// Leading white space accepted, reading stops at the first character that is not a hex
// digit; nothing readable gives 0. The digits are the field's bytes (up to eight): a signed
// field's value is sign-extended from its width, so FFFF in a signed two-byte field is -1.
// More digits than the width holds do not fit: the value is then all ones of the width.
struct HexReading {
    int64_t value;
    bool fits;
};
HexReading ReadHexField(const std::wstring& text, const FieldInfo& field);

// The value as the field's bytes in upper-case hexadecimal without leading zeros: a negative
// value in two's complement of the field's width. A value the width cannot hold is written
// whole, so that reading it back does not fit.
std::wstring FieldHexText(int64_t value, const FieldInfo& field);

// The value box after a click on a radio: the value read and the text written back. Both
// work on the field's whole value.
struct CellConversion {
    int64_t value;
    std::wstring text;
};
// "HEX" selected: the box read as decimal, written back as hexadecimal (FieldHexText).
CellConversion ConvertToHex(const std::wstring& text, const FieldInfo& field);
// "DEC" selected: the box read as hexadecimal (ReadHexField), written back as decimal.
CellConversion ConvertToDec(const std::wstring& text, const FieldInfo& field);

// The typing filter of a numeric value box: digits and backspace, a-f and A-F in HEX, and
// the minus sign in DEC for a signed field (IsSignedField).
bool IsCellKeyAllowed(wchar_t character, bool hex, bool minusAllowed);
bool IsMinusAllowed(const FieldInfo& field);

// OK on the editor.
enum class CellEntryVerdict { Accepted, TooLong, OutOfRange };
struct CellEntryCheck {
    CellEntryVerdict verdict;
    int64_t value;      // numeric fields
    std::wstring text;  // the text to keep: cut to the field length when it was too long
};
CellEntryCheck CheckCellEntry(const FieldInfo& field, const std::wstring& text, bool hex);

}  // namespace pk::testapp
