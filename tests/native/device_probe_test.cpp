// ProbeDeviceOnPort against the emulator and against answers written by hand.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <vector>

#include "core/protocol/frame.h"
#include "pty/pty_emulator.h"
#include "pty_fixture.h"
#include "core/device/device_probe.h"

namespace pk {
namespace {

using Bytes = std::vector<uint8_t>;

// The exact bytes the probe must send; ProbeWithAnswer also uses their number to know how much to
// read.
const Bytes kDeviceTypeRequest{0x02, 0x00, 0x00, 0x01, 0x01, 0x00};
// Type 17.1, protocol 1.2, software 3.5 of 15.12.25, serial number 17000042.
const Bytes kEmulatorIdentity{17, 1, 1, 2, 3, 5, 15, 12, 25, 0x6A, 0x66, 0x03, 0x01, 0, 0, 0, 0};

// Parity 0 is none and stop bits 0 means one stop bit, as the terminal flags checked in
// AppliesEightNoneOneAtTheGivenSpeed confirm.
LineSettings EightNoneOne(uint32_t baud)
{
    LineSettings s;
    s.baudRate = baud;
    s.byteSize = 8;
    s.parity = 0;
    s.stopBits = 0;
    return s;
}

// Short limits: a silent line costs a fraction of a second.
PortTimeouts QuickTimeouts()
{
    PortTimeouts t;
    t.readIntervalTimeout = 50;
    // With a zero multiplier the total limit stays at 300 ms however many bytes a read asks for.
    t.readTotalTimeoutMultiplier = 0;
    t.readTotalTimeoutConstant = 300;
    return t;
}

Bytes RawOf(const DeviceIdentity& identity)
{
    return Bytes(identity.raw, identity.raw + kIdentityBytes);
}

// A record as a caller might pass it in: nothing in it may change on failure.
DeviceIdentity StaleRecord()
{
    DeviceIdentity identity;
    // Gives 0xA0 to 0xB0, values found neither in the emulator's identity nor in a cleared record,
    // so even a partial overwrite is noticed.
    for (size_t i = 0; i < kIdentityBytes; ++i)
        identity.raw[i] = uint8_t(0xA0 + i);
    identity.name = "stale";
    return identity;
}

void ExpectSameRecord(const DeviceIdentity& actual, const DeviceIdentity& expected)
{
    EXPECT_EQ(RawOf(actual), RawOf(expected));
    EXPECT_EQ(actual.name, expected.name);
}

// Keeps every started emulator alive until the test ends, so several ports can be served at once.
// The folder is declared first and therefore outlives the emulators whose links lie in it.
class ProbeEmulatorTest : public ::testing::Test {
protected:
    test::PortFolder folder;
    std::vector<std::unique_ptr<emu::PtyEmulator>> emulators;
    ErrorTriple error;

    void StartEmulator(unsigned port, emu::EmulatorOptions options)
    {
        // Replaces any link path in the caller's options, so the port number alone decides where
        // the emulator is found.
        options.linkPath = folder.LinkPath(port);
        auto emulator = std::make_unique<emu::PtyEmulator>(options);
        std::string why;
        ASSERT_TRUE(emulator->Start(&why)) << why;
        emulators.push_back(std::move(emulator));
    }
};

TEST_F(ProbeEmulatorTest, AnswersOnlyAtTheDeviceSpeedWithItsIdentityAndName)
{
    emu::EmulatorOptions options;
    options.baud = 19200;
    options.name = "Кестра 19200";
    StartEmulator(4, options);
    // Arbitrary marks: they must still be there after six failed probes and one successful one.
    error.Set(7, 8, 9);

    for (uint32_t baud : {2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u}) {
        SCOPED_TRACE(baud);
        DeviceIdentity identity = StaleRecord();
        const bool answered = ProbeDeviceOnPort(4, EightNoneOne(baud), QuickTimeouts(), &identity, error);
        EXPECT_EQ(answered, baud == 19200);
        if (answered) {
            // The serial number is stored low byte first: 6A 66 03 01 is 0x0103666A, which is
            // 17000042.
            EXPECT_EQ(RawOf(identity), kEmulatorIdentity);
            EXPECT_EQ(identity.name, "\xCA\xE5\xF1\xF2\xF0\xE0 19200");  // Windows-1251
        } else {
            ExpectSameRecord(identity, StaleRecord());
        }
    }
    EXPECT_EQ(error.Load(), (ErrorSnapshot{7, 8, 9})) << "only an open failure touches the triple";
}

TEST_F(ProbeEmulatorTest, DefaultEmulatorNamesItselfAndANullRecordIsAllowed)
{
    StartEmulator(1, {});
    DeviceIdentity identity;
    ASSERT_TRUE(ProbeDeviceOnPort(1, EightNoneOne(9600), QuickTimeouts(), &identity, error));
    EXPECT_EQ(identity.name, "PeltaKestra17 EMU");
    // Besides allowing a null record, the second probe shows that the first one let go of the
    // port.
    EXPECT_TRUE(ProbeDeviceOnPort(1, EightNoneOne(9600), QuickTimeouts(), nullptr, error));
    EXPECT_EQ(error.Load(), ErrorSnapshot{});
}

TEST_F(ProbeEmulatorTest, SilentAndFaultyLinesFailAndLeaveTheRecord)
{
    // Each kind of fault gets its own port: no answer, a partial one and a corrupted one.
    emu::EmulatorOptions silent;
    silent.faults.dropEvery = 1;
    StartEmulator(2, silent);
    emu::EmulatorOptions partial;
    partial.faults.partialEvery = 1;
    StartEmulator(3, partial);
    emu::EmulatorOptions corrupt;
    corrupt.faults.corruptEvery = 1;
    StartEmulator(5, corrupt);

    for (unsigned port : {2u, 3u, 5u}) {
        SCOPED_TRACE(port);
        DeviceIdentity identity = StaleRecord();
        EXPECT_FALSE(ProbeDeviceOnPort(port, EightNoneOne(9600), QuickTimeouts(), &identity, error));
        ExpectSameRecord(identity, StaleRecord());
    }
    // All three ports could be opened, so the triple stays as it was created.
    EXPECT_EQ(error.Load(), ErrorSnapshot{});
}

TEST_F(ProbeEmulatorTest, PortThatCannotBeOpenedSetsResultAndTypeOnly)
{
    StartEmulator(1, {});
    uint32_t osError = 0;
    serial_port::Port* holder = serial_port::Open(1, &osError);
    ASSERT_NE(holder, nullptr);

    for (unsigned port : {1u /* held */, 9u /* missing */}) {
        SCOPED_TRACE(port);
        // The middle value is a mark: a failed open must set the result and the type but leave
        // 1234 alone.
        error.Set(0, 1234, 4);
        DeviceIdentity identity = StaleRecord();
        EXPECT_FALSE(ProbeDeviceOnPort(port, EightNoneOne(9600), QuickTimeouts(), &identity, error));
        EXPECT_EQ(error.Load(), (ErrorSnapshot{ResultOpenFailed, 1234, ErrorTypeDriver}));
        ExpectSameRecord(identity, StaleRecord());
    }
    serial_port::Close(holder);
    // The same port answers once its holder is closed, so the failure above came from the port
    // being held.
    EXPECT_TRUE(ProbeDeviceOnPort(1, EightNoneOne(9600), QuickTimeouts(), nullptr, error));
}

// Frames a message (command, error byte, data) as an answer with a valid checksum.
Bytes Answer(const Bytes& message, uint8_t sequence = 0)
{
    Bytes frame{0x02, sequence, 0x00, uint8_t(message.size())};
    frame.insert(frame.end(), message.begin(), message.end());
    // The checksum's place is added first, so that the size passed to FrameChecksum is that of the
    // whole frame.
    frame.push_back(0);
    frame.back() = FrameChecksum(frame.data(), frame.size());
    return frame;
}

Bytes Concat(Bytes a, const Bytes& b)
{
    // `a` is taken by value, so the caller's bytes stay unchanged and calls can be nested.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ProbeAnswerTest : public ::testing::Test {
protected:
    static constexpr unsigned kPort = 6;
    test::PortFolder folder;
    // Built from the folder, which therefore has to be declared before it.
    test::PtyDevice device{folder, kPort};
    ErrorTriple error;

    // Probes at 19200 8N1 while this thread plays the device: it takes the request and
    // writes `answer`.
    bool ProbeWithAnswer(const Bytes& answer, DeviceIdentity* identity)
    {
        PortTimeouts timeouts = QuickTimeouts();
        // Longer than the usual 300 ms, to give this thread time to take the request and write the
        // answer.
        timeouts.readTotalTimeoutConstant = 1000;
        // The probe blocks until it is answered, so it needs its own thread. A deferred launch
        // would run only at get(), and Receive would wait for a request not yet sent. The captured
        // references stay valid because get() is reached before this function returns.
        auto probe = std::async(std::launch::async, [&] {
            return ProbeDeviceOnPort(kPort, EightNoneOne(19200), timeouts, identity, error);
        });
        EXPECT_EQ(device.Receive(kDeviceTypeRequest.size()), kDeviceTypeRequest);
        device.Send(answer);
        return probe.get();
    }
};

TEST_F(ProbeAnswerTest, AppliesEightNoneOneAtTheGivenSpeed)
{
    DeviceIdentity identity;
    ASSERT_TRUE(ProbeWithAnswer(Answer({0x01, 0x00}), &identity));
    const termios tio = device.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&tio), B19200);
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    // Both flags clear means no parity and one stop bit.
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), tcflag_t(0));
}

TEST_F(ProbeAnswerTest, AnyAnswerWithAValidChecksumCountsAndIsNeverReadPastItsEnd)
{
    const Bytes fullBlock{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    // The length counts the command and error byte too, so LEN 5 carries three identity bytes and
    // leaves 14 zeros, and LEN 18 carries 16 and leaves one.
    const struct {
        const char* what;
        Bytes answer;
        Bytes raw;
        std::string name;
    } cases[] = {
        {"device error byte, nothing else", Answer({0x01, 0x37}), Bytes(17, 0), ""},
        {"other command, other sequence", Answer({0x15, 0x00}, 0x5A), Bytes(17, 0), ""},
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
        // Starting from a filled record shows that success replaces all of it: bytes the answer
        // lacks become zero and do not keep their old value.
        DeviceIdentity identity = StaleRecord();
        ASSERT_TRUE(ProbeWithAnswer(c.answer, &identity));
        EXPECT_EQ(RawOf(identity), c.raw);
        EXPECT_EQ(identity.name, c.name);
    }
    EXPECT_EQ(error.Load(), ErrorSnapshot{});
}

TEST_F(ProbeAnswerTest, BrokenAnswersFailAndLeaveTheRecord)
{
    Bytes wrongChecksum = Answer({0x01, 0x00, 0x11});
    // Flipping every bit makes the checksum differ from the right one whatever its value was.
    wrongChecksum.back() ^= 0xFF;
    Bytes cutBody = Answer({0x01, 0x00, 0x11, 0x22, 0x33});
    // Cuts the 10-byte frame to 8: the checksum and the last data byte are gone while the length
    // byte still says 5.
    cutBody.resize(cutBody.size() - 2);
    const struct {
        const char* what;
        Bytes answer;
    } cases[] = {
        {"wrong checksum", wrongChecksum},
        {"header only", Bytes{0x02, 0x00, 0x00, 0x13}},
        {"body cut short", cutBody},
        {"two bytes", Bytes{0x02, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceIdentity identity = StaleRecord();
        EXPECT_FALSE(ProbeWithAnswer(c.answer, &identity));
        // A broken answer may already have delivered some identity bytes; none of them may reach
        // the caller's record.
        ExpectSameRecord(identity, StaleRecord());
    }
}

}  // namespace
}  // namespace pk
