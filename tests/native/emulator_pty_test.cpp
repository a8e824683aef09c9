/*
 * Tests the emulator as a host program meets it, through a pseudo-terminal, after checking frame
 * assembly and speed constants on their own. The fixture starts a PtyEmulator, HostPort opens its
 * slave side and writes framed requests, and the bytes read back are compared with a fresh
 * DeviceModel's answer or with bytes written out by hand. The emulator works alongside the test,
 * so a test waits on a counter before it judges silence or state. Faults, clock, counters file and
 * link are chosen in EmulatorOptions before Start. Hosts are locals of a test body and close
 * before the fixture lets go of its emulator.
 */
#include <gtest/gtest.h>

#include "emulator_request_helpers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/device_model.h"
#include "faults/fault_plan.h"
#include "line/frame_assembler.h"
#include "core/protocol/frame.h"
#include "pty/pty_emulator.h"
#include "pty/termios_speed.h"

namespace pk::emu {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// A limit for things that should happen, not a pause: waits end as soon as the condition or the
// bytes arrive, so only a failing test spends the whole five seconds.
constexpr std::chrono::milliseconds kGenerous{5000};
// Silence can only be observed by waiting; long enough for any answer the emulator would send.
constexpr std::chrono::milliseconds kSilenceWindow{300};

using test::Frame;

// ---- Frame assembly -------------------------------------------------------------------------

class FrameAssemblerTest : public testing::Test {
protected:
    // The arrival time is an argument, so gaps of exactly 50 or 51 ms can be tested without
    // sleeping and without depending on the machine's speed.
    std::vector<Bytes> Feed(const Bytes& bytes, std::chrono::milliseconds at)
    {
        return assembler_.Feed(bytes.data(), bytes.size(), Clock::time_point{} + at);
    }

    FrameAssembler assembler_;
    // A frame is four header bytes, the message and a checksum, so state_ is 6 bytes long and
    // setLine_ 11. The cut positions in the tests below rest on these lengths.
    const Bytes state_ = Frame(1, {0x75});
    const Bytes setLine_ = Frame(2, {0x03, 0x04, 0xC8, 0x00, 0x00, 0x00});
};

TEST_F(FrameAssemblerTest, JoinsAFrameSplitAcrossReads)
{
    ASSERT_EQ(setLine_.size(), 11u);
    // Each number is the end of a piece, counted from the start of the frame: 3, 6, 11 feeds
    // pieces of 3, 3 and 5 bytes. The last number must be 11 or the frame never completes.
    const std::vector<std::vector<size_t>> splits = {
        {1, 11}, {4, 11}, {5, 11}, {10, 11}, {3, 6, 11}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
    for (const auto& cuts : splits) {
        SCOPED_TRACE(testing::PrintToString(cuts));
        FrameAssembler assembler;
        std::vector<Bytes> frames;
        size_t from = 0;
        int ms = 0;
        for (size_t cut : cuts) {
            // Pieces come 10 ms apart. Byte by byte the last one arrives 100 ms after the first,
            // so the frame survives only if silence is measured from the latest bytes and not from
            // the start of the frame.
            ms += 10;
            const auto at = Clock::time_point{} + std::chrono::milliseconds(ms);
            auto done = assembler.Feed(setLine_.data() + from, cut - from, at);
            frames.insert(frames.end(), done.begin(), done.end());
            from = cut;
        }
        EXPECT_EQ(frames, std::vector<Bytes>{setLine_});
        EXPECT_EQ(assembler.PendingBytes(), 0u);
    }
}

TEST_F(FrameAssemblerTest, ReturnsEveryFrameOfOneChunkInOrder)
{
    Bytes chunk = state_;
    chunk.insert(chunk.end(), setLine_.begin(), setLine_.end());
    // The chunk ends with the first three bytes of another frame. They must stay pending, and the
    // other three bytes, fed 5 ms later, must complete that frame.
    chunk.insert(chunk.end(), state_.begin(), state_.begin() + 3);

    EXPECT_EQ(Feed(chunk, 0ms), (std::vector<Bytes>{state_, setLine_}));
    EXPECT_EQ(assembler_.PendingBytes(), 3u);
    EXPECT_EQ(Feed(Bytes(state_.begin() + 3, state_.end()), 5ms), std::vector<Bytes>{state_});
}

TEST_F(FrameAssemblerTest, SkipsNoiseBeforeAStartByte)
{
    Bytes chunk = {0xFF, 0x00, 0x13};
    chunk.insert(chunk.end(), state_.begin(), state_.end());
    EXPECT_EQ(Feed(chunk, 0ms), std::vector<Bytes>{state_});
}

TEST_F(FrameAssemblerTest, DropsAFrameInterruptedBySilence)
{
    // The head of a frame whose tail was lost; the next frame must not be swallowed by it.
    EXPECT_TRUE(Feed(Bytes(setLine_.begin(), setLine_.begin() + 6), 0ms).empty());
    // One millisecond beyond the longest gap allowed. Were the six old bytes kept, the new frame
    // would be taken as the rest of the 11-byte one.
    EXPECT_EQ(Feed(state_, 51ms), std::vector<Bytes>{state_});
    EXPECT_EQ(assembler_.PendingBytes(), 0u);
}

TEST_F(FrameAssemblerTest, KeepsAFrameWhoseBytesArriveWithinTheGap)
{
    // A pause of exactly 50 ms still belongs to the frame. There are two such pauses here, so the
    // whole frame takes 100 ms and is still accepted.
    EXPECT_TRUE(Feed(Bytes(setLine_.begin(), setLine_.begin() + 6), 0ms).empty());
    EXPECT_TRUE(Feed(Bytes(setLine_.begin() + 6, setLine_.end() - 1), 50ms).empty());
    EXPECT_EQ(Feed(Bytes(setLine_.end() - 1, setLine_.end()), 100ms), std::vector<Bytes>{setLine_});
}

TEST(TermiosSpeed, MapsSupportedConstantsBothWays)
{
    const std::vector<std::pair<speed_t, uint32_t>> table = {
        {B2400, 2400},   {B4800, 4800},   {B9600, 9600},     {B19200, 19200},
        {B38400, 38400}, {B57600, 57600}, {B115200, 115200},
    };
    for (const auto& [constant, baud] : table) {
        EXPECT_EQ(BaudForSpeedConstant(constant), baud);
        EXPECT_EQ(SpeedConstantForBaud(baud), constant);
    }
    // Unsupported speeds have a marker in each direction: 0 for a constant and B0 for a number.
    // The emulator's refusal to start at 1200 is tested further down.
    EXPECT_EQ(BaudForSpeedConstant(B1200), 0u);
    EXPECT_EQ(SpeedConstantForBaud(1200), B0);
}

// ---- The emulator on a pseudo-terminal ------------------------------------------------------

bool WaitFor(const std::function<bool()>& condition)
{
    // The condition is tested before the deadline, so one that already holds returns at once.
    // Otherwise it is tried again about every millisecond, and the result is false after five
    // seconds.
    const auto deadline = Clock::now() + kGenerous;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The host's end: the slave opened as a serial port would be.
class HostPort {
public:
    HostPort(const std::string& path, speed_t speed)
    {
        // O_NOCTTY keeps the slave from becoming the test's controlling terminal. O_NONBLOCK keeps
        // a read from hanging, so the time limit in Read is kept by poll alone.
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ >= 0)
            SetSpeed(speed);
    }
    ~HostPort()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    HostPort(const HostPort&) = delete;
    HostPort& operator=(const HostPort&) = delete;

    bool IsOpen() const { return fd_ >= 0; }

    // Can be called again on an open port, which is how a test follows or misses a change of
    // speed. A pseudo-terminal carries bytes whatever speed is set, so staying silent at a wrong
    // speed is the emulator's own doing.
    bool SetSpeed(speed_t speed)
    {
        termios settings{};
        if (tcgetattr(fd_, &settings) != 0)
            return false;
        // Raw mode turns off the terminal's own echo, line buffering and character translation.
        // Without it, frame bytes that happen to be control characters would be changed or
        // swallowed.
        cfmakeraw(&settings);
        cfsetispeed(&settings, speed);
        cfsetospeed(&settings, speed);
        return tcsetattr(fd_, TCSANOW, &settings) == 0;
    }

    bool Write(const Bytes& bytes)
    {
        // A short write counts as a failure just as an error does, since half a request would make
        // the test wait for an answer to something it never sent.
        return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Fewer than `count` bytes when the time runs out first.
    Bytes Read(size_t count, std::chrono::milliseconds within)
    {
        Bytes bytes;
        const auto deadline = Clock::now() + within;
        while (bytes.size() < count) {
            // Worked out anew on each pass, so an answer that trickles in cannot stretch the
            // limit. The value is cut to whole milliseconds, and less than one left ends the loop.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                break;
            pollfd pfd{fd_, POLLIN, 0};
            // On a timeout or an interrupted call the loop goes round again, and the check of the
            // time left decides whether to stop.
            if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
                continue;
            uint8_t buffer[512];
            // Never asks for more than is still missing, so bytes of a following answer stay in
            // the terminal for the next call. The tests that read several answers in a row depend
            // on this.
            const ssize_t got = read(fd_, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (got > 0)
                bytes.insert(bytes.end(), buffer, buffer + got);
        }
        return bytes;
    }

    // Reads the header, then as many bytes as its length field says plus one for the checksum. For
    // a 73-byte block answer that is 4 and then 68 + 1. If time runs out it returns what it has,
    // so an answer known to be cut short is better fetched with Read.
    Bytes ReadAnswer()
    {
        Bytes answer = Read(kFrameHeaderSize, kGenerous);
        if (answer.size() < kFrameHeaderSize)
            return answer;
        const Bytes rest = Read(answer[kFrameOffsetLength] + 1u, kGenerous);
        answer.insert(answer.end(), rest.begin(), rest.end());
        return answer;
    }

    // A true result costs the full 300 ms. A false one returns early and has consumed the byte
    // that broke the silence.
    bool StaysQuiet() { return Read(1, kSilenceWindow).empty(); }

private:
    int fd_ = -1;
};

// The count is capped at the length of the input, so the end iterator never runs past it.
Bytes Prefix(const Bytes& bytes, size_t count)
{
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size())));
}

// Asks a new model each time, so it fits requests whose answer does not depend on what was sent
// before. The request must be one the model answers, since the optional is dereferenced unchecked.
// The speed matters for command 0x02, whose answer reports the line settings.
Bytes ExpectedAnswer(const Bytes& request, uint32_t baud = 9600)
{
    DeviceModel model(baud, kDefaultDeviceName);
    return *model.Answer(request);
}

class PtyEmulatorTest : public testing::Test {
protected:
    void StartEmulator(EmulatorOptions options = {})
    {
        emulator_ = std::make_unique<PtyEmulator>(std::move(options));
        std::string error;
        ASSERT_TRUE(emulator_->Start(&error)) << error;
        ASSERT_FALSE(emulator_->SlavePath().empty());
    }

    // Lives until the fixture is destroyed, after the locals of the test body. Whatever the
    // options refer to, such as a clock, must therefore last longer than the test's own variables.
    std::unique_ptr<PtyEmulator> emulator_;
};

TEST_F(PtyEmulatorTest, AnswersARequestAtItsSpeed)
{
    StartEmulator();
    HostPort host(emulator_->SlavePath(), B9600);
    ASSERT_TRUE(host.IsOpen());

    const Bytes request = Frame(0x21, {0x01});
    ASSERT_TRUE(host.Write(request));
    EXPECT_EQ(host.ReadAnswer(), ExpectedAnswer(request));
    // The host can have the answer in hand before the emulator has counted it, so this count is
    // waited for and not read once.
    EXPECT_TRUE(WaitFor([&] { return emulator_->AnswersSent() == 1; }));
    EXPECT_EQ(emulator_->RequestsReceived(), 1u);
}

TEST_F(PtyEmulatorTest, StaysSilentUntilTheHostUsesItsSpeed)
{
    StartEmulator();
    HostPort host(emulator_->SlavePath(), B4800);
    ASSERT_TRUE(host.IsOpen());

    ASSERT_TRUE(host.Write(Frame(1, {0x75})));
    // Waiting until the request has been received gives the silence below its meaning; otherwise
    // quiet might only say that the emulator had not read the request yet. Requests at a wrong
    // speed are counted but not answered.
    ASSERT_TRUE(WaitFor([&] { return emulator_->RequestsReceived() == 1; }));
    EXPECT_TRUE(host.StaysQuiet());
    EXPECT_EQ(emulator_->AnswersSent(), 0u);

    ASSERT_TRUE(host.SetSpeed(B9600));
    const Bytes request = Frame(2, {0x75});
    ASSERT_TRUE(host.Write(request));
    EXPECT_EQ(host.ReadAnswer(), ExpectedAnswer(request));
}

TEST_F(PtyEmulatorTest, MovesToTheNewSpeedAfterConfirmingItAtTheOldOne)
{
    StartEmulator();
    HostPort host(emulator_->SlavePath(), B9600);
    ASSERT_TRUE(host.IsOpen());

    const Bytes setLine = Frame(1, {0x03, 0x04, 0x64, 0x00, 0x00, 0x00});
    ASSERT_TRUE(host.Write(setLine));
    EXPECT_EQ(host.ReadAnswer(), ExpectedAnswer(setLine));
    // The confirmation is read while the host is still at 9600, then the emulator moves. Without
    // this wait the next request might be heard before the switch and be answered.
    ASSERT_TRUE(WaitFor([&] { return emulator_->CurrentBaud() == 38400; }));

    ASSERT_TRUE(host.Write(Frame(2, {0x02})));
    ASSERT_TRUE(WaitFor([&] { return emulator_->RequestsReceived() == 2; }));
    EXPECT_TRUE(host.StaysQuiet());

    ASSERT_TRUE(host.SetSpeed(B38400));
    ASSERT_TRUE(host.Write(Frame(3, {0x02})));
    // Written out by hand, because a fresh model would report its own speed and not the one set by
    // the first request.
    EXPECT_EQ(host.ReadAnswer(), Frame(3, {0x02, 0x00, 0x04, 0x64, 0x00, 0x00, 0x00}));
}

TEST_F(PtyEmulatorTest, StartsAtTheSpeedItIsGiven)
{
    EmulatorOptions options;
    options.baud = 115200;
    StartEmulator(options);
    EXPECT_EQ(emulator_->CurrentBaud(), 115200u);
    HostPort host(emulator_->SlavePath(), B115200);
    ASSERT_TRUE(host.IsOpen());

    const Bytes request = Frame(1, {0x02});
    ASSERT_TRUE(host.Write(request));
    EXPECT_EQ(host.ReadAnswer(), ExpectedAnswer(request, 115200));
}

// The server must serve the model at the time of its clock, for timed behaviour and for the
// watchdog seen through Status() alike; the clock is moved by hand, so nothing here waits.
TEST_F(PtyEmulatorTest, ServesTheDeviceAtTheTimeOfItsClock)
{
    // Shared with the clock function, so the value outlives this test body for as long as the
    // emulator may still ask the time. It is atomic because the test moves it while the emulator
    // runs.
    auto ms = std::make_shared<std::atomic<int64_t>>(10'000);
    EmulatorOptions options;
    options.watchdogMs = 1000;
    options.clock = [ms] { return DeviceTime{} + std::chrono::milliseconds(ms->load()); };
    StartEmulator(options);
    HostPort host(emulator_->SlavePath(), B9600);
    ASSERT_TRUE(host.IsOpen());

    ASSERT_TRUE(host.Write(Frame(1, {0x78, 0x10, 100, 0})));  // relay 1 off for 100 ms
    EXPECT_EQ(host.ReadAnswer(), Frame(1, {0x78, 0x00, 0x0E}));
    // The relay went off at 10 000 for 100 ms, so 10 099 is the last millisecond it is off. Bit 0
    // stands for relay 1: 0x0E now, and 0x0F again at 10 100.
    ms->store(10'099);
    ASSERT_TRUE(host.Write(Frame(2, {0x75})));  // starts the watchdog at 10 099
    EXPECT_EQ(host.ReadAnswer(), Frame(2, {0x75, 0x00, 1, 0x03}));
    ASSERT_TRUE(host.Write(Frame(3, {0x79})));
    EXPECT_EQ(host.ReadAnswer(), Frame(3, {0x79, 0x00, 0x0E}));
    ms->store(10'100);
    ASSERT_TRUE(host.Write(Frame(4, {0x79})));
    EXPECT_EQ(host.ReadAnswer(), Frame(4, {0x79, 0x00, 0x0F}));

    // Fed at 10 099 with a limit of 1000 ms, the watchdog still holds at exactly 11 099 and resets
    // one millisecond later. Had the relay request at 10 100 fed it too, there would be no reset
    // yet at 11 100; the single feed counted below agrees.
    ms->store(11'099);
    EXPECT_EQ(emulator_->Status().watchdogResets, 0u);
    ms->store(11'100);
    const DeviceStatus status = emulator_->Status();
    EXPECT_EQ(status.watchdogResets, 1u);
    EXPECT_EQ(status.state, 2);
    // The counters, which another process reads from the counters file, say the same.
    const EmulatorCounters counters = emulator_->Counters();
    EXPECT_EQ(counters.watchdogFeeds, 1u);
    EXPECT_EQ(counters.watchdogResets, 1u);
}

TEST_F(PtyEmulatorTest, AccessorsShowWhatTheHostChanged)
{
    StartEmulator();
    HostPort host(emulator_->SlavePath(), B9600);
    ASSERT_TRUE(host.IsOpen());

    Bytes block(64);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(0xA0 + i);
    Bytes upload = {0x11, 0x00, 5, 0};
    upload.insert(upload.end(), block.begin(), block.end());
    // Enter the loader, upload block 5, then write one table cell. The order matters for the first
    // two, as an upload is refused outside the loader. Each answer is 7 bytes long because it
    // carries no data, and byte 5 is its error code.
    const std::vector<Bytes> requests = {{0x10}, upload, {0x0A, 1, 0, 0, 0, 42}};
    for (size_t i = 0; i < requests.size(); ++i) {
        const Bytes request = Frame(static_cast<uint8_t>(i + 1), requests[i]);
        ASSERT_TRUE(host.Write(request));
        const Bytes answer = host.ReadAnswer();
        ASSERT_EQ(answer.size(), 7u) << "request " << i;
        EXPECT_EQ(answer[5], 0x00) << "request " << i;
    }

    const DeviceStatus status = emulator_->Status();
    EXPECT_EQ(status.mode, DeviceMode::Programming);
    EXPECT_EQ(status.modeReason, 2);
    EXPECT_EQ(status.firmware.blocksReceived, 1u);
    EXPECT_EQ(status.firmware.lastBlock, std::optional<uint16_t>(5));
    const Bytes program = emulator_->Memory(MemoryType::Program);
    ASSERT_EQ(program.size(), 16384u);
    // Uploads count from 1, so block 5 fills offsets 256 to 319.
    EXPECT_EQ(Bytes(program.begin() + 4 * 64, program.begin() + 5 * 64), block) << "block 5 is the fifth";
    EXPECT_EQ(emulator_->TableCell(1, 0, 0), Bytes{42});
}

TEST_F(PtyEmulatorTest, KeepsServingWhenTheHostReopensItsPort)
{
    StartEmulator();
    for (uint8_t round = 1; round <= 3; ++round) {
        SCOPED_TRACE(int(round));
        // The port is closed at the end of each round, which leaves the terminal without a host.
        // On Linux the master side then sees a hang-up, and the server must outlast it and serve
        // the next host that opens the same path.
        HostPort host(emulator_->SlavePath(), B9600);
        ASSERT_TRUE(host.IsOpen());
        const Bytes request = Frame(round, {0x13});
        ASSERT_TRUE(host.Write(request));
        EXPECT_EQ(host.ReadAnswer(), ExpectedAnswer(request));
    }
}

TEST_F(PtyEmulatorTest, AppliesFaultsByAnswerNumber)
{
    EmulatorOptions options;
    options.faults.corruptEvery = 2;
    options.faults.partialEvery = 3;
    options.faults.garbageEvery = 4;
    options.faults.dropEvery = 5;
    StartEmulator(options);
    HostPort host(emulator_->SlavePath(), B9600);
    ASSERT_TRUE(host.IsOpen());

    auto request = [](uint8_t k) { return Frame(k, {0x75}); };
    // A state answer is 4 + 4 + 1 = 9 bytes, so half is 4. The sequence number does not change the
    // length, so one value serves answers 3 and 6.
    const size_t half = ExpectedAnswer(request(1)).size() / 2;

    // Each read takes exactly what answer k should leave on the line, so a stray or missing
    // byte shifts everything after it and shows up in the next comparison.
    ASSERT_TRUE(host.Write(request(1)));
    EXPECT_EQ(host.ReadAnswer(), ExpectedAnswer(request(1)));

    ASSERT_TRUE(host.Write(request(2)));
    const Bytes corrupt = host.ReadAnswer();
    EXPECT_EQ(corrupt, ApplyFault(AnswerFault::Corrupt, ExpectedAnswer(request(2))));
    EXPECT_FALSE(AnswerChecksumMatches(corrupt.data(), corrupt.size()));

    ASSERT_TRUE(host.Write(request(3)));
    EXPECT_EQ(host.Read(half, kGenerous), Prefix(ExpectedAnswer(request(3)), half));

    ASSERT_TRUE(host.Write(request(4)));
    const Bytes garbage(kGarbageAnswer.begin(), kGarbageAnswer.end());
    // Answer 4 is also picked by the corrupt fault, and answer 6 by both corrupt and partial. One
    // fault is applied to each: garbage and partial win over corrupt.
    EXPECT_EQ(host.Read(garbage.size(), kGenerous), garbage);

    ASSERT_TRUE(host.Write(request(5)));  // dropped: the next bytes must belong to answer 6
    ASSERT_TRUE(host.Write(request(6)));
    EXPECT_EQ(host.Read(half, kGenerous), Prefix(ExpectedAnswer(request(6)), half));

    ASSERT_TRUE(host.Write(request(7)));
    EXPECT_EQ(host.ReadAnswer(), ExpectedAnswer(request(7)));

    EXPECT_TRUE(WaitFor([&] { return emulator_->AnswersSent() == 5; })) << emulator_->AnswersSent();
    EXPECT_EQ(emulator_->RequestsReceived(), 7u);
    const EmulatorCounters counters = emulator_->Counters();
    EXPECT_EQ(counters.faults.corrupt, 1u);  // answer 2; 4 and 6 went to stronger faults
    EXPECT_EQ(counters.faults.partial, 2u);  // answers 3 and 6
    EXPECT_EQ(counters.faults.garbage, 1u);  // answer 4
    EXPECT_EQ(counters.faults.dropped, 1u);  // answer 5
    EXPECT_EQ(counters.faults.Total(), 5u);
}

TEST_F(PtyEmulatorTest, KeepsItsCountersInAFileBeforeEachAnswerLeaves)
{
    // mkdtemp writes the folder's real name over the X's, so this must be a writable array and not
    // a pointer to a literal.
    char folder[] = "/tmp/pk-counters-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/com1.counters";
    EmulatorOptions options;
    options.faults.dropEvery = 2;
    options.countersPath = path;
    StartEmulator(options);
    HostPort host(emulator_->SlavePath(), B9600);
    ASSERT_TRUE(host.IsOpen());

    ASSERT_TRUE(host.Write(Frame(1, {0x75})));
    ASSERT_TRUE(host.Write(Frame(2, {0x75})));  // dropped
    ASSERT_TRUE(host.Write(Frame(3, {0x75})));
    EXPECT_EQ(host.ReadAnswer(), ExpectedAnswer(Frame(1, {0x75})));
    EXPECT_EQ(host.ReadAnswer(), ExpectedAnswer(Frame(3, {0x75})));

    // The third answer was read, so the file written before it left counts it.
    const auto text = [&path] {
        // Opens the file afresh on each call, so it sees what is on disk at that moment.
        std::ifstream file(path);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    // The comparison covers the whole text, so the names and order of the counters are part of the
    // format. The dropped request still fed the watchdog, which makes 3 feeds against 2 answers:
    // the device acts before its answer is lost.
    const std::string counted = "requests 3\nanswers 2\nfaults 1\ndropped 1\ngarbage 0\npartial 0\ncorrupt 0\n"
                                "watchdog_feeds 3\nwatchdog_resets 0\nlate 0\nlost 0\nsilenced 0\nbad_block_reads 0\n";
    EXPECT_EQ(text(), counted);
    emulator_->Stop();
    EXPECT_EQ(text(), counted);  // written again at exit, the same
    // The file has to go first, as rmdir removes only an empty folder.
    std::remove(path.c_str());
    rmdir(folder);
}

// An answer counted on its way out but stopped before it left is not in the file at exit.
TEST_F(PtyEmulatorTest, CountersAtExitHoldOnlyTheAnswersThatLeft)
{
    char folder[] = "/tmp/pk-counters-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/com1.counters";
    EmulatorOptions options;
    options.faults.delayMs = 3'600'000;
    options.countersPath = path;
    StartEmulator(options);
    HostPort host(emulator_->SlavePath(), B9600);
    ASSERT_TRUE(host.IsOpen());
    ASSERT_TRUE(host.Write(Frame(1, {0x75})));
    const auto firstLine = [&path] {
        std::ifstream file(path);
        std::string requests, answers;
        std::getline(file, requests);
        std::getline(file, answers);
        return requests + "," + answers;
    };
    // Tries for about two seconds, 10 ms at a time. A file that is not there yet reads as two
    // empty lines and simply does not match.
    for (int i = 0; i < 200 && firstLine() != "requests 1,answers 1"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(firstLine(), "requests 1,answers 1");  // the late answer, counted as it waits to leave
    // Stop breaks off the hour's wait, and the count written in advance is taken back before the
    // last write of the file.
    emulator_->Stop();
    EXPECT_EQ(firstLine(), "requests 1,answers 0");
    std::remove(path.c_str());
    rmdir(folder);
}

TEST_F(PtyEmulatorTest, DelayedAndPacedAnswersArriveWhole)
{
    EmulatorOptions options;
    options.baud = 115200;
    options.faults.delayMs = 20;
    options.faults.pace = true;
    StartEmulator(options);
    HostPort host(emulator_->SlavePath(), B115200);
    ASSERT_TRUE(host.IsOpen());

    // The second round shows that the first answer left no stray bytes and that the emulator goes
    // back to listening after a slow answer.
    for (uint8_t k = 1; k <= 2; ++k) {
        const Bytes request = Frame(k, {0x01});
        ASSERT_TRUE(host.Write(request));
        EXPECT_EQ(host.ReadAnswer(), ExpectedAnswer(request, 115200));
    }
}

TEST_F(PtyEmulatorTest, StopInterruptsAnAnswerThatIsStillWaiting)
{
    EmulatorOptions options;
    options.faults.delayMs = 3'600'000;
    StartEmulator(options);
    HostPort host(emulator_->SlavePath(), B9600);
    ASSERT_TRUE(host.IsOpen());

    ASSERT_TRUE(host.Write(Frame(1, {0x75})));
    // Makes sure the request has arrived, so that Stop meets an answer in its delay and not an
    // idle emulator.
    ASSERT_TRUE(WaitFor([&] { return emulator_->RequestsReceived() == 1; }));
    emulator_->Stop();  // would hang for an hour if the delay ignored it
    EXPECT_EQ(emulator_->AnswersSent(), 0u);
}

// ---- Answer faults that test whether a host pairs answers with its requests ----------------

// The device's clock, moved by hand, for tests that look at timed behaviour through Status().
struct HandClock {
    std::shared_ptr<std::atomic<int64_t>> ms_ = std::make_shared<std::atomic<int64_t>>(10'000);
    std::function<DeviceTime()> Source() const
    {
        // The returned function holds its own share of the counter and not a pointer to this
        // object. The emulator outlives a HandClock declared in a test body, so it could otherwise
        // read freed memory.
        auto shared = ms_;
        return [shared] { return DeviceTime{} + std::chrono::milliseconds(shared->load()); };
    }
};

TEST_F(PtyEmulatorTest, TheLineEchoesEveryByteAtOnceBeforeTheAnswer)
{
    EmulatorOptions options;
    options.faults.echo = true;
    StartEmulator(options);
    HostPort host(emulator_->SlavePath(), B9600);
    ASSERT_TRUE(host.IsOpen());

    // Each byte is back before the next is written: the echo waits for no frame. Bytes that
    // are no frame at all come back as well.
    for (uint8_t byte : {0xFF, 0x00, 0x55, 0xAA, 0x13}) {
        ASSERT_TRUE(host.Write({byte}));
        EXPECT_EQ(host.Read(1, kGenerous), Bytes{byte});
    }
    // A request: its own bytes first, then the device's answer, and nothing more.
    for (uint8_t sequence : {0x31, 0x32}) {
        const Bytes request = Frame(sequence, {0x01});
        ASSERT_TRUE(host.Write(request));
        // Exactly the length of the request is read, so what ReadAnswer gets next must begin with
        // the device's answer.
        EXPECT_EQ(host.Read(request.size(), kGenerous), request);
        EXPECT_EQ(host.ReadAnswer(), ExpectedAnswer(request));
    }
    EXPECT_TRUE(host.StaysQuiet());
    EXPECT_EQ(emulator_->AnswersSent(), 2u);  // the echo is no answer
}

TEST_F(PtyEmulatorTest, TheEchoNeedsNoDeviceNorItsSpeed)
{
    EmulatorOptions options;
    options.faults.echo = true;
    // Drops each answer, so whatever comes back on the line can only be the echo.
    options.faults.dropEvery = 1;
    StartEmulator(options);
    HostPort host(emulator_->SlavePath(), B9600);
    ASSERT_TRUE(host.IsOpen());

    uint8_t sequence = 0;
    for (speed_t speed : {B9600, B4800, B115200}) {
        SCOPED_TRACE(speed);
        // 9600 is the device's speed and the other two are not. All three requests are echoed and
        // counted as received, but only the first gets as far as having its answer dropped.
        ASSERT_TRUE(host.SetSpeed(speed));
        const Bytes request = Frame(++sequence, {0x75});
        ASSERT_TRUE(host.Write(request));
        EXPECT_EQ(host.Read(request.size(), kGenerous), request);
        EXPECT_TRUE(host.StaysQuiet());
    }
    EXPECT_TRUE(WaitFor([&] { return emulator_->RequestsReceived() == 3; }));
    EXPECT_EQ(emulator_->AnswersSent(), 0u);
    EXPECT_EQ(emulator_->Counters().faults.dropped, 1u);  // only the request at the device's speed
}

// The line goes on echoing while the device holds an answer back, and the device still answers
// the request it heard meanwhile, in its turn.
TEST_F(PtyEmulatorTest, TheEchoDoesNotWaitForABusyDevice)
{
    EmulatorOptions options;
    options.faults.echo = true;
    options.faults.delayMs = 3'600'000;
    // With this set, the delay applies to every second answer only. That is why the first one
    // arrives at once although the delay is an hour.
    options.faults.lateEvery = 2;
    StartEmulator(options);
    HostPort host(emulator_->SlavePath(), B9600);
    ASSERT_TRUE(host.IsOpen());

    const Bytes first = Frame(1, {0x75});
    ASSERT_TRUE(host.Write(first));
    EXPECT_EQ(host.Read(first.size(), kGenerous), first);
    EXPECT_EQ(host.ReadAnswer(), ExpectedAnswer(first));

    const Bytes held = Frame(2, {0x75});  // answer 2 is an hour late
    ASSERT_TRUE(host.Write(held));
    EXPECT_EQ(host.Read(held.size(), kGenerous), held);
    // The late counter goes up when the wait begins, so from here on the device is known to be
    // busy. The next request must then be echoed without being counted as received.
    ASSERT_TRUE(WaitFor([&] { return emulator_->Counters().faults.late == 1; }));
    const Bytes behind = Frame(3, {0x13});
    ASSERT_TRUE(host.Write(behind));
    EXPECT_EQ(host.Read(behind.size(), kGenerous), behind);
    EXPECT_TRUE(host.StaysQuiet());
    EXPECT_EQ(emulator_->RequestsReceived(), 2u);  // the third waits for the device
    emulator_->Stop();
}

TEST_F(PtyEmulatorTest, AnswersCarrySequenceZeroWhenTheDeviceDoesNotEchoIt)
{
    EmulatorOptions options;
    options.faults.noSequenceEcho = true;
    StartEmulator(options);
    HostPort host(emulator_->SlavePath(), B9600);
    ASSERT_TRUE(host.IsOpen());

    // Covers sequence numbers at both ends of the byte's range, a full block read and different
    // commands, so the zero cannot depend on one kind of answer.
    const std::vector<std::pair<uint8_t, Bytes>> table = {
        {0x21, {0x01}}, {0x80, {0x75}}, {0xFF, {0x18, 0x31, 1, 0}}, {0x00, {0x02}}, {0x07, {0x42}},
    };
    for (const auto& [sequence, message] : table) {
        SCOPED_TRACE(testing::Message() << "sequence " << int(sequence) << ", command " << int(message[0]));
        ASSERT_TRUE(host.Write(Frame(sequence, message)));
        const Bytes answer = host.ReadAnswer();
        // Guards the index on the next line, since an answer that timed out may be empty.
        ASSERT_GT(answer.size(), kFrameOffsetCommand);
        EXPECT_EQ(answer[kFrameOffsetSequence], 0x00);
        EXPECT_EQ(answer, ExpectedAnswer(Frame(0, message)));  // the same answer, checksum and all
        EXPECT_TRUE(AnswerChecksumMatches(answer.data(), answer.size()));
    }
}

// With a delay of an hour, an answer that arrives at all was not held; the first held one
// stops the line, so nothing behind it arrives either.
TEST_F(PtyEmulatorTest, HoldsBackOnlyTheAnswerLateEveryPicks)
{
    EmulatorOptions options;
    options.faults.delayMs = 3'600'000;
    options.faults.lateEvery = 3;
    StartEmulator(options);
    HostPort host(emulator_->SlavePath(), B9600);
    ASSERT_TRUE(host.IsOpen());

    for (uint8_t k = 1; k <= 2; ++k) {
        const Bytes request = Frame(k, {0x13});
        ASSERT_TRUE(host.Write(request));
        EXPECT_EQ(host.ReadAnswer(), ExpectedAnswer(request)) << "answer " << int(k);
    }
    ASSERT_TRUE(host.Write(Frame(3, {0x13})));
    // Counted when it is held back, not when it leaves, so this wait ends although the answer
    // would be an hour away.
    ASSERT_TRUE(WaitFor([&] { return emulator_->Counters().faults.late == 1; }));
    EXPECT_TRUE(host.StaysQuiet());
    emulator_->Stop();
    EXPECT_EQ(emulator_->AnswersSent(), 2u);
}

// Which answers were late is seen in the counters, written before each answer leaves; each
// late one took at least the delay, counted from before its request was written.
TEST_F(PtyEmulatorTest, CountsAnswersLateEveryNthAndDelaysEachOfThem)
{
    constexpr auto kDelay = 150ms;
    EmulatorOptions options;
    options.faults.delayMs = static_cast<unsigned>(kDelay.count());
    options.faults.lateEvery = 2;
    StartEmulator(options);
    HostPort host(emulator_->SlavePath(), B9600);
    ASSERT_TRUE(host.IsOpen());

    const std::vector<uint64_t> lateSoFar = {0, 1, 1, 2, 2, 3};
    for (uint8_t k = 1; k <= lateSoFar.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "answer " << int(k));
        const Bytes request = Frame(k, {0x75});
        // Taken before the request is written, so the measured time includes the whole delay. Only
        // a lower bound is checked, which a slow machine cannot break.
        const auto written = Clock::now();
        ASSERT_TRUE(host.Write(request));
        EXPECT_EQ(host.ReadAnswer(), ExpectedAnswer(request));
        if (k % 2 == 0) {
            EXPECT_GE(Clock::now() - written, kDelay);
        }
        // No waiting is needed: the counter is updated before the answer leaves, and the answer
        // has been read. After answer 4 it must be exactly 2.
        EXPECT_EQ(emulator_->Counters().faults.late, lateSoFar[k - 1]);
    }
    EXPECT_EQ(emulator_->Counters().faults.Total(), 0u);  // late answers are whole answers
}

// The host gets no confirmation of its press, yet the device pressed the button: a host that
// presses again for want of an answer switches the computer back off.
TEST_F(PtyEmulatorTest, LosesTheFirstAnswerToAButtonPressAfterPressing)
{
    HandClock clock;
    EmulatorOptions options;
    options.clock = clock.Source();
    // Each chosen command loses its first answer separately: 0x76 loses one here, and 0x78 still
    // loses its own later.
    options.faults.loseFirstAnswerTo.set(0x76).set(0x78);
    StartEmulator(options);
    HostPort host(emulator_->SlavePath(), B9600);
    ASSERT_TRUE(host.IsOpen());

    ASSERT_TRUE(host.Write(Frame(1, {0x76, 0x02})));  // press POWER: lost
    ASSERT_TRUE(WaitFor([&] { return emulator_->Counters().faults.lost == 1; }));
    ASSERT_TRUE(host.Write(Frame(2, {0x75})));  // the first state request is answered
    // The clock still stands at 10 000, so the press is in progress and the flags are the default
    // ones. They change only after the clock is moved to 10 300.
    EXPECT_EQ(host.ReadAnswer(), Frame(2, {0x75, 0x00, kStateNormalControl, kDefaultStateFlags}));
    clock.ms_->store(10'300);  // the press is over
    EXPECT_EQ(emulator_->Status().flags, kDefaultStateFlags | kFlagPowerSupply | kFlagComputerOn);

    ASSERT_TRUE(host.Write(Frame(3, {0x76, 0x01})));  // the second button request is answered
    EXPECT_EQ(host.ReadAnswer(), Frame(3, {0x76, 0x00}));
    ASSERT_TRUE(host.Write(Frame(4, {0x78, 0x10, 100, 0})));  // another chosen command: lost
    ASSERT_TRUE(host.Write(Frame(5, {0x78, 0x20, 100, 0})));
    // 0x0C is 0x0F without bits 0 and 1. Bit 0 was cleared by the request whose answer was lost,
    // which shows that it took effect. The clock stands still, so neither 100 ms pulse can end in
    // between.
    EXPECT_EQ(host.ReadAnswer(), Frame(5, {0x78, 0x00, 0x0C}));  // relays 1 and 2 both pulsed off
    EXPECT_TRUE(host.StaysQuiet());

    const EmulatorCounters counters = emulator_->Counters();
    EXPECT_EQ(counters.requests, 5u);
    EXPECT_EQ(counters.answers, 3u);
    EXPECT_EQ(counters.faults.lost, 2u);
    EXPECT_EQ(counters.faults.Total(), 2u);
}

// The device moves to the new speed once its confirmation would have left, whether or not it
// did; a host that looks for it there finds it.
TEST_F(PtyEmulatorTest, SwitchesSpeedEvenWhenItsConfirmationIsLost)
{
    EmulatorOptions options;
    options.faults.loseFirstAnswerTo.set(0x03);
    StartEmulator(options);
    HostPort host(emulator_->SlavePath(), B9600);
    ASSERT_TRUE(host.IsOpen());

    ASSERT_TRUE(host.Write(Frame(1, {0x03, 0x04, 0x64, 0x00, 0x00, 0x00})));  // 38400: lost
    // No confirmation will come to wait for, so the emulator's own speed shows when the request
    // has been dealt with.
    ASSERT_TRUE(WaitFor([&] { return emulator_->CurrentBaud() == 38400; }));
    EXPECT_TRUE(host.StaysQuiet());

    ASSERT_TRUE(host.SetSpeed(B38400));
    ASSERT_TRUE(host.Write(Frame(2, {0x02})));
    EXPECT_EQ(host.ReadAnswer(), Frame(2, {0x02, 0x00, 0x04, 0x64, 0x00, 0x00, 0x00}));
    // The loss is spent after the first use of command 0x03, so this change is confirmed. The
    // confirmation is read at 38400, before the device goes back.
    const Bytes back = Frame(3, {0x03, 0x02, 0x64, 0x00, 0x00, 0x00});  // to 9600: confirmed
    ASSERT_TRUE(host.Write(back));
    EXPECT_EQ(host.ReadAnswer(), ExpectedAnswer(back));
    ASSERT_TRUE(WaitFor([&] { return emulator_->CurrentBaud() == 9600; }));
    EXPECT_EQ(emulator_->Counters().faults.lost, 1u);
}

TEST_F(PtyEmulatorTest, RefusesTheBadBlockOfEveryMemoryAndReadsTheOthers)
{
    EmulatorOptions options;
    // One number for all memories: block 2 is refused in 0x31, 0x30 and 0x32 alike.
    options.faults.badBlock = 2;
    StartEmulator(options);
    HostPort host(emulator_->SlavePath(), B9600);
    ASSERT_TRUE(host.IsOpen());

    struct Row {
        uint8_t memory;
        uint8_t block;
        bool refused;
    };
    const std::vector<Row> table = {
        {0x31, 1, false}, {0x31, 2, true}, {0x31, 3, false}, {0x30, 2, true}, {0x30, 0, false},
        {0x32, 2, true},  {0x32, 15, false}, {0x31, 2, true},  // asked again: still refused
    };
    uint8_t sequence = 0;
    for (const Row& row : table) {
        SCOPED_TRACE(testing::Message() << "memory " << int(row.memory) << ", block " << int(row.block));
        // The sequence number goes up with each row, so a late answer to an earlier row cannot
        // pass for this one.
        const Bytes request = Frame(++sequence, {0x18, row.memory, row.block, 0});
        ASSERT_TRUE(host.Write(request));
        const Bytes answer = host.ReadAnswer();
        if (row.refused) {
            EXPECT_EQ(answer, Frame(sequence, {0x18, 0x33}));
        } else {
            EXPECT_EQ(answer, ExpectedAnswer(request));
            EXPECT_EQ(answer.size(), 73u);  // the block number and 64 bytes
        }
    }
    const Bytes size = Frame(++sequence, {0x17, 0x32});  // the memory's size is still told
    ASSERT_TRUE(host.Write(size));
    EXPECT_EQ(host.ReadAnswer(), Frame(sequence, {0x17, 0x00, 16, 0}));
    const EmulatorCounters counters = emulator_->Counters();
    // Four of the eight rows ask for block 2, and the repeat counts again. The total stays 0,
    // because these reads and late answers are kept out of it, whereas lost answers are included.
    EXPECT_EQ(counters.faults.badBlockReads, 4u);
    EXPECT_EQ(counters.faults.Total(), 0u);
}

// A device that went away after its third answer: nothing comes back, and what it is sent
// changes nothing.
TEST_F(PtyEmulatorTest, FallsSilentForGoodAfterItsLastAnswer)
{
    EmulatorOptions options;
    options.faults.silentAfter = 3;
    StartEmulator(options);
    HostPort host(emulator_->SlavePath(), B9600);
    ASSERT_TRUE(host.IsOpen());

    for (uint8_t k = 1; k <= 3; ++k) {
        const Bytes request = Frame(k, {0x18, 0x31, k, 0});
        ASSERT_TRUE(host.Write(request));
        EXPECT_EQ(host.ReadAnswer(), ExpectedAnswer(request)) << "answer " << int(k);
    }
    ASSERT_TRUE(host.Write(Frame(4, {0x18, 0x31, 4, 0})));
    ASSERT_TRUE(host.Write(Frame(5, {0x77, 0xF0})));  // all relays off, if it still acted
    ASSERT_TRUE(host.Write(Frame(6, {0x75})));
    // All three must have been taken in before the relays are looked at, or unchanged relays would
    // prove nothing. Silenced requests still count as received, which gives 6 below.
    ASSERT_TRUE(WaitFor([&] { return emulator_->Counters().faults.silenced == 3; }));
    EXPECT_TRUE(host.StaysQuiet());
    EXPECT_EQ(emulator_->Status().relays, kAllRelaysOn);
    EXPECT_EQ(emulator_->AnswersSent(), 3u);
    EXPECT_EQ(emulator_->RequestsReceived(), 6u);
}

TEST_F(PtyEmulatorTest, RefusesAnUnsupportedSpeed)
{
    EmulatorOptions options;
    options.baud = 1200;
    // Made by hand, since StartEmulator insists on success. The message must name the refused
    // speed.
    PtyEmulator emulator(options);
    std::string error;
    EXPECT_FALSE(emulator.Start(&error));
    EXPECT_NE(error.find("1200"), std::string::npos) << error;
}

class LinkTest : public PtyEmulatorTest {
protected:
    // Gives each test its own new folder, under TMPDIR unless that is unset or empty. mkdtemp
    // fills in the name within the string's own buffer, so dir_ is copied only afterwards.
    void SetUp() override
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/pk-emu-link-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        link_ = dir_ + "/kestra";
    }
    void TearDown() override
    {
        // The emulator goes first, while its link and folder are still there for it to clean up.
        // The unlink then clears a plain file a test may have left and fails harmlessly if there
        // is none; the folder must be empty before rmdir.
        emulator_.reset();
        unlink(link_.c_str());
        rmdir(dir_.c_str());
    }

    static std::string Target(const std::string& link)
    {
        char buffer[4096];
        const ssize_t size = readlink(link.c_str(), buffer, sizeof buffer);
        // readlink does not end its result with a zero byte, so the length has to be passed on. A
        // path that is missing or is not a link gives an empty string.
        return size < 0 ? std::string() : std::string(buffer, static_cast<size_t>(size));
    }

    static bool Exists(const std::string& path)
    {
        struct stat info {};
        // Looks at the link itself, not at its target. With stat, a link left pointing at a
        // vanished slave would seem to be gone.
        return lstat(path.c_str(), &info) == 0;
    }

    std::string dir_;
    std::string link_;
};

TEST_F(LinkTest, PointsAtTheSlaveUntilStopped)
{
    // A stale link must be replaced, while a plain file in the same place makes Start fail, as the
    // next test shows.
    ASSERT_EQ(symlink("/dev/null", link_.c_str()), 0);  // left behind by an earlier run
    EmulatorOptions options;
    options.linkPath = link_;
    StartEmulator(options);
    EXPECT_EQ(Target(link_), emulator_->SlavePath());

    {
        HostPort host(link_, B9600);
        ASSERT_TRUE(host.IsOpen());
        const Bytes request = Frame(1, {0x75});
        ASSERT_TRUE(host.Write(request));
        EXPECT_EQ(host.ReadAnswer(), ExpectedAnswer(request));
    }

    emulator_->Stop();
    EXPECT_FALSE(Exists(link_));
}

TEST_F(LinkTest, LeavesAFileThatIsNotALinkAlone)
{
    const int fd = open(link_.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);

    EmulatorOptions options;
    options.linkPath = link_;
    PtyEmulator emulator(options);
    std::string error;
    EXPECT_FALSE(emulator.Start(&error));
    EXPECT_FALSE(error.empty());
    // Checks that the path is still a regular file after the failed start, using lstat so that a
    // link put in its place would not be followed.
    struct stat info {};
    ASSERT_EQ(lstat(link_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
}

// A link in a folder that does not exist yet gets its folder; one whose folder cannot be
// made fails with a message that names that folder and the reason.
TEST_F(LinkTest, MakesAMissingFolderAndNamesOneItCannotMake)
{
    // Two levels are missing, so making only the last folder would not be enough.
    const std::string folder = dir_ + "/ports/nested";
    const std::string link = folder + "/COM1";
    {
        EmulatorOptions options;
        options.linkPath = link;
        PtyEmulator emulator(options);
        std::string error;
        ASSERT_TRUE(emulator.Start(&error)) << error;
        EXPECT_EQ(Target(link), emulator.SlavePath());
    }
    // The emulator was destroyed without a call to Stop, and its link is gone all the same. The
    // folders it made remain: each rmdir succeeds only if its folder exists and is empty, the
    // inner one first.
    EXPECT_FALSE(Exists(link));
    EXPECT_EQ(rmdir(folder.c_str()), 0);
    EXPECT_EQ(rmdir((dir_ + "/ports").c_str()), 0);

    const int fd = open(link_.c_str(), O_CREAT | O_WRONLY, 0600);  // a file where a folder should be
    ASSERT_GE(fd, 0);
    close(fd);
    EmulatorOptions options;
    // The link's folder would have to be link_, which is a plain file. The message must give that
    // path together with the system's own reason.
    options.linkPath = link_ + "/COM1";
    PtyEmulator emulator(options);
    std::string error;
    EXPECT_FALSE(emulator.Start(&error));
    EXPECT_NE(error.find("cannot make the folder " + link_), std::string::npos) << error;
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
}

}  // namespace
}  // namespace pk::emu
