// Answers "device type" (0x01): the fixed identity block followed by the device name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "device/unit.h"

namespace pk::emu {

constexpr uint8_t kCommandDeviceType = 0x01;

// The identity this emulator reports; tests and benchmarks compare against these.
constexpr std::array<uint8_t, 2> kDeviceType = {17, 1};         // major, minor
constexpr std::array<uint8_t, 2> kProtocolVersion = {1, 2};
constexpr std::array<uint8_t, 2> kSoftwareVersion = {3, 5};
constexpr std::array<uint8_t, 3> kSoftwareDate = {15, 12, 25};  // day, month, year - 2000
constexpr uint64_t kSerialNumber = 17000042;                    // sent as 8 bytes, little-endian
constexpr size_t kIdentitySize = 17;

constexpr const char* kDefaultDeviceName = "PeltaKestra17 EMU";
// What is left of an answer for the name once the error byte and the identity block are in.
constexpr size_t kMaxDeviceNameSize = 253 - kIdentitySize;

class IdentityUnit : public Unit {
public:
    // Names longer than kMaxDeviceNameSize bytes in Windows-1251 are cut to fit one answer.
    explicit IdentityUnit(const std::string& utf8Name);

    std::vector<uint8_t> Commands() const override;
    Reply Handle(uint8_t command, const std::vector<uint8_t>& data) override;

private:
    std::vector<uint8_t> answerData_;
};

}  // namespace pk::emu
