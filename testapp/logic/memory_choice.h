// The memory page's memory types and size texts. Portable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pk::testapp {

// Type bytes: ASCII digits.
inline constexpr uint8_t kDataMemory = '0';
inline constexpr uint8_t kProgramMemory = '1';
inline constexpr uint8_t kEepromMemory = '2';

// The type byte of the selected radio button, tested in the order program, data, EEPROM;
// nothing when none is selected (the page then refuses to read: there is no type to send).
std::optional<uint8_t> MemoryTypeToRead(bool program, bool data, bool eeprom);

// "4096 (байт)".
std::wstring MemorySizeText(int32_t size);

}  // namespace pk::testapp
