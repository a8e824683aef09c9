// Device texts (table and field names) are Windows-1251 bytes. The conversion uses its own
// table, so the result never depends on the locale or code pages of the machine it runs on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace pk {

// Converts every byte, zero bytes included. Bytes below 0x80 are ASCII. 0x98, which has no
// character in Windows-1251, becomes U+0098, as the Windows conversion functions return it.
std::u16string Windows1251ToUtf16(const uint8_t* bytes, size_t count);

// The reverse of Windows1251ToUtf16, through the same table: one byte per character, and '?'
// for a character that Windows-1251 does not have.
std::string Utf16ToWindows1251(const std::u16string& text);

// The same, but nothing when a character has no Windows-1251 byte.
std::optional<std::string> Utf16ToWindows1251Exact(const std::u16string& text);

// UTF-8 text (a command line's, a file's) as Windows-1251 bytes: '?' for a character without
// a byte and for each byte of malformed UTF-8.
std::string Utf8ToWindows1251(const std::string& utf8);

// A device name (a table's, a field's, the device's own): the bytes up to the first zero
// byte, or all of them when there is none.
std::u16string Windows1251NameToUtf16(const uint8_t* bytes, size_t count);

}  // namespace pk
