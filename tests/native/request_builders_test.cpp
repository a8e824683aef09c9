#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/device/request_builders.h"

namespace pk {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(RequestBuilders, MessagesHoldCommandAndLittleEndianDataOrRefuseWhatCannotTravel)
{
    const Bytes value45 = [] {
        Bytes value;
        for (uint8_t i = 0; i < 45; ++i)
            value.push_back(i);
        return value;
    }();
    Bytes value40Message{0x0A, 0x01, 0x05, 0x00, 0x02};
    value40Message.insert(value40Message.end(), value45.begin(), value45.begin() + 40);

    std::array<uint8_t, kFirmwareBlockSize> firmware{};
    for (size_t i = 0; i < firmware.size(); ++i)
        firmware[i] = static_cast<uint8_t>(0xA0 + i);
    Bytes firmwareMessage{0x11, 0x00, 0x02, 0x01};
    firmwareMessage.insert(firmwareMessage.end(), firmware.begin(), firmware.end());

    struct Case {
        const char* name;
        std::optional<Bytes> built;
        std::optional<Bytes> expected;  // nothing: the builder refuses the arguments
    };
    const std::optional<Bytes> refused;
    const Case cases[] = {
        {"port settings 9600/200", SetPortSettingsMessage(9600, 200), Bytes{0x03, 0x02, 0xC8, 0x00, 0x00, 0x00}},
        {"port settings 115200, 32-bit time-out", SetPortSettingsMessage(115200, 0x12345678),
         Bytes{0x03, 0x06, 0x78, 0x56, 0x34, 0x12}},
        {"port settings negative time-out", SetPortSettingsMessage(2400, -1), Bytes{0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"port settings unknown speed", SetPortSettingsMessage(12345, 1), refused},
        {"port settings speed 0", SetPortSettingsMessage(0, 200), refused},
        {"port settings negative speed", SetPortSettingsMessage(-9600, 200), refused},
        {"port settings one above a known speed", SetPortSettingsMessage(9601, 200), refused},
        {"programming mode", SetDeviceModeMessage(16), Bytes{0x10}},
        {"main mode", SetDeviceModeMessage(0), Bytes{0x12}},
        {"any other mode is main mode", SetDeviceModeMessage(17), Bytes{0x12}},
        {"get field value", GetFieldValueMessage(3, 2, 258), Bytes{0x0B, 0x03, 0x02, 0x01, 0x02}},
        {"get field value row 0", GetFieldValueMessage(1, 4, 0), Bytes{0x0B, 0x01, 0x00, 0x00, 0x04}},
        {"get field value row 65535", GetFieldValueMessage(1, 4, 65535), Bytes{0x0B, 0x01, 0xFF, 0xFF, 0x04}},
        {"get field value row 65536", GetFieldValueMessage(1, 4, 65536), refused},
        {"get field value row 0x10005", GetFieldValueMessage(1, 4, 0x10005), refused},
        {"get field value row -1", GetFieldValueMessage(1, 4, -1), refused},
        {"get field value lowest row", GetFieldValueMessage(1, 4, INT32_MIN), refused},
        {"get field value highest row", GetFieldValueMessage(1, 4, INT32_MAX), refused},
        {"set field value sends 40 of 45 bytes", SetFieldValueMessage(1, 2, 5, value45.data(), value45.size()),
         value40Message},
        {"set field value empty", SetFieldValueMessage(7, 8, 0x0102, nullptr, 3), Bytes{0x0A, 0x07, 0x02, 0x01, 0x08}},
        {"set field value short", SetFieldValueMessage(7, 8, 1, value45.data(), 2),
         Bytes{0x0A, 0x07, 0x01, 0x00, 0x08, 0, 1}},
        {"set field value row 0", SetFieldValueMessage(7, 8, 0, value45.data(), 1), Bytes{0x0A, 0x07, 0x00, 0x00, 0x08, 0}},
        {"set field value row 65535", SetFieldValueMessage(7, 8, 65535, value45.data(), 1),
         Bytes{0x0A, 0x07, 0xFF, 0xFF, 0x08, 0}},
        {"set field value row 65536", SetFieldValueMessage(7, 8, 65536, value45.data(), 1), refused},
        {"set field value row -1", SetFieldValueMessage(7, 8, -1, value45.data(), 1), refused},
        {"table struct", GetTableStructMessage(9), Bytes{0x0D, 0x09}},
        {"field struct", GetFieldStructMessage(9, 3), Bytes{0x0E, 0x09, 0x03}},
        {"memory size", GetMemorySizeMessage(2), Bytes{0x17, 0x02}},
        {"memory block", MemoryBlockMessage(2, 0x1234), Bytes{0x18, 0x02, 0x34, 0x12}},
        {"impulse relay 16-bit time", PIImpulseRelayStateMessage(0x0F, 0xABCD), Bytes{0x78, 0x0F, 0xCD, 0xAB}},
        {"impulse relay time 0", PIImpulseRelayStateMessage(0x31, 0), Bytes{0x78, 0x31, 0x00, 0x00}},
        {"impulse relay time 65535", PIImpulseRelayStateMessage(0x31, 65535), Bytes{0x78, 0x31, 0xFF, 0xFF}},
        {"impulse relay time 65536 + 100", PIImpulseRelayStateMessage(0x31, 65536 + 100), refused},
        {"impulse relay time 70000", PIImpulseRelayStateMessage(0x31, 70000), refused},
        {"impulse relay time -1", PIImpulseRelayStateMessage(0x31, -1), refused},
        {"set relay state", PISetRelayStateMessage(0x05), Bytes{0x77, 0x05}},
        {"buttons control", ButtonsControlMessage(0x03), Bytes{0x76, 0x03}},
        {"firmware block", FirmwareBlockMessage(0x0102, firmware), firmwareMessage},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.built, c.expected) << c.name;
    EXPECT_EQ(firmwareMessage.size(), 68u);
}

TEST(RequestBuilders, SpeedCodesBothWays)
{
    const std::pair<int32_t, uint8_t> known[] = {{2400, 0},  {4800, 1},  {9600, 2},  {19200, 3},
                                                 {38400, 4}, {57600, 5}, {115200, 6}};
    for (const auto& [baud, code] : known) {
        EXPECT_EQ(SpeedCode(baud), code) << baud;
        EXPECT_EQ(BaudRateForSpeedCode(code), static_cast<uint32_t>(baud)) << int(code);
    }
    for (int32_t baud : {0, -9600, 300, 1200, 14400, 230400, 12345, 9601, INT32_MAX})
        EXPECT_EQ(SpeedCode(baud), std::nullopt) << baud;
    for (int code : {7, 8, 0x80, 0xFF})
        EXPECT_EQ(BaudRateForSpeedCode(static_cast<uint8_t>(code)), 2400u) << code;
}

}  // namespace
}  // namespace pk
