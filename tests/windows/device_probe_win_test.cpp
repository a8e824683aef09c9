// ProbeDeviceOnPort through \\.\COMn against the runner's emulators.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "emulator_set.h"
#include "core/device/device_probe.h"

namespace pk {
namespace {

using test::EmulatorKind;

LineSettings EightNoneOne(uint32_t baud)
{
    LineSettings s;
    s.baudRate = baud;
    s.parity = 0;
    s.stopBits = 0;
    return s;
}

// The read limits of the search dialog.
PortTimeouts SearchTimeouts()
{
    PortTimeouts t;
    t.readIntervalTimeout = 200;
    t.readTotalTimeoutMultiplier = 50;
    t.readTotalTimeoutConstant = 500;
    return t;
}

DeviceIdentity StaleRecord()
{
    DeviceIdentity identity;
    for (size_t i = 0; i < kIdentityBytes; ++i)
        identity.raw[i] = uint8_t(0xA0 + i);
    identity.name = "stale";
    return identity;
}

class DeviceProbeWinTest : public ::testing::Test {
protected:
    test::EmulatorSet emulators;
    ErrorTriple error;

    void SetUp() override
    {
        ASSERT_NE(emulators.Port(EmulatorKind::Named19200), 0u) << "run this program through run-under-wine.sh";
    }
};

TEST_F(DeviceProbeWinTest, SucceedsOnlyAtTheDeviceSpeedAndReturnsItsName)
{
    const struct {
        EmulatorKind kind;
        uint32_t speed;
        std::string name;
    } devices[] = {
        {EmulatorKind::Ok, 9600, "PeltaKestra17 EMU"},
        {EmulatorKind::Named19200, 19200, "\xCA\xE5\xF1\xF2\xF0\xE0 19200"},
    };
    for (const auto& d : devices) {
        for (uint32_t baud : {2400u, 4800u, 9600u, 19200u, 38400u}) {
            SCOPED_TRACE(testing::Message() << "COM" << emulators.Port(d.kind) << " at " << baud);
            DeviceIdentity identity = StaleRecord();
            const bool answered =
                ProbeDeviceOnPort(emulators.Port(d.kind), EightNoneOne(baud), SearchTimeouts(), &identity, error);
            EXPECT_EQ(answered, baud == d.speed);
            EXPECT_EQ(identity.name, answered ? d.name : "stale");
            if (answered) {
                EXPECT_EQ(identity.DeviceTypeMajor(), 17);
                EXPECT_EQ(identity.DeviceTypeMinor(), 1);
            }
        }
    }
    EXPECT_EQ(error.Load(), ErrorSnapshot{});
}

TEST_F(DeviceProbeWinTest, SilentLineFailsAfterTheTimeoutsWithTheRecordUntouched)
{
    const DeviceIdentity before = StaleRecord();
    DeviceIdentity identity = before;
    EXPECT_FALSE(ProbeDeviceOnPort(emulators.Port(EmulatorKind::Silent), EightNoneOne(9600), SearchTimeouts(),
                                   &identity, error));
    EXPECT_EQ(std::vector<uint8_t>(identity.raw, identity.raw + kIdentityBytes),
              std::vector<uint8_t>(before.raw, before.raw + kIdentityBytes));
    EXPECT_EQ(identity.name, "stale");
    EXPECT_EQ(error.Load(), ErrorSnapshot{});
    // The port was given back: the line is free for the next probe.
    EXPECT_TRUE(ProbeDeviceOnPort(emulators.Port(EmulatorKind::Ok), EightNoneOne(9600), SearchTimeouts(), nullptr,
                                  error));
}

TEST_F(DeviceProbeWinTest, PortThatCannotBeOpenedSetsResultAndTypeOnly)
{
    const char* denied = std::getenv("PK_PORT_DENIED");
    ASSERT_NE(denied, nullptr);
    for (unsigned port : {unsigned(std::atoi(denied)), emulators.Port(EmulatorKind::Missing)}) {
        SCOPED_TRACE(port);
        error.Set(0, 1234, 4);
        DeviceIdentity identity = StaleRecord();
        EXPECT_FALSE(ProbeDeviceOnPort(port, EightNoneOne(9600), SearchTimeouts(), &identity, error));
        EXPECT_EQ(error.Load(), (ErrorSnapshot{ResultOpenFailed, 1234, ErrorTypeDriver}));
        EXPECT_EQ(identity.name, "stale");
    }
}

}  // namespace
}  // namespace pk
