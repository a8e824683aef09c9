#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "pty_fixture.h"
#include "core/transport/serial_device.h"

namespace pk {
namespace {

using Bytes = std::vector<uint8_t>;

// Records the transfer notifications of the port.
class RecordingPort : public CSerialDevice {
public:
    struct Notification {
        bool write;
        uint32_t requested;
        uint32_t transferred;
    };
    std::vector<Notification> notifications;

    void OnWritten(const uint8_t*, uint32_t requested, uint32_t written) override
    {
        notifications.push_back({true, requested, written});
    }
    void OnRead(const uint8_t*, uint32_t requested, uint32_t read) override
    {
        notifications.push_back({false, requested, read});
    }
};

class SerialDeviceTest : public ::testing::Test {
protected:
    static constexpr unsigned kPort = 4;
    test::PortFolder folder;
    test::PtyDevice device{folder, kPort};
    RecordingPort port;

    void SetUp() override
    {
        port.timeouts = {50, 0, 300, 0, 500};
        port.lineSettings.parity = 0;
    }
};

TEST_F(SerialDeviceTest, OpenMissingPortThenAlreadyOpenKeepsThePortUsable)
{
    EXPECT_EQ(port.Open(kPort + 1), 1u);
    EXPECT_EQ(port.error.Load(), (ErrorSnapshot{ResultOpenFailed, 0, ErrorTypeDriver}));
    EXPECT_FALSE(port.IsOpen());

    ASSERT_EQ(port.Open(kPort), 0u);
    EXPECT_EQ(port.Open(kPort), 1u);
    EXPECT_EQ(port.error.Load(), (ErrorSnapshot{ResultAlreadyOpen, 0, ErrorTypeDriver}));

    const Bytes frame{0x02, 0x00, 0x00, 0x01, 0x01, 0x00};
    ASSERT_EQ(port.Write(frame.data(), 6), 0u);
    EXPECT_EQ(device.Receive(6), frame);
}

TEST_F(SerialDeviceTest, PortHeldByAnotherHandleCannotBeOpened)
{
    CSerialDevice holder;
    ASSERT_EQ(holder.Open(kPort), 0u);
    EXPECT_EQ(port.Open(kPort), 1u);
    EXPECT_EQ(port.error.Load(), (ErrorSnapshot{ResultOpenFailed, 0, ErrorTypeDriver}));
}

TEST_F(SerialDeviceTest, EveryOperationOnAClosedPortFailsWithoutTouchingTheOs)
{
    uint8_t buffer[4] = {};
    const std::pair<const char*, std::function<uint32_t()>> operations[] = {
        {"Write", [&] { return port.Write(buffer, 4); }},
        {"Read", [&] { return port.Read(buffer, 4); }},
        {"Purge", [&] { return port.Purge(); }},
        {"ApplyLineSettings", [&] { return port.ApplyLineSettings(); }},
        {"ApplyTimeouts", [&] { return port.ApplyTimeouts(); }},
    };
    for (const auto& [name, operation] : operations) {
        port.error.Set(7, 7, 2);
        EXPECT_EQ(operation(), 1u) << name;
        EXPECT_EQ(port.error.Load(), (ErrorSnapshot{ResultPortClosed, 0, ErrorTypeDriver})) << name;
    }
    EXPECT_TRUE(port.notifications.empty());
    EXPECT_TRUE(device.Receive(1, std::chrono::milliseconds(50)).empty());
}

TEST_F(SerialDeviceTest, ShortReadIsDriverError11AndAFollowingWriteClearsIt)
{
    ASSERT_EQ(port.Open(kPort), 0u);
    device.Send({0xAA, 0xBB});
    uint8_t buffer[4] = {};
    EXPECT_EQ(port.Read(buffer, 4), 1u);
    EXPECT_EQ(port.error.Load(), (ErrorSnapshot{ResultReadIncomplete, 0, ErrorTypeDriver}));
    ASSERT_EQ(port.notifications.size(), 1u);
    EXPECT_FALSE(port.notifications[0].write);
    EXPECT_EQ(port.notifications[0].requested, 4u);
    EXPECT_EQ(port.notifications[0].transferred, 2u);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(buffer[1], 0xBB);

    EXPECT_EQ(port.Write(buffer, 2), 0u);
    EXPECT_EQ(port.error.Load(), (ErrorSnapshot{0, 0, 0}));
}

TEST_F(SerialDeviceTest, IntervalTimeoutEndsAReadOnlyAfterTheFirstByte)
{
    // No total limit: a silent start does not end the read, a gap after a byte does.
    port.timeouts = {40, 0, 0, 0, 500};
    ASSERT_EQ(port.Open(kPort), 0u);
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        device.Send({0x01});
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        device.Send({0x02});
    });
    uint8_t buffer[2] = {};
    EXPECT_EQ(port.Read(buffer, 2), 1u);
    sender.join();
    EXPECT_EQ(port.notifications.back().transferred, 1u);
    EXPECT_EQ(buffer[0], 0x01);
}

TEST_F(SerialDeviceTest, ZeroIntervalLetsSlowBytesThroughWithinTheTotal)
{
    port.timeouts = {0, 0, 5000, 0, 500};
    ASSERT_EQ(port.Open(kPort), 0u);
    std::thread sender([&] {
        device.Send({0x01});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        device.Send({0x02, 0x03});
    });
    uint8_t buffer[3] = {};
    EXPECT_EQ(port.Read(buffer, 3), 0u);
    sender.join();
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0x01, 0x02, 0x03}));
}

TEST_F(SerialDeviceTest, ApplyLineSettingsKeepsFlowControl)
{
    ASSERT_EQ(port.Open(kPort), 0u);
    termios tio = device.SlaveSettings();
    tio.c_cflag |= CRTSCTS;
    tio.c_iflag |= IXON | IXOFF;
    device.SetSlaveSettings(tio);

    port.lineSettings = {19200, 8, 0, 2};
    ASSERT_EQ(port.ApplyLineSettings(), 0u);

    // A pseudo-terminal keeps speed, stop bits and flow control (it forces 8 bits, no
    // parity); the full mapping is checked on a plain record below.
    const termios after = device.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&after), B19200);
    EXPECT_TRUE(after.c_cflag & CSTOPB);
    EXPECT_TRUE(after.c_cflag & CRTSCTS);
    EXPECT_TRUE(after.c_iflag & IXON);
    EXPECT_TRUE(after.c_iflag & IXOFF);
}

TEST(TermiosLineSettings, EveryCodeMapsAndNothingElseChanges)
{
    struct Case {
        LineSettings settings;
        speed_t speed;
        tcflag_t size, parityBits;
        bool twoStopBits;
    };
    const Case cases[] = {
        {{2400, 8, 0, 0}, B2400, CS8, 0, false},
        {{4800, 7, 1, 2}, B4800, CS7, PARENB | PARODD, true},
        {{9600, 6, 2, 1}, B9600, CS6, PARENB, true},
        {{57600, 5, 3, 0}, B57600, CS5, PARENB | PARODD | CMSPAR, false},
        {{115200, 8, 4, 0}, B115200, CS8, PARENB | CMSPAR, false},
    };
    for (const Case& c : cases) {
        termios tio{};
        tio.c_cflag = CRTSCTS | CLOCAL | CREAD | CSTOPB | PARENB | PARODD | CMSPAR | CS5;
        tio.c_iflag = IXON | IXOFF;
        ASSERT_TRUE(serial_port::ApplyLineSettingsToTermios(c.settings, &tio)) << c.settings.baudRate;
        EXPECT_EQ(cfgetospeed(&tio), c.speed);
        EXPECT_EQ(cfgetispeed(&tio), c.speed);
        EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
        EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CMSPAR), c.parityBits);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStopBits);
        EXPECT_EQ(tio.c_cflag & (CRTSCTS | CLOCAL | CREAD), CRTSCTS | CLOCAL | CREAD);
        EXPECT_EQ(tio.c_iflag, static_cast<tcflag_t>(IXON | IXOFF));
    }
    termios tio{};
    EXPECT_FALSE(serial_port::ApplyLineSettingsToTermios({12345, 8, 0, 0}, &tio));
    EXPECT_FALSE(serial_port::ApplyLineSettingsToTermios({9600, 9, 0, 0}, &tio));
    EXPECT_FALSE(serial_port::ApplyLineSettingsToTermios({9600, 8, 5, 0}, &tio));
}

TEST_F(SerialDeviceTest, RefusedSpeedMakesOpenFailButLeavesThePortOpen)
{
    port.lineSettings.baudRate = 12345;
    EXPECT_EQ(port.Open(kPort), ErrorTypeSystem);
    EXPECT_EQ(port.error.Load().resultCode, 0u);
    EXPECT_NE(port.error.Load().win32ErrorCode, 0u);
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(SerialDeviceTest, PurgeDropsUnreadInput)
{
    ASSERT_EQ(port.Open(kPort), 0u);
    device.Send({0x10, 0x11, 0x12});
    ASSERT_TRUE(device.WaitForPortInput());
    ASSERT_EQ(port.Purge(), 0u);
    device.Send({0x20});
    uint8_t buffer[1] = {};
    ASSERT_EQ(port.Read(buffer, 1), 0u);
    EXPECT_EQ(buffer[0], 0x20);
}

TEST(SerialPortPath, NumberIsDecimalWithoutLeadingZeros)
{
    serial_port::SetPortDirectory("/dev/pk");
    EXPECT_EQ(serial_port::PortPath(12), "/dev/pk/COM12");
    EXPECT_EQ(serial_port::PortPath(3), "/dev/pk/COM3");
    serial_port::SetPortDirectory("");
}

}  // namespace
}  // namespace pk
