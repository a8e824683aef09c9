// What of ProbeDeviceOnPort only the POSIX back end shows. The shared behaviour of both back
// ends is in tests/common/device_probe_test.cpp.
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "emulator_set.h"
#include "probe_records.h"
#include "pty_fixture.h"
#include "core/device/device_probe.h"
#include "core/protocol/frame.h"

namespace pk {
namespace {

using Bytes = std::vector<uint8_t>;
using test::EightNoneOne;
using test::ExpectSameRecord;
using test::QuickTimeouts;
using test::RawOf;
using test::StaleRecord;

const Bytes kDeviceTypeRequest{0x02, 0x00, 0x00, 0x01, 0x01, 0x00};

// Wine lets a second handle open a serial port (its refusing port is a folder, which never
// lets go), so a port that is held and then let go is seen only here.
TEST(ProbeHeldPort, FailsWhileHeldAndAnswersOnceLetGo)
{
    test::EmulatorSet emulators;
    const unsigned port = emulators.Port(test::EmulatorKind::Ok);
    ASSERT_NE(port, 0u);
    uint32_t osError = 0;
    serial_port::Port* holder = serial_port::Open(port, &osError);
    ASSERT_NE(holder, nullptr);

    ErrorTriple error;
    DeviceIdentity identity = StaleRecord();
    EXPECT_FALSE(ProbeDeviceOnPort(port, EightNoneOne(9600), QuickTimeouts(), &identity, error));
    EXPECT_EQ(error.Load(), (ErrorSnapshot{ResultOpenFailed, 0, ErrorTypeDriver}));
    ExpectSameRecord(identity, StaleRecord());

    serial_port::Close(holder);
    EXPECT_TRUE(ProbeDeviceOnPort(port, EightNoneOne(9600), QuickTimeouts(), nullptr, error));
}

// Frames a message (command, error byte, data) as an answer with a valid checksum.
Bytes Answer(const Bytes& message, uint8_t sequence = 0)
{
    Bytes frame{0x02, sequence, 0x00, uint8_t(message.size())};
    frame.insert(frame.end(), message.begin(), message.end());
    frame.push_back(0);
    frame.back() = FrameChecksum(frame.data(), frame.size());
    return frame;
}

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The cases below play the device from the test through the master side of a
// pseudo-terminal, which a Windows program under Wine cannot hold: answers written by hand,
// and the terminal record the probe applied.
class ProbeAnswerTest : public ::testing::Test {
protected:
    static constexpr unsigned kPort = 6;
    test::PortFolder folder_;
    test::PtyDevice device_{folder_, kPort};
    ErrorTriple error_;

    // Probes at 19200 8N1 while this thread plays the device: it takes the request and
    // writes `answer`.
    bool ProbeWithAnswer(const Bytes& answer, DeviceIdentity* identity)
    {
        PortTimeouts timeouts = QuickTimeouts();
        timeouts.readTotalTimeoutConstant = 1000;
        auto probe = std::async(std::launch::async, [&] {
            return ProbeDeviceOnPort(kPort, EightNoneOne(19200), timeouts, identity, error_);
        });
        EXPECT_EQ(device_.Receive(kDeviceTypeRequest.size()), kDeviceTypeRequest);
        device_.Send(answer);
        return probe.get();
    }
};

TEST_F(ProbeAnswerTest, AppliesEightNoneOneAtTheGivenSpeed)
{
    DeviceIdentity identity;
    ASSERT_TRUE(ProbeWithAnswer(Answer({0x01, 0x00}), &identity));
    const termios tio = device_.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&tio), B19200);
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), tcflag_t(0));
}

TEST_F(ProbeAnswerTest, AnyDeviceTypeAnswerWithAValidChecksumCountsAndIsNeverReadPastItsEnd)
{
    const Bytes fullBlock{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    const struct {
        const char* what;
        Bytes answer;
        Bytes raw;
        std::string name;
    } cases[] = {
        {"device error byte, nothing else", Answer({0x01, 0x37}), Bytes(17, 0), ""},
        {"another sequence byte, from a device that does not echo it", Answer({0x01, 0x00}, 0x5A), Bytes(17, 0), ""},
        {"the line's echo of the request first", Concat(Bytes(kDeviceTypeRequest.begin(), kDeviceTypeRequest.end()),
                                                         Answer(Concat({0x01, 0x00}, fullBlock))),
         fullBlock, ""},
        {"LEN 0", Answer({}), Bytes(17, 0), ""},
        {"LEN 5: three identity bytes", Answer({0x01, 0x00, 0x11, 0x22, 0x33}),
         Concat({0x11, 0x22, 0x33}, Bytes(14, 0)), ""},
        {"LEN 18: one identity byte short", Answer(Concat({0x01, 0x00}, Bytes(fullBlock.begin(), fullBlock.end() - 1))),
         Concat(Bytes(fullBlock.begin(), fullBlock.end() - 1), {0}), ""},
        {"LEN 19: no name", Answer(Concat({0x01, 0x00}, fullBlock)), fullBlock, ""},
        {"LEN 24: five characters", Answer(Concat(Concat({0x01, 0x00}, fullBlock), {'A', 'B', 'C', 'D', 'E'})),
         fullBlock, "ABCDE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceIdentity identity = StaleRecord();
        ASSERT_TRUE(ProbeWithAnswer(c.answer, &identity));
        EXPECT_EQ(RawOf(identity), c.raw);
        EXPECT_EQ(identity.name, c.name);
    }
    EXPECT_EQ(error_.Load(), ErrorSnapshot{});
}

TEST_F(ProbeAnswerTest, BrokenAnswersFailAndLeaveTheRecord)
{
    Bytes wrongChecksum = Answer({0x01, 0x00, 0x11});
    wrongChecksum.back() ^= 0xFF;
    Bytes cutBody = Answer({0x01, 0x00, 0x11, 0x22, 0x33});
    cutBody.resize(cutBody.size() - 2);
    const struct {
        const char* what;
        Bytes answer;
    } cases[] = {
        {"wrong checksum", wrongChecksum},
        {"header only", Bytes{0x02, 0x00, 0x00, 0x13}},
        {"body cut short", cutBody},
        {"two bytes", Bytes{0x02, 0x00}},
        {"the answer to another command", Answer({0x15, 0x00}, 0x5A)},
        {"only the line's echo of the request", Bytes(kDeviceTypeRequest.begin(), kDeviceTypeRequest.end())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceIdentity identity = StaleRecord();
        EXPECT_FALSE(ProbeWithAnswer(c.answer, &identity));
        ExpectSameRecord(identity, StaleRecord());
    }
}

}  // namespace
}  // namespace pk
