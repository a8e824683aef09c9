// CSerialDevice against emulators behind port numbers: pseudo-terminals natively, COM ports
// under Wine. What only one back end can show is in that back end's own folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "emulator_set.h"
#include "foreign_line.h"
#include "recording_serial_device.h"
#include "core/device/command_codes.h"
#include "core/protocol/frame.h"

namespace pk {
namespace {

using Bytes = std::vector<uint8_t>;
using test::EmulatorKind;

// Not the 0 that a frame is built with: an answer that echoes it shows that the request
// reached the device as it was written.
constexpr uint8_t kSequence = 0x5A;

Bytes Request(uint8_t command)
{
    Bytes frame;
    BuildRequestFrame(&command, 1, frame);
    PrepareFrameForAttempt(frame.data(), frame.size(), kSequence);
    return frame;
}

class SerialDeviceTest : public ::testing::Test {
protected:
    test::EmulatorSet emulators_;
    test::RecordingSerialDevice port_;

    void SetUp() override { port_.timeouts = {50, 0, 500, 0, 500}; }

    unsigned PortOf(EmulatorKind kind)
    {
        const unsigned number = emulators_.Port(kind);
        EXPECT_NE(number, 0u) << "under Wine, run this program through run-under-wine.sh";
        return number;
    }
};

TEST_F(SerialDeviceTest, OpenMissingPortThenAlreadyOpenKeepsThePortUsable)
{
    EXPECT_EQ(port_.Open(PortOf(EmulatorKind::Missing)), 1u);
    EXPECT_EQ(port_.error_.Load(), (ErrorSnapshot{ResultOpenFailed, 0, ErrorTypeDriver}));
    EXPECT_FALSE(port_.IsOpen());

    const unsigned ok = PortOf(EmulatorKind::Ok);
    ASSERT_EQ(port_.Open(ok), 0u);
    EXPECT_EQ(port_.Open(ok), 1u);
    EXPECT_EQ(port_.error_.Load(), (ErrorSnapshot{ResultAlreadyOpen, 0, ErrorTypeDriver}));

    // Still usable: the device takes the request whole (its checksum holds) and answers.
    const Bytes request = Request(kCmdGetDeviceType);
    ASSERT_EQ(port_.Write(request.data(), uint32_t(request.size())), 0u);
    Bytes answer(kFrameHeaderSize);
    ASSERT_EQ(port_.Read(answer.data(), kFrameHeaderSize), 0u);
    EXPECT_EQ(answer[0], kFrameStart);
    EXPECT_EQ(answer[kFrameOffsetSequence], kSequence);
    ASSERT_GE(answer[kFrameOffsetLength], 19);  // command, error byte, 17 identity bytes
    answer.resize(answer[kFrameOffsetLength] + kFrameOverhead);
    ASSERT_EQ(port_.Read(answer.data() + kFrameHeaderSize, uint32_t(answer.size() - kFrameHeaderSize)), 0u);
    EXPECT_EQ(answer[kFrameOffsetCommand], kCmdGetDeviceType);
    EXPECT_TRUE(AnswerChecksumMatches(answer.data(), answer.size()));
}

TEST_F(SerialDeviceTest, PortInUseFailsToOpenAsAMissingOneDoes)
{
    for (EmulatorKind kind : {EmulatorKind::Denied, EmulatorKind::Missing}) {
        SCOPED_TRACE(static_cast<int>(kind));
        port_.error_.Set(7, 7, 2);
        EXPECT_EQ(port_.Open(PortOf(kind)), 1u);
        // The OS code of a failed open is not recorded.
        EXPECT_EQ(port_.error_.Load(), (ErrorSnapshot{ResultOpenFailed, 0, ErrorTypeDriver}));
        EXPECT_FALSE(port_.IsOpen());
    }
}

TEST_F(SerialDeviceTest, EveryOperationOnAClosedPortFailsWithoutTouchingTheOs)
{
    // The port the object would preselect leads to a device that answers whatever reaches it.
    const unsigned ok = PortOf(EmulatorKind::Ok);
    port_.portNumber = ok;
    const Bytes request = Request(kCmdGetDeviceType);
    uint8_t buffer[4] = {};
    const std::pair<const char*, std::function<uint32_t()>> operations[] = {
        {"Write", [&] { return port_.Write(request.data(), uint32_t(request.size())); }},
        {"Read", [&] { return port_.Read(buffer, 4); }},
        {"Purge", [&] { return port_.Purge(); }},
        {"ApplyLineSettings", [&] { return port_.ApplyLineSettings(); }},
        {"ApplyTimeouts", [&] { return port_.ApplyTimeouts(); }},
    };
    for (const auto& [name, operation] : operations) {
        port_.error_.Set(7, 7, 2);
        EXPECT_EQ(operation(), 1u) << name;
        EXPECT_EQ(port_.error_.Load(), (ErrorSnapshot{ResultPortClosed, 0, ErrorTypeDriver})) << name;
    }
    EXPECT_TRUE(port_.notifications_.empty());

    // Nothing reached the line: no answer waits for the port once it is open.
    ASSERT_EQ(port_.Open(ok), 0u);
    EXPECT_EQ(port_.Read(buffer, 1), 1u);
    ASSERT_EQ(port_.notifications_.size(), 1u);
    EXPECT_EQ(port_.notifications_[0].transferred, 0u);
}

TEST_F(SerialDeviceTest, ShortReadIsDriverError11AndAFollowingWriteClearsIt)
{
    // This device sends only the first part of its 7-byte reset answer.
    ASSERT_EQ(port_.Open(PortOf(EmulatorKind::Partial)), 0u);
    const Bytes reset = Request(kCmdReset);
    ASSERT_EQ(port_.Write(reset.data(), uint32_t(reset.size())), 0u);
    uint8_t buffer[8] = {};
    EXPECT_EQ(port_.Read(buffer, 8), 1u);
    EXPECT_EQ(port_.error_.Load(), (ErrorSnapshot{ResultReadIncomplete, 0, ErrorTypeDriver}));
    ASSERT_EQ(port_.notifications_.size(), 2u);
    EXPECT_TRUE(port_.notifications_[0].write);
    EXPECT_EQ(port_.notifications_[0].transferred, reset.size());
    EXPECT_FALSE(port_.notifications_[1].write);
    EXPECT_EQ(port_.notifications_[1].requested, 8u);
    const uint32_t received = port_.notifications_[1].transferred;
    EXPECT_GT(received, 0u);
    EXPECT_LT(received, 7u);
    // What came is the start of the answer, in the buffer given.
    const Bytes header{kFrameStart, kSequence, 0x00, 0x02};
    const size_t compared = std::min<size_t>(received, header.size());
    EXPECT_EQ(Bytes(buffer, buffer + compared), Bytes(header.begin(), header.begin() + compared));

    EXPECT_EQ(port_.Write(reset.data(), uint32_t(reset.size())), 0u);
    EXPECT_EQ(port_.error_.Load(), (ErrorSnapshot{0, 0, 0}));
}

TEST_F(SerialDeviceTest, SilentLineEndsTheReadAfterItsTimeouts)
{
    ASSERT_EQ(port_.Open(PortOf(EmulatorKind::Silent)), 0u);
    uint8_t buffer[4] = {};
    EXPECT_EQ(port_.Read(buffer, 4), 1u);
    EXPECT_EQ(port_.error_.Load(), (ErrorSnapshot{ResultReadIncomplete, 0, ErrorTypeDriver}));
    ASSERT_EQ(port_.notifications_.size(), 1u);
    EXPECT_EQ(port_.notifications_[0].requested, 4u);
    EXPECT_EQ(port_.notifications_[0].transferred, 0u);
}

TEST_F(SerialDeviceTest, OpenKeepsTheFlowControlAnotherProgramSet)
{
    const unsigned ok = PortOf(EmulatorKind::Ok);
    ASSERT_TRUE(test::SetFlowControl(ok, true));

    port_.lineSettings_ = {19200, 8, 0, 2};
    ASSERT_EQ(port_.Open(ok), 0u);
    port_.Close();

    const std::optional<test::ForeignLine> after = test::ReadForeignLine(ok);
    ASSERT_TRUE(after.has_value());
    // The line behind the port forces 8 data bits and no parity; speed and stop bits are
    // the ones set.
    EXPECT_EQ(after->baudRate, 19200u);
    EXPECT_TRUE(after->twoStopBits);
    EXPECT_TRUE(after->rtsCtsFlow);
    EXPECT_TRUE(after->xonXoffInput);
    EXPECT_EQ(after->xonXoffOutput, test::kOpenKeepsXonXoffOutput);
    EXPECT_TRUE(test::SetFlowControl(ok, false));
}

}  // namespace
}  // namespace pk
