/*
 * Turns values from the device and the driver into words. The code lookups map a number to a fixed
 * phrase, and several fall back to a phrase holding the number, so that an unlisted code can still
 * be told from another. ErrorTripleText builds on DeviceErrorText for the device's own errors, and
 * DescribeIdentity on Windows1251ToUtf8 for the name. Results depend on the arguments alone.
 */
#include "device_texts.h"

#include <cstdio>
#include <map>

#include "core/codecs/utf8_text.h"
#include "core/codecs/windows1251_text.h"
#include "core/device/answer_decoder.h"
#include "core/device/command_codes.h"
#include "core/device/device_reports.h"

namespace pk::cli {

std::string Windows1251ToUtf8(const std::string& bytes)
{
    return Utf16ToUtf8(Windows1251NameToUtf16(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

bool Utf8ToWindows1251(const std::string& utf8, std::string* bytes)
{
    // Cleared first, so a false return leaves an empty string rather than an earlier value.
    bytes->clear();
    bool malformed = false;
    const std::u16string text = Utf8ToUtf16(utf8, &malformed);
    if (malformed)
        return false;
    const std::optional<std::string> converted = Utf16ToWindows1251Exact(text);
    if (!converted)
        return false;
    *bytes = *converted;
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
    // The bytes 15, 12, 25 give "2025-12-15". Even three bytes of 255 give "2255-255-255", 12
    // characters, which fits the buffer with its final zero.
    std::snprintf(dateText, sizeof dateText, "%04u-%02u-%02u", 2000u + date[2], unsigned(date[1]), unsigned(date[0]));
    text.softwareDate = dateText;
    // Starts at the highest byte, since each step moves what is there up by eight bits: bytes 1, 2
    // and six zeros give 2 * 256 + 1 = 513.
    for (int i = 7; i >= 0; --i)
        text.serialNumber = (text.serialNumber << 8) | identity.SerialNumber()[i];
    text.name = Windows1251ToUtf8(identity.name);
    return text;
}

std::string StateName(uint8_t state)
{
    switch (state) {
    case kStateNormalControl: return "normal control";
    case kStateResetPressed: return "RESET button held";
    case kStateResetShortPress: return "short RESET press";
    case kStateResetLongPress: return "long RESET press";
    case kStatePowerOffDelay: return "delay before the delayed power-off";
    default: return "unknown (" + std::to_string(state) + ")";
    }
}

const std::vector<FlagBit>& StateFlagBits()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<FlagBit> bits = {
        {"autoOnJumper", "AutoOn jumper", kFlagAutoOnJumper},
        {"powerSensor", "power sensor", kFlagPowerSensor},
        {"sensor2", "sensor 2", kFlagSensor2},
        {"powerSupply", "power supply", kFlagPowerSupply},
        {"computer", "computer", kFlagComputerOn},
    };
    return bits;
}

std::string RelayStateText(bool on)
{
    return on ? "on" : "off";
}

std::string ModeName(uint8_t mode)
{
    // Any value other than the main mode's counts as programming; there is no "unknown" text as in
    // StateName.
    return mode == kDeviceModeMain ? "main" : "programming";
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
    // The error type decides what resultCode means: an error byte of the device, or a driver code.
    // This switch returns for the types that need no driver code; the others leave it and reach
    // the second switch.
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

// The text begins with "; " so that it can follow an error message, and the empty result can be
// appended without a check.
std::string UnrepeatedRequestHint(uint8_t command)
{
    if (RequestMayBeRepeated(command))
        return std::string();
    // A button press is looked up in the state and every other unrepeated command in the relays,
    // so a new command of a third kind needs its own choice here. Both names must stay real pk17
    // commands.
    const char* look = command == kCmdButtonsControl ? "'pk17 state'" : "'pk17 relays'";
    return std::string("; it was sent once and may have reached the device before its answer was lost: ") + look +
           " shows what the device did";
}

std::string ConfirmedAtNewSpeedText(const uint8_t* request, size_t length)
{
    const auto wanted = RequestedPortSettings(request, length);
    // When RequestedPortSettings gives nothing, the speed is shown as 0.
    return "no confirmation came at the old speed, but the device answered at " +
           std::to_string(wanted ? wanted->baudRate : 0) + " bit/s: the new settings are in use";
}

}  // namespace pk::cli
