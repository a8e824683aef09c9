// The device-type answer: command 0x01, error byte, 17 identification bytes, then the name
// (Windows-1251 text, LEN - 19 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pk {

constexpr size_t kIdentityBytes = 17;
constexpr size_t kIdentityNameOffset = 23;

struct DeviceIdentity {
    // Raw, in this order: device type (2), protocol version (2), software version (2),
    // software date (3), serial number (8).
    uint8_t raw[kIdentityBytes] = {};
    std::string name;  // Windows-1251 bytes, as the device sent them

    uint8_t DeviceTypeMajor() const { return raw[0]; }
    uint8_t DeviceTypeMinor() const { return raw[1]; }
    const uint8_t* ProtocolVersion() const { return raw + 2; }
    const uint8_t* SoftwareVersion() const { return raw + 4; }
    const uint8_t* SoftwareDate() const { return raw + 6; }
    const uint8_t* SerialNumber() const { return raw + 9; }
};

// Takes the identity out of a checked answer frame. Never reads past `length`: an answer
// too short for the 17 bytes leaves the missing ones 0 and the name empty, and the name
// never extends beyond the frame's message, whatever LEN says.
DeviceIdentity DecodeDeviceIdentity(const uint8_t* answer, size_t length);

}  // namespace pk
