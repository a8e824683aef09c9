// What the device reports about itself, taken out of checked answer frames: its state and
// state flags (0x75), its port settings (0x02), its mode (0x13) and its relays (0x77, 0x78,
// 0x79). Each decoder takes the whole answer frame and reads only the fields before its last
// byte, the checksum, whatever LEN says; it gives nothing when a field the record needs is
// missing. The error byte is not part of any record: the caller decides what an answer with
// a device error means.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace pk {

// The state byte of the state answer.
constexpr uint8_t kStateNormalControl = 1;
constexpr uint8_t kStateResetPressed = 2;     // the RESET button is held
constexpr uint8_t kStateResetShortPress = 3;  // a short RESET press has just ended
constexpr uint8_t kStateResetLongPress = 4;   // a long RESET press has just ended
constexpr uint8_t kStatePowerOffDelay = 5;    // counting down to the delayed power-off

// The bits of the state answer's flags byte; bits 5 to 7 carry nothing.
constexpr uint8_t kFlagAutoOnJumper = 0x01;
constexpr uint8_t kFlagPowerSensor = 0x02;
constexpr uint8_t kFlagSensor2 = 0x04;
constexpr uint8_t kFlagPowerSupply = 0x08;
constexpr uint8_t kFlagComputerOn = 0x10;
// The flags in the order of their bits, for texts that list them all.
inline constexpr std::array<uint8_t, 5> kStateFlags = {kFlagAutoOnJumper, kFlagPowerSensor, kFlagSensor2,
                                                       kFlagPowerSupply, kFlagComputerOn};

// The mode byte of the mode answer: 0 is the main mode, anything else the programming mode.
constexpr uint8_t kDeviceModeMain = 0;

// The relay answers' byte: relays 1 to 4 in bits 0 to 3.
constexpr uint8_t kRelayBits = 0x0F;

// The state answer: state byte at frame offset 6, flags byte at 7.
struct DeviceStateReport {
    uint8_t state = 0;
    uint8_t flags = 0;  // as sent, bits 5 to 7 included

    // True when the named flag (one of the kFlag... bits) is set; any other bit is false.
    bool Flag(uint8_t flag) const;
};

// The port-settings answer: speed code at offset 6, the byte time-out (ms) little-endian at
// 7 to 10.
struct PortSettingsReport {
    uint8_t speedCode = 0;
    std::optional<int32_t> baudRate;  // nothing for a code that names no speed
    uint32_t byteTimeoutMs = 0;
};

// The mode answer: mode at offset 6, the reason for the programming mode at 7. An answer may
// end after the mode; it then has no reason.
struct DeviceModeReport {
    uint8_t mode = 0;
    std::optional<uint8_t> reason;

    bool Programming() const { return mode != kDeviceModeMain; }
};

// The relay answers: the relay byte at offset 6.
struct RelayStateReport {
    uint8_t relays = 0;  // relay 1 in bit 0 to relay 4 in bit 3; the other bits are cleared
};

std::optional<DeviceStateReport> DecodeDeviceStateReport(const uint8_t* answer, size_t length);
std::optional<PortSettingsReport> DecodePortSettingsReport(const uint8_t* answer, size_t length);
// Nothing without the mode; a mode without the reason when the answer ends after the mode.
std::optional<DeviceModeReport> DecodeDeviceModeReport(const uint8_t* answer, size_t length);
std::optional<RelayStateReport> DecodeRelayStateReport(const uint8_t* answer, size_t length);

}  // namespace pk
