// What the device's answers mean, in words: identity, state and flags, mode and its reason,
// relays, device error bytes and driver result codes. Texts are English UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/device/device_identity.h"
#include "core/transport/error_triple.h"

namespace pk::cli {

// Device text (Windows-1251 bytes) as UTF-8; stops at the first zero byte.
std::string Windows1251ToUtf8(const std::string& bytes);
// UTF-8 as Windows-1251; false when a character has no Windows-1251 byte or the UTF-8 is broken.
bool Utf8ToWindows1251(const std::string& utf8, std::string* bytes);

struct IdentityText {
    std::string deviceType;       // "17.1"
    std::string protocolVersion;  // "1.2"
    std::string softwareVersion;  // "3.5"
    std::string softwareDate;     // "2025-12-15"
    uint64_t serialNumber = 0;    // eight bytes, little-endian
    std::string name;             // UTF-8
};
IdentityText DescribeIdentity(const DeviceIdentity& identity);

// The state byte's name; "unknown (N)" for a value without one.
std::string StateName(uint8_t state);

struct FlagBit {
    const char* key;   // JSON key
    const char* text;  // words
    uint8_t mask;
};
const std::vector<FlagBit>& StateFlagBits();

// "on" or "off": a relay, or a state flag in the service's log.
std::string RelayStateText(bool on);

// "main" or "programming" for the mode byte of a mode answer (0 is the main mode).
std::string ModeName(uint8_t mode);
std::string ModeReasonText(uint8_t reason);

std::string DeviceErrorText(uint8_t code);
// The failure in the error triple in words, e.g. "no answer from the device (OS error 0)".
std::string ErrorTripleText(const ErrorSnapshot& error);
// For a request that goes out only once (a button press, a relay pulse) and got no answer:
// that it may still have reached the device, and how to look. Empty for every other command.
std::string UnrepeatedRequestHint(uint8_t command);
// A port-settings request the device did not confirm at the old speed but answered at the new.
std::string ConfirmedAtNewSpeedText(const uint8_t* request, size_t length);

}  // namespace pk::cli
