#include "device_texts.h"

#include <cstdio>
#include <map>

#include "object/windows1251_text.h"

namespace pk::cli {

std::string Utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string Windows1251ToUtf8(const std::string& bytes)
{
    const size_t end = bytes.find('\0');
    const std::string text = end == std::string::npos ? bytes : bytes.substr(0, end);
    return Utf16ToUtf8(Windows1251ToUtf16(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

bool Utf8ToWindows1251(const std::string& utf8, std::string* bytes)
{
    // The inverse of the device's code page, built from the one conversion table we have.
    static const std::map<char16_t, uint8_t> inverse = [] {
        std::map<char16_t, uint8_t> table;
        for (int b = 0; b < 256; ++b) {
            const uint8_t byte = uint8_t(b);
            table.emplace(Windows1251ToUtf16(&byte, 1)[0], byte);
        }
        return table;
    }();
    bytes->clear();
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        char32_t code = 0;
        size_t length = 0;
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F;
            length = 3;
        } else {
            return false;  // four-byte characters lie outside the code page anyway
        }
        if (i + length > utf8.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        const auto found = inverse.find(char16_t(code));
        if (code > 0xFFFF || found == inverse.end())
            return false;
        *bytes += char(found->second);
        i += length;
    }
    return true;
}

IdentityText DescribeIdentity(const DeviceIdentity& identity)
{
    auto pair = [](const uint8_t* b) { return std::to_string(b[0]) + "." + std::to_string(b[1]); };
    IdentityText text;
    text.deviceType = std::to_string(identity.DeviceTypeMajor()) + "." + std::to_string(identity.DeviceTypeMinor());
    text.protocolVersion = pair(identity.ProtocolVersion());
    text.softwareVersion = pair(identity.SoftwareVersion());
    const uint8_t* date = identity.SoftwareDate();  // day, month, two-digit year
    char dateText[16];
    std::snprintf(dateText, sizeof dateText, "%04u-%02u-%02u", 2000u + date[2], unsigned(date[1]), unsigned(date[0]));
    text.softwareDate = dateText;
    for (int i = 7; i >= 0; --i)
        text.serialNumber = (text.serialNumber << 8) | identity.SerialNumber()[i];
    text.name = Windows1251ToUtf8(identity.name);
    return text;
}

std::string StateName(uint8_t state)
{
    switch (state) {
    case 1: return "normal control";
    case 2: return "RESET button held";
    case 3: return "short RESET press";
    case 4: return "long RESET press";
    case 5: return "delay before the delayed power-off";
    default: return "unknown (" + std::to_string(state) + ")";
    }
}

const std::vector<FlagBit>& StateFlagBits()
{
    static const std::vector<FlagBit> bits = {
        {"autoOnJumper", "AutoOn jumper", 0x01},
        {"powerSensor", "power sensor", 0x02},
        {"sensor2", "sensor 2", 0x04},
        {"powerSupply", "power supply", 0x08},
        {"computer", "computer", 0x10},
    };
    return bits;
}

std::string RelayStateText(bool on)
{
    return on ? "on" : "off";
}

std::string ModeName(uint8_t mode)
{
    return mode == 0 ? "main" : "programming";
}

std::string ModeReasonText(uint8_t reason)
{
    switch (reason) {
    case 0: return "reserved";
    case 1: return "ROM checksum error";
    case 2: return "the command to enter programming mode and start a firmware upload";
    case 3: return "pins shorted at power-off";
    default: return "unknown (" + std::to_string(reason) + ")";
    }
}

std::string DeviceErrorText(uint8_t code)
{
    switch (code) {
    case 0: return "no error";
    case 51: return "incorrect parameters in the command";
    case 55: return "unknown command";
    case 93: return "table not defined";
    case 94: return "row not defined";
    case 95: return "field not defined";
    case 122: return "field cannot be edited";
    case 126: return "wrong value in the length field";
    default: return "device error " + std::to_string(code);
    }
}

std::string ErrorTripleText(const ErrorSnapshot& error)
{
    // A failed open leaves the OS code as it was, so a 0 says nothing and is not shown.
    const std::string os =
        error.win32ErrorCode == 0 ? "" : " (OS error " + std::to_string(error.win32ErrorCode) + ")";
    switch (error.errorType) {
    case ErrorTypeNone: return "no error";
    case ErrorTypeDevice:
        return "device error " + std::to_string(error.resultCode) + ": " + DeviceErrorText(uint8_t(error.resultCode));
    case ErrorTypeSystem: return "operating system error" + os;
    default: break;
    }
    switch (error.resultCode) {
    case ResultNoLink: return "no answer from the device" + os;
    case ResultOpenFailed: return "the port cannot be opened" + os;
    case ResultPortClosed: return "the port is not open";
    case ResultWriteIncomplete: return "the request was not written completely" + os;
    case ResultReadIncomplete: return "the answer arrived incompletely" + os;
    case ResultThreadFailed: return "the worker thread cannot be started";
    case ResultAlreadyOpen: return "the port is already open";
    default: return "driver error " + std::to_string(error.resultCode) + os;
    }
}

}  // namespace pk::cli
