#include "core/codecs/hex_bytes.h"

namespace pk {

namespace {
constexpr char kDigits[] = "0123456789ABCDEF";
}

std::string HexByte(uint8_t byte)
{
    return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

std::string HexBytes(const uint8_t* bytes, size_t count, const char* separator)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i != 0 && separator != nullptr)
            out += separator;
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    return out;
}

int HexDigitValue(int character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

}  // namespace pk
