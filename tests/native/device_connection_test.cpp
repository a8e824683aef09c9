// The connection's rules against the emulator on lines that lose, delay or refuse answers:
// an action is never done twice, a lost speed confirmation does not lose the device, and a
// transfer is whole or ends where it failed, saying so.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "core/device/command_codes.h"
#include "core/device/device_connection.h"
#include "core/device/request_builders.h"
#include "pty/pty_emulator.h"
#include "pty_fixture.h"

namespace pk {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// The emulator's link and the connection's Start both take this number, so the two ends meet on
// the same port.
constexpr unsigned kPort = 31;

// Records what the connection tells its shell, and keeps dump files in memory.
class RecordingConnection : public CDeviceConnection {
public:
    // The hooks below lock mutex_ and fill this class's containers, which are destroyed before the
    // base destructor runs. Stopping here keeps the worker from calling into members that are
    // gone.
    ~RecordingConnection() override { Stop(); }

    // Which fields are filled depends on the hook that made the record: an answer sets decoded, a
    // failure sets error, and a stopped transfer sets both stop and error.
    struct Outcome {
        Bytes request;
        bool answered = false;
        DecodeResult decoded;
        ErrorSnapshot error;
        std::optional<TransferStop> stop;
    };

    // Waits until `count` outcomes (answers, failures, stops) have come.
    std::vector<Outcome> WaitForOutcomes(size_t count)
    {
        // Outcomes are never cleared, so `count` runs from the start of the connection, not from
        // this call: a test that has waited for two asks for three next. After 60 s the list is
        // returned even if it is shorter, so callers check its size before indexing.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, 60s, [&] { return outcomes_.size() >= count; });
        return outcomes_;
    }
    // Waits until the queue is empty and the worker has nothing in hand for a while.
    std::vector<Outcome> Settle()
    {
        // An attempt may wait about 350 ms without writing anything; a second of quiet with
        // nothing queued means the transfer has ended.
        for (int quiet = 0; quiet < 20; std::this_thread::sleep_for(50ms)) {
            const size_t before = SentCount();
            quiet = QueuedCount() == 0 && SentCount() == before ? quiet + 1 : 0;
        }
        // Taken only after the loop, because SentCount locks the same non-recursive mutex through
        // Sent.
        std::lock_guard<std::mutex> lock(mutex_);
        return outcomes_;
    }
    std::vector<Bytes> Sent() const
    {
        // Returns a copy made under the lock, so a test can walk the frames while the worker goes
        // on adding to them.
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    size_t SentCount() const { return Sent().size(); }
    std::vector<Bytes> SentOf(uint8_t command) const
    {
        // Each attempt is recorded as a frame of its own, so the size of the result counts retries
        // too. The loop runs over the copy from Sent and needs no lock.
        std::vector<Bytes> frames;
        for (const Bytes& frame : Sent())
            if (frame[kFrameOffsetCommand] == command)
                frames.push_back(frame);
        return frames;
    }
    Bytes Dump(const std::wstring& file) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A file that was never written gives empty bytes, the same as one that took no block.
        const auto found = dumps_.find(file);
        return found != dumps_.end() ? found->second : Bytes{};
    }
    int DumpsEnded() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return dumpsEnded_;
    }
    bool ConfirmedAtNewSpeed() const { return confirmedAtNewSpeed_; }

    // Block number from which the dump files refuse to take more (a full disk).
    std::optional<size_t> failWritesFromBlock_;

protected:
    void NotifyCommandSent(const CommandPacket& packet) override
    {
        Record([&] { sent_.push_back(packet.data); });
    }
    void OnAnswer(const CommandPacket& request, const uint8_t*, size_t, const DecodeResult& decoded) override
    {
        // Only the decoded form is kept; the raw answer bytes are not recorded.
        Record([&] { outcomes_.push_back({request.data, true, decoded, {}, std::nullopt}); });
    }
    void OnRequestFailed(const CommandPacket& request, const ErrorSnapshot& error) override
    {
        Record([&] { outcomes_.push_back({request.data, false, {}, error, std::nullopt}); });
    }
    void OnTransferStopped(const CommandPacket& request, const TransferStop& stop) override
    {
        // The stop's error is copied to the outcome as well, so tests can compare the error of a
        // failed request and of a stopped transfer in the same way.
        Record([&] { outcomes_.push_back({request.data, false, {}, stop.error, stop}); });
    }
    // Written without Record: the flag is atomic, and no waiter's condition depends on it. It
    // wakes nobody, so tests wait for an outcome first and then read it.
    void OnSettingsConfirmedAtNewSpeed(const CommandPacket&) override { confirmedAtNewSpeed_ = true; }
    // Zero means the block was stored. Any other value is a system error code, which the "file
    // full" case expects to find again in the stop's error.
    uint32_t AppendDumpBlock(const std::wstring& file, const uint8_t* bytes, size_t count) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Bytes& dump = dumps_[file];
        // The blocks already held give the index of the arriving one. With a limit of 2, blocks 0
        // and 1 are stored; then the size is two blocks, 2 >= 2 holds, and block 2 is refused with
        // nothing of it added.
        if (failWritesFromBlock_ && dump.size() / kMemoryBlockSize >= *failWritesFromBlock_)
            return 28;  // ENOSPC
        dump.insert(dump.end(), bytes, bytes + count);
        return 0;
    }
    void EndDump(const std::wstring&) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counts ends over all files, so a second end of the same file shows up as 2.
        ++dumpsEnded_;
    }

private:
    // Changes the records under the lock that WaitForOutcomes holds while testing its condition,
    // so a new outcome cannot slip in unnoticed between the test and the sleep. The lock is
    // released before the notification, so a woken waiter does not run straight into it.
    template <class F>
    void Record(F f)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            f();
        }
        changed_.notify_all();
    }

    // Mutable because the const getters lock it as well.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Bytes> sent_;
    std::vector<Outcome> outcomes_;
    std::map<std::wstring, Bytes> dumps_;
    int dumpsEnded_ = 0;
    std::atomic<bool> confirmedAtNewSpeed_{false};
};

// Gives each test its own port folder, emulator and connection. A test calls StartEmulator with
// its faults first, then queues requests and compares what the connection reported with the state
// of the emulated device.
class DeviceConnectionTest : public ::testing::Test {
protected:
    // Returns void because the ASSERT macros it uses can only leave a void function.
    void StartEmulator(const emu::FaultPlan& faults)
    {
        emu::EmulatorOptions options;
        options.linkPath = folder_.LinkPath(kPort);
        options.faults = faults;
        emulator_ = std::make_unique<emu::PtyEmulator>(options);
        std::string why;
        // The emulator has to be running before the connection starts, since its link is the port
        // that Start opens.
        ASSERT_TRUE(emulator_->Start(&why)) << why;
        // 9600 baud, 8 data bits, no parity, one stop bit. The speed tests rely on 9600 as the old
        // speed.
        connection_.lineSettings_ = {9600, 8, 0, 0};
        connection_.SetReadTimeouts(20, 150);
        ASSERT_EQ(connection_.Start(kPort), 0u);
    }

    void Queue(const Message& message) { connection_.QueueMessage(message.data(), message.size(), false); }

    // Polls the device until `holds` or a generous bound; the device's timed behaviour
    // (a press is released 200 ms after it began) needs a moment.
    template <class Holds>
    bool DeviceComesTo(Holds holds)
    {
        // Looks every 20 ms for at most 10 s and returns false when the time is up. The steady
        // clock keeps a change of the system time from shortening or stretching the bound.
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(20ms))
            if (holds(emulator_->Status()))
                return true;
        return false;
    }

    test::PortFolder folder_;
    std::unique_ptr<emu::PtyEmulator> emulator_;
    // Declared last so that it is destroyed first: the worker stops while the emulator and the
    // port folder still exist.
    RecordingConnection connection_;
};

TEST_F(DeviceConnectionTest, PressesAndPulsesWhoseAnswerIsLostGoOutOnceAndFail)
{
    emu::FaultPlan faults;
    // The device acts on these commands and only its first answer is lost, so a repeat would carry
    // out the action a second time.
    faults.loseFirstAnswerTo.set(kCmdButtonsControl);
    faults.loseFirstAnswerTo.set(kCmdImpulseRelayState);
    faults.loseFirstAnswerTo.set(kCmdGetState);
    StartEmulator(faults);

    Queue(ButtonsControlMessage(kButtonPower));
    Queue(*PIImpulseRelayStateMessage(0x11, 500));
    const auto outcomes = connection_.WaitForOutcomes(2);
    ASSERT_EQ(outcomes.size(), 2u);
    for (const auto& outcome : outcomes) {
        EXPECT_FALSE(outcome.answered);
        EXPECT_EQ(outcome.error, (ErrorSnapshot{ResultNoLink, 0, ErrorTypeDriver}));
    }
    EXPECT_EQ(connection_.SentOf(kCmdButtonsControl).size(), 1u) << "a second short press would switch it off again";
    EXPECT_EQ(connection_.SentOf(kCmdImpulseRelayState).size(), 1u);
    // The failure reported above says only that no answer came. This looks at the device itself to
    // show that the press took effect.
    EXPECT_TRUE(DeviceComesTo([](const emu::DeviceStatus& s) { return (s.flags & emu::kFlagComputerOn) != 0; }))
        << "the one press reached the device and switched the computer on";

    // Requests safe to repeat keep their attempts: the first state answer is lost too, and
    // the second attempt gets one.
    Queue({kCmdGetState});
    // The two failures from above are still in the list, so the state answer is the third outcome,
    // at index 2.
    const auto state = connection_.WaitForOutcomes(3);
    ASSERT_EQ(state.size(), 3u);
    EXPECT_TRUE(state[2].answered);
    EXPECT_EQ(connection_.SentOf(kCmdGetState).size(), 2u);
}

TEST_F(DeviceConnectionTest, LostSpeedConfirmationEndsWithTheLinkAtTheNewSpeed)
{
    emu::FaultPlan faults;
    // The device takes the new speed but its confirmation is lost, so further attempts at 9600 go
    // unheard. Only an attempt at 19200 can show that the change was made.
    faults.loseFirstAnswerTo.set(kCmdSetPortSettings);
    StartEmulator(faults);

    Queue(*SetPortSettingsMessage(19200, 300));
    Queue({kCmdGetDeviceType});
    const auto outcomes = connection_.WaitForOutcomes(2);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_TRUE(outcomes[0].answered) << "the answer at the new speed confirms the change";
    EXPECT_TRUE(connection_.ConfirmedAtNewSpeed());
    EXPECT_TRUE(outcomes[1].answered) << "the device is still reachable";
    // Both ends and the new read interval are checked: a connection left at 9600 would no longer
    // reach a device at 19200.
    EXPECT_EQ(connection_.CurrentLineSettings().baudRate, 19200u);
    EXPECT_EQ(connection_.CurrentTimeouts().readIntervalTimeout, 300u);
    EXPECT_EQ(emulator_->CurrentBaud(), 19200u);
}

TEST_F(DeviceConnectionTest, SpeedChangeThatNeverReachedTheDeviceKeepsTheOldSpeed)
{
    emu::FaultPlan faults;
    faults.dropEvery = 1;  // a device that hears but never answers: not at 19200 either
    StartEmulator(faults);

    Queue(*SetPortSettingsMessage(19200, 300));
    const auto outcomes = connection_.WaitForOutcomes(1);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].answered);
    EXPECT_EQ(outcomes[0].error.resultCode, uint32_t(ResultNoLink));
    EXPECT_FALSE(connection_.ConfirmedAtNewSpeed());
    // With no answer at 19200 either, the connection must go back to the speed it had, or a device
    // still at 9600 would be lost.
    EXPECT_EQ(connection_.CurrentLineSettings().baudRate, 9600u);
    EXPECT_EQ(connection_.SentOf(kCmdSetPortSettings).size(), size_t(CQueueSerialDevice::kAttempts + 1))
        << "ten attempts at the old speed, one at the new";
}

// The emulator refuses a firmware block beyond its program memory: an image a few blocks
// longer is refused at the first of them, and nothing behind it may follow.
TEST_F(DeviceConnectionTest, UploadStopsAtARefusedBlockAndLeavesTheDeviceProgramming)
{
    StartEmulator({});
    // The image is five blocks longer than the program memory, so there are blocks behind the
    // refused one that could wrongly be sent.
    const size_t programBlocks = emulator_->Memory(emu::MemoryType::Program).size() / kMemoryBlockSize;
    const Bytes image((programBlocks + 5) * kFirmwareBlockSize, 0x5A);
    ASSERT_TRUE(connection_.QueueFirmwareUpload(image, true));

    const auto outcomes = connection_.Settle();
    ASSERT_FALSE(outcomes.empty());
    const auto& last = outcomes.back();
    ASSERT_TRUE(last.stop);
    EXPECT_EQ(last.stop->kind, TransferStop::Kind::FirmwareUpload);
    EXPECT_EQ(last.stop->reason, TransferStop::Reason::Refused);
    // Firmware blocks count from 1: blocks 1 to programBlocks fit, and the next one is the first
    // refused. A refusal is an answer and is not retried, so the frame count below is the same
    // number.
    EXPECT_EQ(last.stop->block, programBlocks + 1);
    EXPECT_EQ(last.stop->error.errorType, uint32_t(ErrorTypeDevice));
    EXPECT_EQ(connection_.SentOf(kCmdFirmwareBlock).size(), programBlocks + 1) << "nothing behind the refused block";
    // Leaving programming mode would start a device with only part of its program, so the command
    // must not follow a stopped upload.
    EXPECT_TRUE(connection_.SentOf(kCmdEnterMainMode).empty());
    EXPECT_EQ(emulator_->Status().mode, emu::DeviceMode::Programming) << "the same upload can be run again";
}

TEST_F(DeviceConnectionTest, UploadStopsAtABlockWithoutAnswer)
{
    emu::FaultPlan faults;
    faults.silentAfter = 4;  // the mode switch and blocks 1 to 3
    StartEmulator(faults);
    ASSERT_TRUE(connection_.QueueFirmwareUpload(Bytes(10 * kFirmwareBlockSize, 1), true));

    const auto outcomes = connection_.Settle();
    // Four answers, for the mode switch and blocks 1 to 3, and then the stop for block 4.
    ASSERT_EQ(outcomes.size(), 5u);
    ASSERT_TRUE(outcomes.back().stop);
    EXPECT_EQ(outcomes.back().stop->reason, TransferStop::Reason::NoAnswer);
    EXPECT_EQ(outcomes.back().stop->block, 4u);
    EXPECT_EQ(outcomes.back().error, (ErrorSnapshot{ResultNoLink, 0, ErrorTypeDriver}));
    const auto blocks = connection_.SentOf(kCmdFirmwareBlock);
    // Blocks 1 to 3 went out once each and block 4 used up its attempts: with ten attempts that
    // makes 13 frames.
    ASSERT_EQ(blocks.size(), 3u + CQueueSerialDevice::kAttempts);
    EXPECT_EQ(blocks.back()[kFrameOffsetCommand + 2], 4) << "block 4 tried, nothing after it";
    EXPECT_TRUE(connection_.SentOf(kCmdEnterMainMode).empty());
}

TEST_F(DeviceConnectionTest, ImageOfMoreThan65535BlocksQueuesNothing)
{
    StartEmulator({});
    // 0x10000 is 65536 blocks, one more than the limit. The upload is refused as a whole, with no
    // first part left in the queue.
    EXPECT_FALSE(connection_.QueueFirmwareUpload(Bytes(0x10000 * kFirmwareBlockSize, 0), true));
    EXPECT_EQ(connection_.QueuedCount(), 0u);
}

// Each way a block of a memory read can fail ends the read at it: the file holds exactly
// the blocks before it, nothing behind it is asked for, and the stop names the block.
TEST_F(DeviceConnectionTest, MemoryReadEndsAtTheFirstBlockThatFails)
{
    // Memory blocks count from 0, unlike firmware blocks, and each case is set to fail at block 2.
    // In the silent case three requests are answered, two of them for blocks 0 and 1. In the last
    // case the device did answer, so the result is ResultOk and the error is the system's 28.
    const struct {
        const char* what;
        emu::FaultPlan faults;
        std::optional<size_t> failWritesFromBlock;
        TransferStop::Reason reason;
        ErrorSnapshot error;
    } cases[] = {
        {"refused block", [] { emu::FaultPlan f; f.badBlock = 2; return f; }(), std::nullopt,
         TransferStop::Reason::Refused, {0x33, 0, ErrorTypeDevice}},
        {"unanswered block", [] { emu::FaultPlan f; f.silentAfter = 3; return f; }(), std::nullopt,
         TransferStop::Reason::NoAnswer, {ResultNoLink, 0, ErrorTypeDriver}},
        {"file full", {}, size_t(2), TransferStop::Reason::FileNotWritten, {ResultOk, 28, ErrorTypeSystem}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh connection and device, because outcomes, frames and dumps add up
        // over a connection's life. The fixture's own connection is not started here.
        auto connectionOfCase = std::make_unique<RecordingConnection>();
        RecordingConnection& read = *connectionOfCase;
        emu::EmulatorOptions options;
        options.linkPath = folder_.LinkPath(kPort);
        options.faults = c.faults;
        emu::PtyEmulator device(options);
        std::string why;
        ASSERT_TRUE(device.Start(&why)) << why;
        read.failWritesFromBlock_ = c.failWritesFromBlock;
        read.lineSettings_ = {9600, 8, 0, 0};
        read.SetReadTimeouts(20, 150);
        ASSERT_EQ(read.Start(kPort), 0u);

        ASSERT_FALSE(read.StartMemoryRead(kMemoryTypeEeprom, L"eeprom.bin").refused);
        const auto outcomes = read.Settle();
        ASSERT_FALSE(outcomes.empty());
        ASSERT_TRUE(outcomes.back().stop);
        EXPECT_EQ(outcomes.back().stop->kind, TransferStop::Kind::MemoryRead);
        EXPECT_EQ(outcomes.back().stop->reason, c.reason);
        EXPECT_EQ(outcomes.back().stop->block, 2u);
        EXPECT_EQ(outcomes.back().stop->memType, kMemoryTypeEeprom);
        EXPECT_EQ(outcomes.back().error, c.error);

        const Bytes memory = device.Memory(emu::MemoryType::Eeprom);
        // Blocks 0 and 1 only. In the "file full" case block 2 arrived but was not stored, so the
        // expected file is the same for all three.
        EXPECT_EQ(read.Dump(L"eeprom.bin"), Bytes(memory.begin(), memory.begin() + 2 * kMemoryBlockSize));
        for (const Bytes& frame : read.SentOf(kCmdGetMemoryBlock))
            EXPECT_LE(frame[kFrameOffsetCommand + 2], 2) << "no block behind the one that failed";
        EXPECT_EQ(read.DumpsEnded(), 1) << "the file is let go";
        // The device is declared after the connection and so is destroyed first; stopping here
        // ends the worker before that. The next case uses the same link path.
        read.Stop();
    }
}

TEST_F(DeviceConnectionTest, WholeMemoryReadEndsItsFileOnce)
{
    StartEmulator({});
    ASSERT_FALSE(connection_.StartMemoryRead(kMemoryTypeData, L"data.bin").refused);
    // The number of blocks depends on the size of the memory, so the test waits for quiet and not
    // for a fixed count of outcomes.
    const auto outcomes = connection_.Settle();
    for (const auto& outcome : outcomes)
        EXPECT_FALSE(outcome.stop);
    EXPECT_EQ(connection_.Dump(L"data.bin"), emulator_->Memory(emu::MemoryType::Data));
    EXPECT_EQ(connection_.DumpsEnded(), 1);
}

}  // namespace
}  // namespace pk
