// The cell editor's reading, conversions and checks of the value box. Portable.
#pragma once

#include <cstdint>
#include <string>

#include "testapp/tables/field_info.h"

namespace pk::testapp {

// Leading white space and a sign are accepted and reading stops at the first character that
// is not a digit; nothing readable gives 0. Values beyond 64 bits stop at the nearest end.
int64_t ReadDecimal64(const std::wstring& text);

// Leading white space accepted, reading stops at the first character that is not a hex
// digit; nothing readable gives 0. More than 32 bits give FFFFFFFF. The upper 32 bits are 0.
int64_t ReadHex32(const std::wstring& text);

// The value box after a click on a radio: the value read and the text written back.
struct CellConversion {
    int64_t value;
    std::wstring text;
};
// "HEX" selected: the box read as decimal, written back as "%X" of its low 32 bits.
CellConversion ConvertToHex(const std::wstring& text);
// "DEC" selected: the box read as hexadecimal, written back as a signed 32-bit "%d".
CellConversion ConvertToDec(const std::wstring& text);

// The typing filter of a numeric value box: digits and backspace, and a-f, A-F in HEX.
bool IsCellKeyAllowed(wchar_t character, bool hex);

// OK on the editor.
enum class CellEntryVerdict { Accepted, TooLong, OutOfRange };
struct CellEntryCheck {
    CellEntryVerdict verdict;
    int64_t value;      // numeric fields
    std::wstring text;  // the text to keep: cut to the field length when it was too long
};
CellEntryCheck CheckCellEntry(const FieldInfo& field, const std::wstring& text, bool hex);

// The messages of the two checks, caption "Ошибка".
extern const wchar_t kCellErrorCaption[];
extern const wchar_t kTextTooLongMessage[];
extern const wchar_t kValueOutOfRangeMessage[];

}  // namespace pk::testapp
