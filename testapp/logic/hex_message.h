// Hexadecimal message text of the messages page: parsing into bytes, the
// normalised text, and the key filter of the message field. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pk::testapp {

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1 for any other character.
int HexDigit(wchar_t c);

// The message buffer of the messages page.
inline constexpr size_t kMessageBufferSize = 1024;

// Fills `buffer` (room for `capacity` bytes) from `text` and replaces `text` by the bytes
// written as "%.2X " each; returns the byte count. Bytes beyond `capacity` are dropped: the
// text then shows only the bytes kept, which are the bytes sent (the decision for texts of
// more than 1024 bytes; the driver refuses a message of more than 255 bytes anyway).
size_t ParseHexMessage(std::wstring& text, uint8_t* buffer, size_t capacity);

// The message field's filter: the digits, a to f, A to F, the space and the backspace pass;
// every other character the keyboard delivers is dropped.
bool IsMessageKeyAllowed(wchar_t character);

}  // namespace pk::testapp
