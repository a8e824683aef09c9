// Which thread each kind of sink gets its events on. This thread is a single-threaded
// apartment, as the clients of VBA, VB6, Delphi and the script host are: a plain sink
// advised here gets its events here, in order, while the thread takes messages, and a
// thread that stops taking them holds up neither the requests nor the watchdog's feeding.
// An agile sink, and a sink advised from the multithreaded apartment, get theirs directly
// on the worker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "driver_fixture.h"
#include "emulator_counters.h"

namespace pk::test {
namespace {

using namespace std::chrono_literals;
using Agility = EventRecorder::Agility;

constexpr wchar_t kFrameLogVariable[] = L"PELTAKESTRA17_FRAME_LOG";  // as integrators set it

// The same events, with the same arguments of the same types, in the same order.
void ExpectSameEvents(const std::vector<RecordedEvent>& got, const std::vector<RecordedEvent>& fired)
{
    ASSERT_EQ(got.size(), fired.size());
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].id, fired[i].id) << "event " << i;
        EXPECT_EQ(got[i].flags, fired[i].flags);
        ASSERT_EQ(got[i].args.size(), fired[i].args.size()) << "event " << i;
        for (size_t a = 0; a < got[i].args.size(); ++a) {
            const RecordedArg& x = got[i].args[a];
            const RecordedArg& y = fired[i].args[a];
            EXPECT_EQ(x.type, y.type) << "event " << i << " argument " << a;
            EXPECT_EQ(x.number, y.number) << "event " << i << " argument " << a;
            EXPECT_EQ(x.text, y.text);
            EXPECT_EQ(x.bytes, y.bytes) << "event " << i << " argument " << a;
            EXPECT_EQ(x.innerType, y.innerType);
            EXPECT_EQ(x.lowerBound, y.lowerBound);
        }
    }
}

void ExpectAllOnThread(const std::vector<RecordedEvent>& events, DWORD thread)
{
    for (size_t i = 0; i < events.size(); ++i)
        ASSERT_EQ(events[i].thread, thread) << "event " << i << " (id " << events[i].id << ")";
}

size_t CountOf(const std::vector<RecordedEvent>& events, DISPID id)
{
    size_t n = 0;
    for (const RecordedEvent& e : events)
        n += e.id == id;
    return n;
}

class ApartmentEventsTest : public ::testing::Test {
protected:
    EmulatorSet emulators_;
    EventRecorder onWorker_;                 // agile: the driver's own account of what it fired
    EventRecorder onThisThread_{Agility::Plain};
    IPeltaKestra17* driver_ = nullptr;
    comclient::CAdvise toWorker_, toThisThread_;

    void SetUp() override
    {
        driver_ = CreateDriver();
        ASSERT_NE(driver_, nullptr) << "the driver is not registered";
        ASSERT_EQ(toWorker_.Connect(driver_, DIID__IPeltaKestra17Events, &onWorker_), S_OK);
        ASSERT_EQ(toThisThread_.Connect(driver_, DIID__IPeltaKestra17Events, &onThisThread_), S_OK);
    }

    void TearDown() override
    {
        if (driver_ == nullptr)
            return;
        driver_->Uninitialize();
        toWorker_.Disconnect();
        toThisThread_.Disconnect();
        driver_->Release();
        // The dispatcher gives back its pointer to this thread's sink with a call here.
        onThisThread_.PumpUntil([](const auto&) { return false; }, 200ms);
    }

    // Waits (without taking messages) until the worker has fired `count` events `id`.
    bool FiredOnWorker(DISPID id, size_t count, std::chrono::milliseconds limit = 60s)
    {
        return onWorker_.WaitFor(id, count, limit);
    }

    // Takes messages until this thread's sink has every event the worker fired so far.
    bool PumpUntilCaughtUp(std::chrono::milliseconds limit = 60s)
    {
        const size_t fired = onWorker_.Events().size();
        return onThisThread_.PumpUntil([fired](const auto& events) { return events.size() >= fired; }, limit);
    }
};

TEST_F(ApartmentEventsTest, APlainSinkGetsEveryEventOnItsOwnThreadInOrder)
{
    ASSERT_EQ(driver_->Initialize(BYTE(emulators_.Port(EmulatorKind::Ok)), 9600, 50, 300), S_OK);
    constexpr int kRounds = 5;
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(driver_->GetDeviceType(), S_OK);
        ASSERT_EQ(driver_->GetDeviceMode(), S_OK);
        ASSERT_EQ(driver_->PIGetRelayState(), S_OK);
        ASSERT_EQ(driver_->GetTableStruct(0), S_OK);
        ASSERT_EQ(driver_->GetTableStruct(4), S_OK);  // not defined
        ASSERT_EQ(driver_->GetFieldStruct(0, 0), S_OK);
        ASSERT_EQ(driver_->GetFieldValue(0, 0, 0), S_OK);
        ASSERT_EQ(driver_->GetEEPROMMemorySize(), S_OK);
    }
    ASSERT_TRUE(FiredOnWorker(kOnResponseReceived, 8 * kRounds));
    ASSERT_TRUE(PumpUntilCaughtUp());

    const std::vector<RecordedEvent> fired = onWorker_.Events();
    const std::vector<RecordedEvent> got = onThisThread_.Events();
    ExpectSameEvents(got, fired);
    ExpectAllOnThread(got, GetCurrentThreadId());
    EXPECT_NE(fired.front().thread, GetCurrentThreadId()) << "the agile sink is called on the worker";
    // Every kind of argument travelled: text, 64-bit numbers, byte arrays by reference.
    for (DISPID id : {kOnGetTableStruct, kOnTableNotDefined, kOnGetFieldStruct, kOnGetFieldValue,
                      kOnGetRelayState, kOnGetMemorySize, kOnGetDeviceMode})
        EXPECT_EQ(CountOf(got, id), size_t(kRounds)) << "event " << id;
}

// A thread that stops taking messages (a macro in a loop without DoEvents, a long handler)
// only makes its events wait: the worker goes on, and the device's watchdog is fed by the
// requests this very thread queues.
TEST_F(ApartmentEventsTest, AThreadThatTakesNoMessagesFor10sHoldsUpNothingAndLosesNothing)
{
    wchar_t port[16] = L"";
    GetEnvironmentVariableW(L"PK_EMU_PORT_WATCHDOG", port, 16);
    ASSERT_NE(port[0], L'\0') << "the runner starts the watchdog's emulator with --watchdog";
    ASSERT_EQ(driver_->Initialize(BYTE(_wtoi(port)), 9600, 50, 300), S_OK);

    const auto start = std::chrono::steady_clock::now();
    uint64_t feeds = EmulatorCounters(port)["watchdog_feeds"];
    int requests = 0;
    for (int second = 1; second <= 10; ++second) {
        while (std::chrono::steady_clock::now() < start + second * 1s) {
            ASSERT_EQ(driver_->ResetWatchDog(), S_OK);
            ++requests;
            Sleep(200);  // takes no messages
        }
        const uint64_t now = EmulatorCounters(port)["watchdog_feeds"];
        EXPECT_GT(now, feeds) << "no feeding during second " << second;
        feeds = now;
    }
    ASSERT_TRUE(FiredOnWorker(kOnResponseReceived, size_t(requests), 20s));
    EXPECT_TRUE(onThisThread_.Events().empty()) << "nothing reached the sink while its thread took no messages";

    ASSERT_TRUE(PumpUntilCaughtUp());
    ExpectSameEvents(onThisThread_.Events(), onWorker_.Events());
    ExpectAllOnThread(onThisThread_.Events(), GetCurrentThreadId());
}

std::vector<std::string> FrameLogNotes(const std::wstring& path)
{
    std::ifstream in(std::string(path.begin(), path.end()));
    std::vector<std::string> notes;
    std::string line;
    while (std::getline(in, line))
        if (const size_t at = line.find(" note "); at != std::string::npos)
            notes.push_back(line.substr(at + 6));
    return notes;
}

// More events than the backlog holds, while this thread takes no messages: the newest are
// kept, in order, and the frame log says when the backlog filled and how many it dropped.
TEST_F(ApartmentEventsTest, AnOverflowingBacklogKeepsTheNewestAndTheFrameLogCountsTheRest)
{
    // A driver of its own, created with the frame log on.
    const std::wstring log = TempPath(L"pk_apartment_overflow.log");
    DeleteFileW(log.c_str());
    ASSERT_TRUE(SetEnvironmentVariableW(kFrameLogVariable, log.c_str()));
    IPeltaKestra17* logged = CreateDriver();
    SetEnvironmentVariableW(kFrameLogVariable, nullptr);
    ASSERT_NE(logged, nullptr);
    EventRecorder fired, kept{Agility::Plain};
    comclient::CAdvise toFired, toKept;
    ASSERT_EQ(toFired.Connect(logged, DIID__IPeltaKestra17Events, &fired), S_OK);
    ASSERT_EQ(toKept.Connect(logged, DIID__IPeltaKestra17Events, &kept), S_OK);

    constexpr size_t kBacklog = 4096;  // the documented size
    ASSERT_EQ(logged->Initialize(BYTE(emulators_.Port(EmulatorKind::Ok)), 9600, 50, 300), S_OK);
    constexpr int kRequests = 1600;  // three events each: sent, memory size, answer
    for (int i = 0; i < kRequests; ++i)
        ASSERT_EQ(logged->GetProgMemorySize(), S_OK);
    ASSERT_TRUE(fired.WaitFor(kOnResponseReceived, kRequests, 120s));
    const std::vector<RecordedEvent> all = fired.Events();
    ASSERT_GT(all.size(), kBacklog + 100);

    // One event may have been on its way to this thread when the backlog filled.
    ASSERT_TRUE(kept.PumpUntil([&](const auto& events) { return events.size() >= kBacklog; }, 60s));
    kept.PumpUntil([](const auto&) { return false; }, 500ms);
    const std::vector<RecordedEvent> got = kept.Events();
    ASSERT_GE(got.size(), kBacklog);
    ASSERT_LE(got.size(), kBacklog + 1);
    const std::vector<RecordedEvent> newest(all.end() - ptrdiff_t(kBacklog), all.end());
    ExpectSameEvents(std::vector<RecordedEvent>(got.end() - ptrdiff_t(kBacklog), got.end()), newest);
    const size_t dropped = all.size() - got.size();

    // The next event fits again, which ends the overflow and has its drops counted.
    ASSERT_EQ(logged->GetDeviceType(), S_OK);
    ASSERT_TRUE(fired.WaitFor(kOnResponseReceived, kRequests + 1));
    const size_t firedInAll = fired.Events().size();
    ASSERT_TRUE(kept.PumpUntil([&](const auto& events) { return events.size() == firedInAll - dropped; }));
    logged->Uninitialize();
    toFired.Disconnect();
    toKept.Disconnect();
    logged->Release();
    kept.PumpUntil([](const auto&) { return false; }, 200ms);

    const std::vector<std::string> notes = FrameLogNotes(log);
    DeleteFileW(log.c_str());
    std::ostringstream ended;
    ended << "has room again: " << dropped << " events dropped, " << dropped << " in all";
    int advised = 0, full = 0, room = 0;
    for (const std::string& note : notes) {
        advised += note.find("advised from a single-threaded apartment") != std::string::npos;
        full += note.find("full (4096 events): the oldest are dropped") != std::string::npos;
        room += note.find(ended.str()) != std::string::npos;
    }
    EXPECT_EQ(advised, 1);
    EXPECT_EQ(full, 1);
    EXPECT_EQ(room, 1) << "expected \"" << ended.str() << "\"";
}

TEST_F(ApartmentEventsTest, AnAgileSinkAndASinkAdvisedFromTheMtaAreCalledOnTheWorker)
{
    // A plain sink, advised on a thread of the multithreaded apartment through the same
    // pointer (in-process clients may call from threads of their own).
    EventRecorder fromMta{Agility::Plain};
    std::atomic<int> step{0};
    HRESULT advised = E_FAIL, unadvised = E_FAIL;
    DWORD mtaThread = 0;
    std::thread mta([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        mtaThread = GetCurrentThreadId();
        {
            comclient::CAdvise advise;
            advised = advise.Connect(driver_, DIID__IPeltaKestra17Events, &fromMta);
            step = 1;
            while (step != 2)
                Sleep(10);
            unadvised = advise.Disconnect();
        }
        CoUninitialize();
    });
    while (step != 1)
        Sleep(10);
    ASSERT_EQ(advised, S_OK);
    ASSERT_EQ(toThisThread_.Disconnect(), S_OK);

    ASSERT_EQ(driver_->Initialize(BYTE(emulators_.Port(EmulatorKind::Ok)), 9600, 50, 300), S_OK);
    ASSERT_EQ(driver_->GetDeviceType(), S_OK);
    ASSERT_EQ(driver_->PIGetRelayState(), S_OK);
    // Neither needs this thread to take messages.
    ASSERT_TRUE(onWorker_.WaitFor(kOnResponseReceived, 2));
    ASSERT_TRUE(fromMta.WaitFor(kOnResponseReceived, 2));
    step = 2;
    mta.join();
    EXPECT_EQ(unadvised, S_OK);

    const std::vector<RecordedEvent> fired = onWorker_.Events();
    const DWORD worker = fired.front().thread;
    EXPECT_NE(worker, GetCurrentThreadId());
    EXPECT_NE(worker, mtaThread);
    ExpectAllOnThread(fired, worker);
    ExpectAllOnThread(fromMta.Events(), worker);
    ExpectSameEvents(fromMta.Events(), fired);
}

// The dispatchers are held in calls to this thread, which takes no messages, with more events
// behind them: Unadvise and the driver's release here return all the same, and the sinks get
// nothing after them, not even the calls that were on their way.
TEST_F(ApartmentEventsTest, UnadviseAndReleaseReturnWhileTheDispatcherWaitsForThisThread)
{
    // Advised without holding on to the point, which would keep the driver alive.
    EventRecorder second{Agility::Plain};
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(comclient::FindConnectionPoint(driver_, DIID__IPeltaKestra17Events, &point), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(static_cast<IDispatch*>(&second), &cookie), S_OK);
    point->Release();

    ASSERT_EQ(driver_->Initialize(BYTE(emulators_.Port(EmulatorKind::Ok)), 9600, 50, 300), S_OK);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(driver_->GetDeviceType(), S_OK);
    ASSERT_TRUE(FiredOnWorker(kOnResponseReceived, 10));
    Sleep(200);  // the dispatchers are in their calls to this thread by now

    // Neither waits for this thread, which takes no messages until both have returned.
    EXPECT_EQ(toThisThread_.Disconnect(), S_OK);
    driver_->Uninitialize();
    toWorker_.Disconnect();
    driver_->Release();  // the second sink is still advised
    driver_ = nullptr;

    // The calls that were on their way arrive now and are dropped.
    EXPECT_TRUE(second.PumpUntil([&](const auto&) { return second.References() == 1; }, 10s))
        << "the driver gives back every reference to the sink, " << second.References() << " left";
    EXPECT_TRUE(onThisThread_.PumpUntil([&](const auto&) { return onThisThread_.References() == 1; }, 10s));
    second.PumpUntil([](const auto&) { return false; }, 500ms);
    EXPECT_TRUE(onThisThread_.Events().empty()) << onThisThread_.Events().size() << " events after Unadvise";
    EXPECT_TRUE(second.Events().empty()) << second.Events().size() << " events after the driver went";
}

}  // namespace
}  // namespace pk::test
