#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "emulator_set.h"
#include "recording_queue_device.h"

namespace pk {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

class QueueSerialDeviceTest : public ::testing::Test {
protected:
    test::EmulatorSet emulators_;
    test::RecordingQueueDevice device_;

    static void Configure(CQueueSerialDevice& d)
    {
        d.lineSettings_ = {9600, 8, 0, 0};
        // Short time-outs keep ten failing attempts quick.
        d.timeouts = {20, 0, 100, 0, 500};
    }

    void StartDevice(test::EmulatorKind kind, uint32_t readTotalTimeout = 100)
    {
        const unsigned port = emulators_.Port(kind);
        ASSERT_NE(port, 0u);
        Configure(device_);
        device_.timeouts.readTotalTimeoutConstant = readTotalTimeout;
        ASSERT_EQ(device_.Start(port), 0u);
    }

    // Sends the same requests through the started device and through `clean` on a device
    // without faults, and waits for all of their outcomes.
    void AskMixedRequestsHereAndOnACleanLine(test::RecordingQueueDevice& clean);

    void Queue(std::initializer_list<uint8_t> message, bool urgent = false)
    {
        const Bytes bytes(message);
        ASSERT_TRUE(device_.QueueMessage(bytes.data(), bytes.size(), urgent));
    }
};

TEST_F(QueueSerialDeviceTest, SequenceNumbersStartAtOneAndWrapToZero)
{
    StartDevice(test::EmulatorKind::Ok);
    for (int i = 0; i < 256; ++i)
        Queue({0x75});
    ASSERT_TRUE(device_.WaitForOutcomes(256));
    const auto sent = device_.Sent();
    ASSERT_EQ(sent.size(), 256u);
    EXPECT_EQ(sent[0][1], 1);
    EXPECT_EQ(sent[1][1], 2);
    EXPECT_EQ(sent[254][1], 255);
    EXPECT_EQ(sent[255][1], 0);
    for (const Bytes& frame : sent)
        EXPECT_EQ(frame.back(), FrameChecksum(frame.data(), frame.size()));
    EXPECT_TRUE(device_.Failures().empty());
    EXPECT_EQ(device_.Answers()[255][1], 0);  // the emulator echoes the sequence byte
}

TEST_F(QueueSerialDeviceTest, SilentDeviceGetsTenAttemptsThenOneErrorAndTheNextCommandFollows)
{
    StartDevice(test::EmulatorKind::Silent);
    Queue({0x01});
    Queue({0x75});
    ASSERT_TRUE(device_.WaitForOutcomes(2));

    const auto sent = device_.Sent();
    ASSERT_EQ(sent.size(), 20u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(sent[i][4], 0x01);
        EXPECT_EQ(sent[i][1], 1);  // every attempt of one command carries its number
        EXPECT_EQ(sent[10 + i][4], 0x75);
        EXPECT_EQ(sent[10 + i][1], 2);
    }
    const auto failures = device_.Failures();
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].resultCode, ResultNoLink);
    EXPECT_EQ(failures[0].errorType, ErrorTypeDriver);
    EXPECT_EQ(failures[0].command, 0x01);
    EXPECT_EQ(failures[1].command, 0x75);
    EXPECT_EQ(device_.error_.Load(), (ErrorSnapshot{ResultNoLink, failures[1].win32ErrorCode, ErrorTypeDriver}));
}

TEST_F(QueueSerialDeviceTest, AnswerValidOnlyOnTheTenthAttemptIsAccepted)
{
    StartDevice(test::EmulatorKind::Tenth);
    Queue({0x01});
    ASSERT_TRUE(device_.WaitForOutcomes(1));
    EXPECT_EQ(device_.Sent().size(), 10u);
    EXPECT_EQ(device_.Answers().size(), 1u);
    EXPECT_TRUE(device_.Failures().empty());
}

TEST_F(QueueSerialDeviceTest, CorruptOrCutAnswersAreRetried)
{
    StartDevice(test::EmulatorKind::Flaky);
    for (int i = 0; i < 12; ++i)
        Queue({0x75});
    ASSERT_TRUE(device_.WaitForOutcomes(12));
    EXPECT_EQ(device_.Answers().size(), 12u);
    EXPECT_TRUE(device_.Failures().empty());
    EXPECT_GT(device_.Sent().size(), 12u);
    for (const Bytes& answer : device_.Answers())
        EXPECT_TRUE(AnswerChecksumMatches(answer.data(), answer.size()));
}

// Requests that every device answers, several of one command with other arguments, so that
// an answer taken by the wrong request shows in its bytes.
const std::vector<Bytes> kMixedRequests = {
    {0x0D, 0x00}, {0x0D, 0x01}, {0x0D, 0x02}, {0x0E, 0x01, 0x00}, {0x0E, 0x01, 0x01}, {0x0E, 0x01, 0x02},
    {0x0B, 0x01, 0x00, 0x00, 0x00}, {0x0B, 0x01, 0x01, 0x00, 0x00}, {0x0B, 0x01, 0x00, 0x00, 0x01}, {0x13},
    {0x79}, {0x17, 0x32}, {0x18, 0x32, 0x01, 0x00}, {0x02}, {0x0D, 0x07}, {0x01},
};

void QueueSerialDeviceTest::AskMixedRequestsHereAndOnACleanLine(test::RecordingQueueDevice& clean)
{
    Configure(clean);
    ASSERT_EQ(clean.Start(emulators_.Port(test::EmulatorKind::Ok)), 0u);
    for (const Bytes& request : kMixedRequests) {
        ASSERT_TRUE(clean.QueueMessage(request.data(), request.size(), false));
        ASSERT_TRUE(device_.QueueMessage(request.data(), request.size(), false));
    }
    ASSERT_TRUE(clean.WaitForOutcomes(kMixedRequests.size()));
    ASSERT_TRUE(device_.WaitForOutcomes(kMixedRequests.size()));
}

// What the device answers to each request, without the sequence byte and checksum that the
// attempt gave it.
std::vector<Bytes> AnswerContents(const test::RecordingQueueDevice& d)
{
    std::vector<Bytes> contents;
    for (Bytes answer : d.Answers()) {
        answer[kFrameOffsetSequence] = 0;
        answer.pop_back();
        contents.push_back(answer);
    }
    return contents;
}

// Every third answer leaves 400 ms late while an attempt waits 250 ms: a late answer is taken
// by a retry of its own request, and the answers to the other retries, which still follow,
// are skipped by the requests behind it instead of shifting every later answer by one.
TEST_F(QueueSerialDeviceTest, LateAnswersAreTakenOnlyByTheirOwnRequests)
{
    StartDevice(test::EmulatorKind::Late, 250);
    test::RecordingQueueDevice clean;
    ASSERT_NO_FATAL_FAILURE(AskMixedRequestsHereAndOnACleanLine(clean));

    EXPECT_TRUE(device_.Failures().empty());
    EXPECT_EQ(AnswerContents(device_), AnswerContents(clean));
    const auto answers = device_.Answers();
    const auto requests = device_.AnsweredRequests();
    ASSERT_EQ(answers.size(), requests.size());
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i][kFrameOffsetSequence], requests[i][kFrameOffsetSequence]);
        EXPECT_EQ(answers[i][kFrameOffsetCommand], requests[i][kFrameOffsetCommand]);
    }
    const auto ignored = device_.Ignored();
    EXPECT_FALSE(ignored.empty()) << "the line did deliver answers late";
    for (const auto& frame : ignored)
        EXPECT_EQ(frame.second, AnswerMatch::Stale);
    EXPECT_EQ(device_.LearnedSequenceEcho(), SequenceEcho::Echoed);
}

TEST_F(QueueSerialDeviceTest, DeviceThatDoesNotEchoTheSequenceByteIsAnswered)
{
    StartDevice(test::EmulatorKind::NoEcho);
    test::RecordingQueueDevice clean;
    ASSERT_NO_FATAL_FAILURE(AskMixedRequestsHereAndOnACleanLine(clean));
    EXPECT_TRUE(device_.Failures().empty());
    EXPECT_EQ(AnswerContents(device_), AnswerContents(clean));
    EXPECT_EQ(device_.Sent().size(), kMixedRequests.size()) << "every request answered at once";
    EXPECT_EQ(device_.LearnedSequenceEcho(), SequenceEcho::NotEchoed);
}

TEST_F(QueueSerialDeviceTest, LineThatOnlyEchoesAnswersNothing)
{
    StartDevice(test::EmulatorKind::EchoLine);
    Queue({0x01});
    ASSERT_TRUE(device_.WaitForOutcomes(1));
    EXPECT_TRUE(device_.Answers().empty());
    ASSERT_EQ(device_.Failures().size(), 1u);
    EXPECT_EQ(device_.Failures()[0].resultCode, ResultNoLink);
    const auto ignored = device_.Ignored();
    ASSERT_EQ(ignored.size(), size_t(CQueueSerialDevice::kAttempts));
    for (const auto& frame : ignored)
        EXPECT_EQ(frame.second, AnswerMatch::Echo);
}

TEST_F(QueueSerialDeviceTest, DeviceErrorAnswerIsHandedOnOnceAndNotRetried)
{
    StartDevice(test::EmulatorKind::Ok);
    Queue({0x55});  // unknown to the device: error 0x37
    ASSERT_TRUE(device_.WaitForOutcomes(1));
    EXPECT_EQ(device_.Sent().size(), 1u);
    ASSERT_EQ(device_.Answers().size(), 1u);
    EXPECT_EQ(device_.Answers()[0][5], 0x37);
    EXPECT_TRUE(device_.Failures().empty());
}

TEST_F(QueueSerialDeviceTest, UrgentPutsOvertakeTheQueueInReverseOrder)
{
    StartDevice(test::EmulatorKind::Slow, 2000);
    Queue({0x01});
    ASSERT_TRUE(device_.WaitForSends(1));  // the worker holds the first command now
    Queue({0x02});
    Queue({0x13});
    Queue({0x15}, true);
    Queue({0x75}, true);
    ASSERT_TRUE(device_.WaitForOutcomes(5));
    Bytes order;
    for (const Bytes& frame : device_.Sent())
        order.push_back(frame[4]);
    EXPECT_EQ(order, (Bytes{0x01, 0x75, 0x15, 0x02, 0x13}));
}

TEST_F(QueueSerialDeviceTest, ClearingLetsTheCommandInFlightFinishAndDropsTheRest)
{
    StartDevice(test::EmulatorKind::Slow, 2000);
    Queue({0x01});
    ASSERT_TRUE(device_.WaitForSends(1));
    Queue({0x02});
    Queue({0x13});
    device_.ClearQueue();
    EXPECT_EQ(device_.QueuedCount(), 0u);
    Queue({0x75});  // a marker: once it is answered, nothing cleared can still go out
    ASSERT_TRUE(device_.WaitForOutcomes(2));
    const auto sent = device_.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0][4], 0x01);
    EXPECT_EQ(sent[1][4], 0x75);
    EXPECT_EQ(device_.Answers().size(), 2u);
}

TEST_F(QueueSerialDeviceTest, StopOnAClosedPortReturnsWithoutWaiting)
{
    test::RecordingQueueDevice idle;
    idle.Stop();
    idle.Stop();
    EXPECT_FALSE(idle.IsOpen());
    EXPECT_FALSE(idle.IsWorkerRunning());
}

TEST_F(QueueSerialDeviceTest, RestartRunsExactlyOneWorkerAndDiscardsOldRequests)
{
    StartDevice(test::EmulatorKind::Ok);
    Queue({0x01});
    ASSERT_TRUE(device_.WaitForOutcomes(1));
    device_.Stop();
    EXPECT_FALSE(device_.IsOpen());
    EXPECT_FALSE(device_.IsWorkerRunning());

    Queue({0x02});  // queued while stopped: the next start discards it
    StartDevice(test::EmulatorKind::Ok);
    EXPECT_TRUE(device_.IsWorkerRunning());
    EXPECT_EQ(device_.QueuedCount(), 0u);
    Queue({0x75});
    ASSERT_TRUE(device_.WaitForOutcomes(2));
    const auto sent = device_.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1][4], 0x75);
    EXPECT_EQ(sent[1][1], 1);  // a new worker numbers from 1 again
}

TEST_F(QueueSerialDeviceTest, StartOnAMissingPortLeavesNoWorker)
{
    EXPECT_EQ(device_.Start(emulators_.Port(test::EmulatorKind::Missing)), ErrorTypeDriver);
    EXPECT_EQ(device_.error_.Load(), (ErrorSnapshot{ResultOpenFailed, 0, ErrorTypeDriver}));
    EXPECT_FALSE(device_.IsWorkerRunning());
}

TEST_F(QueueSerialDeviceTest, RefusesMessagesThatCannotBeFramed)
{
    const Bytes tooLong(256, 0x01);
    const Bytes shortFrame{0x02, 0x00, 0x00, 0x01, 0x01};
    EXPECT_FALSE(device_.QueueMessage(tooLong.data(), tooLong.size(), false));
    EXPECT_FALSE(device_.QueueMessage(tooLong.data(), 0, false));
    EXPECT_FALSE(device_.QueueWholeFrame(shortFrame.data(), shortFrame.size(), false));
    EXPECT_EQ(device_.QueuedCount(), 0u);
}

TEST_F(QueueSerialDeviceTest, WholeFrameGoesOutWithFreshSequenceAndChecksum)
{
    StartDevice(test::EmulatorKind::Ok);
    const Bytes frame{0x02, 0x77, 0x00, 0x01, 0x01, 0x99};
    ASSERT_TRUE(device_.QueueWholeFrame(frame.data(), frame.size(), false));
    ASSERT_TRUE(device_.WaitForOutcomes(1));
    EXPECT_EQ(device_.Sent()[0], (Bytes{0x02, 0x01, 0x00, 0x01, 0x01, 0x01}));
    EXPECT_EQ(device_.Answers().size(), 1u);
}

TEST_F(QueueSerialDeviceTest, EachDeviceStopsOnlyItsOwnWorker)
{
    StartDevice(test::EmulatorKind::Slow, 2000);
    test::RecordingQueueDevice other;
    Configure(other);
    ASSERT_EQ(other.Start(emulators_.Port(test::EmulatorKind::Ok)), 0u);

    Queue({0x01});
    ASSERT_TRUE(device_.WaitForSends(1));  // busy for a while with a late answer
    other.Stop();
    EXPECT_FALSE(other.IsWorkerRunning());
    EXPECT_TRUE(device_.IsWorkerRunning());
    ASSERT_TRUE(device_.WaitForOutcomes(1));
    EXPECT_EQ(device_.Answers().size(), 1u);  // the busy one finished undisturbed
}

TEST_F(QueueSerialDeviceTest, DestroyingARunningDeviceStopsItsWorker)
{
    const unsigned port = emulators_.Port(test::EmulatorKind::Ok);
    auto running = std::make_unique<test::RecordingQueueDevice>();
    Configure(*running);
    ASSERT_EQ(running->Start(port), 0u);
    const Bytes message{0x75};
    for (int i = 0; i < 20; ++i)
        running->QueueMessage(message.data(), 1, false);
    running.reset();  // sanitizers catch a worker that outlives its object
    test::RecordingQueueDevice next;
    Configure(next);
    EXPECT_EQ(next.Start(port), 0u);  // the port was released
}

// ---- Stopping and ending the object --------------------------------------------------------------

TEST_F(QueueSerialDeviceTest, StopEndsAReadInProgressAtOnceWithOneError)
{
    // Ten attempts of a minute each: without an abort the stop could only give up waiting.
    StartDevice(test::EmulatorKind::Silent, 60000);
    Queue({0x01});
    Queue({0x75});
    ASSERT_TRUE(device_.WaitForSends(1));
    const auto before = std::chrono::steady_clock::now();
    device_.Stop();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
    std::printf("Stop during a read took %lld ms\n", static_cast<long long>(took.count()));

    EXPECT_FALSE(device_.IsWorkerRunning()) << "the worker ended within the stop";
    EXPECT_FALSE(device_.IsOpen());
    EXPECT_EQ(device_.Sent().size(), 1u) << "no further attempts after the stop";
    const auto failures = device_.Failures();
    ASSERT_EQ(failures.size(), 1u) << "the command in hand ends with its error, the queued one waits";
    EXPECT_EQ(failures[0].command, 0x01);
    EXPECT_EQ(failures[0].resultCode, ResultNoLink);
    EXPECT_EQ(failures[0].win32ErrorCode, serial_port::AbortedError());
    EXPECT_EQ(device_.QueuedCount(), 1u);

    // The object is usable again: a new start sends and is answered.
    StartDevice(test::EmulatorKind::Ok);
    Queue({0x75});
    ASSERT_TRUE(device_.WaitForOutcomes(2));
    EXPECT_EQ(device_.Answers().size(), 1u);
}

TEST_F(QueueSerialDeviceTest, SettingsAndASecondStartDoNotWaitForAReadInProgress)
{
    StartDevice(test::EmulatorKind::Silent, 60000);
    Queue({0x01});
    ASSERT_TRUE(device_.WaitForSends(1));
    // What the connection dialog and a second Initialize ask while the worker reads for a
    // minute; a generous bound, far below that minute.
    // The worker clears the shared error triple as it begins its read, which may come just
    // after the send was seen, before or after the second start: the start is tried again
    // until the triple shows its outcome, each try returning at once, and that outcome is
    // what is checked (the worker may clear it again afterwards).
    struct Outcome {
        uint32_t interval = 0;
        uint32_t second = ErrorTypeNone;
        uint32_t resultCode = 0;
    };
    auto answer = std::async(std::launch::async, [this] {
        Outcome outcome;
        device_.SetReadTimeouts(77, 500);
        outcome.interval = device_.CurrentTimeouts().readIntervalTimeout;
        for (int tries = 0; tries < 100 && outcome.resultCode != ResultAlreadyOpen; ++tries) {
            if (tries > 0)
                std::this_thread::sleep_for(10ms);
            outcome.second = device_.Start(emulators_.Port(test::EmulatorKind::Ok));
            outcome.resultCode = device_.error_.Load().resultCode;
        }
        return outcome;
    });
    ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
    const Outcome outcome = answer.get();
    EXPECT_EQ(outcome.interval, 77u);
    EXPECT_EQ(outcome.second, ErrorTypeDriver);
    EXPECT_EQ(outcome.resultCode, ResultAlreadyOpen);
    EXPECT_TRUE(device_.IsOpen()) << "the running connection is kept";
    device_.Stop();
}


// Tells the test when an object has really been deleted, from whichever thread did it.
class DeletionSignal {
public:
    void Deleted()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            deleted_ = true;
        }
        changed_.notify_all();
    }
    bool WaitForDeletion(std::chrono::milliseconds limit = 30s)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return deleted_; });
    }
    bool IsDeleted()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return deleted_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool deleted_ = false;
};

// Holds a hook until the test opens it. It belongs to the test, not to the device, so that
// opening it never touches a device that may be deleted as soon as the hook returns.
class HookGate {
public:
    void Close()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    bool WaitUntilHeld(std::chrono::milliseconds limit = 30s)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return held_; });
    }
    void PassThrough()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    bool held_ = false;
};

// A device whose answer hook can drop the last reference to it, or wait at a gate, and then
// still uses its own members, as the driver object's event firing does.
class RetiringDevice : public test::RecordingQueueDevice {
public:
    RetiringDevice(std::shared_ptr<DeletionSignal> deletion, std::shared_ptr<HookGate> gate, bool retireInHook)
        : deletion_(std::move(deletion)), gate_(std::move(gate)), retireInHook_(retireInHook)
    {
    }
    ~RetiringDevice() override { deletion_->Deleted(); }

    void ShortenStopWait(std::chrono::milliseconds limit) { stopWait_ = limit; }

protected:
    void ProcessResponse(const CommandPacket& request, const uint8_t* answer, size_t length) override
    {
        gate_->PassThrough();
        if (retireInHook_)
            Retire();  // the last owner lets go on the worker thread
        // Still inside the object after the owner let go: this must be live memory.
        seen_.assign(answer, answer + length);
        test::RecordingQueueDevice::ProcessResponse(request, seen_.data(), seen_.size());
    }

private:
    std::shared_ptr<DeletionSignal> deletion_;
    std::shared_ptr<HookGate> gate_;
    bool retireInHook_;
    Bytes seen_;
};

TEST_F(QueueSerialDeviceTest, LastOwnerLettingGoInsideAHookNeitherWaitsForItselfNorCrashes)
{
    const unsigned port = emulators_.Port(test::EmulatorKind::Ok);
    auto deletion = std::make_shared<DeletionSignal>();
    auto gate = std::make_shared<HookGate>();
    auto* device = new RetiringDevice(deletion, gate, true);
    Configure(*device);
    gate->Close();  // the first answer waits until everything is queued
    ASSERT_EQ(device->Start(port), 0u);
    const Bytes message{0x75};
    for (int i = 0; i < 5; ++i)
        device->QueueMessage(message.data(), message.size(), false);
    gate->Open();  // from here on only the worker touches the device
    ASSERT_TRUE(deletion->WaitForDeletion()) << "the worker deleted the object when it left";

    // The port was closed: another object can have it.
    test::RecordingQueueDevice next;
    Configure(next);
    ASSERT_EQ(next.Start(port), 0u);
}

TEST_F(QueueSerialDeviceTest, HookBlockingPastTheStopBoundKeepsTheObjectAliveUntilItReturns)
{
    const unsigned port = emulators_.Port(test::EmulatorKind::Ok);
    auto deletion = std::make_shared<DeletionSignal>();
    auto gate = std::make_shared<HookGate>();
    auto* device = new RetiringDevice(deletion, gate, false);
    Configure(*device);
    device->ShortenStopWait(100ms);
    gate->Close();
    ASSERT_EQ(device->Start(port), 0u);
    const Bytes message{0x75};
    device->QueueMessage(message.data(), message.size(), false);
    ASSERT_TRUE(gate->WaitUntilHeld());

    device->Retire();  // gives up waiting after 100 ms; the hook still runs
    EXPECT_FALSE(deletion->IsDeleted()) << "deleted while the worker was inside it";
    gate->Open();  // the hook goes on using the object, which must still be there
    ASSERT_TRUE(deletion->WaitForDeletion());
}

}  // namespace
}  // namespace pk
