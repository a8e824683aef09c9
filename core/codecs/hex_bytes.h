// Bytes as hexadecimal text, the way the driver's logs, the test program and the tools show
// them: two upper-case digits a byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pk {

// "0A".
std::string HexByte(uint8_t byte);
// "02 0A FF" with the default separator; "020AFF" with none.
std::string HexBytes(const uint8_t* bytes, size_t count, const char* separator = " ");
inline std::string HexBytes(const std::vector<uint8_t>& bytes, const char* separator = " ")
{
    return HexBytes(bytes.data(), bytes.size(), separator);
}

// The value of a hexadecimal digit in either case, or -1.
int HexDigitValue(int character);

}  // namespace pk
