// The serial port over the Win32 back end, against emulators linked as COM ports.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include <functional>
#include <vector>

#include "emulator_set.h"
#include "core/protocol/frame.h"
#include "core/transport/serial_device.h"

namespace pk {
namespace {

using Bytes = std::vector<uint8_t>;

// CreateFileW takes a wide path, so this is the wide twin of serial_port::PortPath: 12 becomes
// \\.\COM12 once the escapes are read.
std::wstring PortPathW(unsigned number)
{
    return L"\\\\.\\COM" + std::to_wstring(number);
}

// Records what the device reports through its two virtual hooks. The buffer pointers are dropped
// and the counts kept, so entries stay valid after a test's buffer is gone. Reads and writes share
// one list in call order, told apart by `write`.
class RecordingPort : public CSerialDevice {
public:
    struct Notification {
        bool write;
        uint32_t requested, transferred;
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

class SerialDeviceWinTest : public ::testing::Test {
protected:
    test::EmulatorSet emulators;
    RecordingPort port;
    void SetUp() override
    {
        // Port number 0 stands for an emulator that is not there. A fatal failure in SetUp skips
        // the test body, so no test goes on to open COM0.
        ASSERT_NE(emulators.Port(test::EmulatorKind::Ok), 0u) << "run this program through run-under-wine.sh";
        port.lineSettings.parity = 0;
        port.timeouts = {50, 0, 500, 0, 500};
    }
};

TEST(SerialPortPathWin, NumberIsDecimalWithoutLeadingZeros)
{
    EXPECT_EQ(serial_port::PortPath(12), "\\\\.\\COM12");
    EXPECT_EQ(serial_port::PortPath(3), "\\\\.\\COM3");
}

TEST_F(SerialDeviceWinTest, OpenMissingPortThenAlreadyOpenKeepsThePortUsable)
{
    // A failed Open must leave the object closed: if it counted as open, the Open of the good port
    // below would answer ResultAlreadyOpen.
    EXPECT_EQ(port.Open(emulators.Port(test::EmulatorKind::Missing)), 1u);
    EXPECT_EQ(port.error.Load(), (ErrorSnapshot{ResultOpenFailed, 0, ErrorTypeDriver}));

    ASSERT_EQ(port.Open(emulators.Port(test::EmulatorKind::Ok)), 0u);
    // The refused second Open must not disturb the connection made by the first; the write and
    // read below go through it.
    EXPECT_EQ(port.Open(emulators.Port(test::EmulatorKind::Ok)), 1u);
    EXPECT_EQ(port.error.Load(), (ErrorSnapshot{ResultAlreadyOpen, 0, ErrorTypeDriver}));

    // Still usable: a device-type request gets its answer.
    const Bytes request{0x02, 0x00, 0x00, 0x01, 0x01, 0x00};
    ASSERT_EQ(port.Write(request.data(), 6), 0u);
    Bytes header(4);
    ASSERT_EQ(port.Read(header.data(), 4), 0u);
    EXPECT_EQ(header[0], 0x02);
    EXPECT_GE(header[3], 19);
}

TEST_F(SerialDeviceWinTest, EveryOperationOnAClosedPortFailsWithoutNotification)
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
        // Plants a foreign error first. Without it the ResultPortClosed left by the previous
        // operation would pass the check even if this one set nothing.
        port.error.Set(7, 7, 2);
        EXPECT_EQ(operation(), 1u) << name;
        EXPECT_EQ(port.error.Load(), (ErrorSnapshot{ResultPortClosed, 0, ErrorTypeDriver})) << name;
    }
    EXPECT_TRUE(port.notifications.empty());
}

TEST_F(SerialDeviceWinTest, ShortReadIsDriverError11AndAFollowingWriteClearsIt)
{
    // This emulator sends only the first part of its 7-byte reset answer.
    ASSERT_EQ(port.Open(emulators.Port(test::EmulatorKind::Partial)), 0u);
    const Bytes reset{0x02, 0x00, 0x00, 0x01, 0x15, 0x14};
    ASSERT_EQ(port.Write(reset.data(), 6), 0u);
    uint8_t buffer[8] = {};
    // Eight bytes are asked for, one more than the whole answer, so the read must end by its
    // timeouts. The limits on `transferred` below then tell a cut answer (1 to 6 bytes) from
    // silence (0) and from a full one (7).
    EXPECT_EQ(port.Read(buffer, 8), 1u);
    EXPECT_EQ(port.error.Load(), (ErrorSnapshot{ResultReadIncomplete, 0, ErrorTypeDriver}));
    // Entry 0 is the write and entry 1 the read: a read that fails still reports the bytes it did
    // get.
    ASSERT_EQ(port.notifications.size(), 2u);
    EXPECT_FALSE(port.notifications[1].write);
    EXPECT_EQ(port.notifications[1].requested, 8u);
    EXPECT_GT(port.notifications[1].transferred, 0u);
    EXPECT_LT(port.notifications[1].transferred, 7u);
    EXPECT_EQ(buffer[0], 0x02);

    EXPECT_EQ(port.Write(reset.data(), 6), 0u);
    EXPECT_EQ(port.error.Load(), (ErrorSnapshot{0, 0, 0}));
}

TEST_F(SerialDeviceWinTest, SilentLineEndsTheReadAfterItsTimeouts)
{
    ASSERT_EQ(port.Open(emulators.Port(test::EmulatorKind::Silent)), 0u);
    uint8_t buffer[4] = {};
    // Nothing was sent and nothing comes back, yet OnRead must still be called: back() below needs
    // an entry, and its count is 0.
    EXPECT_EQ(port.Read(buffer, 4), 1u);
    EXPECT_EQ(port.error.Load(), (ErrorSnapshot{ResultReadIncomplete, 0, ErrorTypeDriver}));
    EXPECT_EQ(port.notifications.back().transferred, 0u);
}

TEST_F(SerialDeviceWinTest, ApplyLineSettingsKeepsFlowControl)
{
    // Flow control set by someone else on the port must survive the driver's settings.
    HANDLE h = CreateFileW(PortPathW(emulators.Port(test::EmulatorKind::Ok)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Reading the current state first limits the change to the four flow-control fields, since
    // SetCommState writes the whole DCB.
    ASSERT_TRUE(GetCommState(h, &dcb));
    dcb.fOutxCtsFlow = TRUE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fOutX = TRUE;
    dcb.fInX = TRUE;
    ASSERT_TRUE(SetCommState(h, &dcb));
    // The handle was opened with share mode 0, so it has to go before the driver can open the same
    // port.
    CloseHandle(h);

    // Nothing here calls ApplyLineSettings, so Open itself has to apply these values. The final 2
    // comes back as TWOSTOPBITS, which is also 2.
    port.lineSettings = {19200, 8, 0, 2};
    ASSERT_EQ(port.Open(emulators.Port(test::EmulatorKind::Ok)), 0u);
    port.Close();

    h = CreateFileW(PortPathW(emulators.Port(test::EmulatorKind::Ok)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DCB after{};
    after.DCBlength = sizeof after;
    ASSERT_TRUE(GetCommState(h, &after));
    CloseHandle(h);
    EXPECT_EQ(after.BaudRate, 19200u);
    // The pseudo-terminal behind the port forces 8 data bits and no parity.
    EXPECT_EQ(after.StopBits, TWOSTOPBITS);
    EXPECT_TRUE(after.fOutxCtsFlow);
    EXPECT_TRUE(after.fOutX);
    EXPECT_TRUE(after.fInX);
}

}  // namespace
}  // namespace pk
