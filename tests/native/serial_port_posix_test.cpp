// What only the POSIX terminal back end shows. The cases with a test fixture play the device
// from the test through the master side of a pseudo-terminal: bytes at chosen moments, input
// waiting unread, the terminal record itself, none of which a Windows program under Wine
// can reach. The shared behaviour of both back ends is in tests/common/serial_device_test.cpp.
#include <gtest/gtest.h>

#include <thread>

#include "pty_fixture.h"
#include "recording_serial_device.h"

namespace pk {
namespace {

using Bytes = std::vector<uint8_t>;

class SerialDevicePosixTest : public ::testing::Test {
protected:
    static constexpr unsigned kPort = 4;
    test::PortFolder folder_;
    test::PtyDevice device_{folder_, kPort};
    test::RecordingSerialDevice port_;

    void SetUp() override { port_.timeouts = {50, 0, 300, 0, 500}; }
};

// The back end carries out the Win32 read time-outs itself (under Windows the system does):
// these two cases time single bytes, which only a device end held by the test can do.
TEST_F(SerialDevicePosixTest, IntervalTimeoutEndsAReadOnlyAfterTheFirstByte)
{
    // No total limit: a silent start does not end the read, a gap after a byte does.
    port_.timeouts = {40, 0, 0, 0, 500};
    ASSERT_EQ(port_.Open(kPort), 0u);
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        device_.Send({0x01});
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        device_.Send({0x02});
    });
    uint8_t buffer[2] = {};
    EXPECT_EQ(port_.Read(buffer, 2), 1u);
    sender.join();
    EXPECT_EQ(port_.notifications_.back().transferred, 1u);
    EXPECT_EQ(buffer[0], 0x01);
}

TEST_F(SerialDevicePosixTest, ZeroIntervalLetsSlowBytesThroughWithinTheTotal)
{
    port_.timeouts = {0, 0, 5000, 0, 500};
    ASSERT_EQ(port_.Open(kPort), 0u);
    std::thread sender([&] {
        device_.Send({0x01});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        device_.Send({0x02, 0x03});
    });
    uint8_t buffer[3] = {};
    EXPECT_EQ(port_.Read(buffer, 3), 0u);
    sender.join();
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0x01, 0x02, 0x03}));
}

// Flow control changed by another program while the port is open: Windows gives no second
// handle to an open port, so only here can it be changed under the driver. Unlike at Open
// (see foreign_line_posix.cpp), XON/XOFF output control survives as well.
TEST_F(SerialDevicePosixTest, ApplyLineSettingsKeepsFlowControl)
{
    ASSERT_EQ(port_.Open(kPort), 0u);
    termios tio = device_.SlaveSettings();
    tio.c_cflag |= CRTSCTS;
    tio.c_iflag |= IXON | IXOFF;
    device_.SetSlaveSettings(tio);

    port_.lineSettings_ = {19200, 8, 0, 2};
    ASSERT_EQ(port_.ApplyLineSettings(), 0u);

    // A pseudo-terminal keeps speed, stop bits and flow control (it forces 8 bits, no
    // parity); the full mapping is checked on a plain record below.
    const termios after = device_.SlaveSettings();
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

// A terminal knows a fixed list of speeds; whether a Windows port refuses one is up to its
// driver (many take any speed), so only here is a refusal certain.
TEST_F(SerialDevicePosixTest, RefusedSpeedMakesOpenFailButLeavesThePortOpen)
{
    port_.lineSettings_.baudRate = 12345;
    EXPECT_EQ(port_.Open(kPort), ErrorTypeSystem);
    EXPECT_EQ(port_.error_.Load().resultCode, 0u);
    EXPECT_NE(port_.error_.Load().win32ErrorCode, 0u);
    EXPECT_TRUE(port_.IsOpen());
}

// Needs to know that input arrived without reading it, which only the device end tells.
TEST_F(SerialDevicePosixTest, PurgeDropsUnreadInput)
{
    ASSERT_EQ(port_.Open(kPort), 0u);
    device_.Send({0x10, 0x11, 0x12});
    ASSERT_TRUE(device_.WaitForPortInput());
    ASSERT_EQ(port_.Purge(), 0u);
    device_.Send({0x20});
    uint8_t buffer[1] = {};
    ASSERT_EQ(port_.Read(buffer, 1), 0u);
    EXPECT_EQ(buffer[0], 0x20);
}

// Each back end names its ports its own way: here COMn in the folder that is set.
TEST(SerialPortPath, NumberIsDecimalWithoutLeadingZeros)
{
    serial_port::SetPortDirectory("/dev/pk");
    EXPECT_EQ(serial_port::PortPath(12), "/dev/pk/COM12");
    EXPECT_EQ(serial_port::PortPath(3), "/dev/pk/COM3");
    serial_port::SetPortDirectory("");
}

}  // namespace
}  // namespace pk
