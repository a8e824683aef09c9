// CWindowTasks on windows of the test's own thread: work handed over from other threads runs
// on the window's thread in each thread's order, a waiting worker is served while the window
// waits for it, a task that waits for the user holds only its own queue, and nothing queued
// runs, or stays behind, once the window is gone.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ui/handles.h"
#include "ui/window_tasks.h"

namespace {

// How long a test waits for what must happen before it calls it a hang; nothing is timed.
constexpr DWORD kPatienceMs = 10000;

// A window of the calling thread, destroyed with the object unless the test does it first.
class CTestWindow {
public:
    CTestWindow()
        : hwnd_(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr))
    {
    }
    ~CTestWindow() { Destroy(); }
    CTestWindow(const CTestWindow&) = delete;
    CTestWindow& operator=(const CTestWindow&) = delete;

    HWND Handle() const { return hwnd_; }
    void Destroy()
    {
        if (hwnd_ != nullptr)
            DestroyWindow(std::exchange(hwnd_, nullptr));
    }

private:
    HWND hwnd_;
};

// Serves whatever is waiting in this thread's message queue now.
void ServeWaitingMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Serves this thread's messages until `done()` holds; false when it still does not after
// kPatienceMs.
template <typename Done>
bool ServeMessagesUntil(Done done)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > kPatienceMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        ServeWaitingMessages();
    }
    return true;
}

// What a task leaves behind when it runs, kept on the window's thread.
struct Ran {
    int thread;
    int sequence;
    DWORD threadId;
};

class WindowTasksTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(window_.Handle(), nullptr);
        ASSERT_TRUE(tasks_.Attach(window_.Handle()));
    }

    CTestWindow window_;
    pk::ui::CWindowTasks tasks_;
    const DWORD windowThread_ = GetCurrentThreadId();
};

TEST_F(WindowTasksTest, TasksFromOtherThreadsRunOnTheWindowThreadInEachThreadsOrder)
{
    constexpr int kThreads = 3;
    constexpr int kTasksEach = 300;
    std::vector<Ran> ran;
    std::vector<std::thread> posters;
    for (int thread = 0; thread < kThreads; ++thread) {
        posters.emplace_back([this, &ran, thread] {
            for (int sequence = 0; sequence < kTasksEach; ++sequence)
                tasks_.Post([&ran, thread, sequence] { ran.push_back({thread, sequence, GetCurrentThreadId()}); });
        });
    }
    for (std::thread& poster : posters)
        poster.join();  // posting never waits for the window
    ASSERT_TRUE(ServeMessagesUntil([&] { return ran.size() == kThreads * kTasksEach; })) << ran.size() << " ran";

    std::vector<int> next(kThreads, 0);
    for (const Ran& task : ran) {
        EXPECT_EQ(task.threadId, windowThread_);
        EXPECT_EQ(task.sequence, next[static_cast<size_t>(task.thread)]) << "thread " << task.thread;
        next[static_cast<size_t>(task.thread)] = task.sequence + 1;
    }
}

TEST_F(WindowTasksTest, APostLatestReplacesTheWaitingTaskOfItsKeyInThatTasksPlace)
{
    std::vector<std::wstring> shown;
    auto show = [&shown](std::wstring text) { return [&shown, text] { shown.push_back(text); }; };
    // All of it waits: the window's thread serves nothing until the worker has ended.
    std::thread worker([&] {
        tasks_.Post(show(L"first"));
        tasks_.PostLatest(1, show(L"key 1, old"));
        tasks_.Post(show(L"between"));
        tasks_.PostLatest(2, show(L"key 2"));
        tasks_.PostLatest(1, show(L"key 1, new"));
    });
    worker.join();
    ASSERT_TRUE(ServeMessagesUntil([&] { return shown.size() == 4; }));
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"first", L"key 1, new", L"between", L"key 2"}));

    // Once run, a key has nothing waiting to replace: the next task of it is a new one.
    tasks_.PostLatest(1, show(L"key 1, later"));
    ASSERT_TRUE(ServeMessagesUntil([&] { return shown.size() == 5; }));
    EXPECT_EQ(shown.back(), L"key 1, later");
}

TEST_F(WindowTasksTest, TasksStillQueuedWhenTheWindowIsDestroyedAreReleasedAndNeverRun)
{
    int ran = 0;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    std::thread worker([&, held = std::move(held)] {
        for (int i = 0; i < 5; ++i)
            tasks_.Post([&ran, held] { ++ran; });
        tasks_.PostLatest(7, [&ran, held] { ++ran; });
    });
    worker.join();
    ASSERT_FALSE(watch.expired()) << "the tasks hold the object while they wait";

    window_.Destroy();
    EXPECT_TRUE(watch.expired()) << "the queued tasks were not released with the window";
    ServeWaitingMessages();
    EXPECT_EQ(ran, 0);
}

TEST_F(WindowTasksTest, HandOffsAfterTheWindowIsGoneAreReleasedAtOnceAndRunNothing)
{
    window_.Destroy();
    bool ran = false;
    bool runAnswered = true;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    std::thread worker([&, held = std::move(held)] {
        tasks_.Post([&ran, held] { ran = true; });
        tasks_.PostLatest(0, [&ran, held] { ran = true; });
        runAnswered = tasks_.Run([&ran] { ran = true; });
    });
    worker.join();
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(runAnswered);
    ServeWaitingMessages();
    EXPECT_FALSE(ran);
}

TEST_F(WindowTasksTest, DetachReleasesTheQueueWhileTheWindowStaysAndAttachServesItAgain)
{
    int ran = 0;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    tasks_.Post([&ran, held] { ++ran; });
    held.reset();
    tasks_.Detach();
    EXPECT_TRUE(watch.expired());
    tasks_.Post([&ran] { ++ran; });
    ServeWaitingMessages();  // the wake-up of the first task is still in the message queue
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(IsWindow(window_.Handle()));

    ASSERT_TRUE(tasks_.Attach(window_.Handle()));
    tasks_.Post([&ran] { ran += 10; });
    ASSERT_TRUE(ServeMessagesUntil([&] { return ran == 10; }));
}

// The window's thread waits for the worker (as a dialog waits for its search thread to end)
// while the worker waits for the window's answer: the answer is still given.
TEST_F(WindowTasksTest, RunIsServedWhileTheWindowThreadWaitsForTheRunningThread)
{
    std::vector<std::wstring> order;
    DWORD answeredOn = 0;
    bool answered = false;
    pk::ui::CThread worker;
    ASSERT_TRUE(worker.Start([&] {
        tasks_.Post([&] { order.push_back(L"posted 1"); });
        tasks_.Post([&] { order.push_back(L"posted 2"); });
        answered = tasks_.Run([&] {
            order.push_back(L"run");
            answeredOn = GetCurrentThreadId();
        });
    }));
    ASSERT_TRUE(worker.Join(kPatienceMs)) << "the window's thread and the worker wait for each other";
    EXPECT_TRUE(answered);
    EXPECT_EQ(answeredOn, windowThread_);
    // The worker's earlier posts come before what it runs.
    EXPECT_EQ(order, (std::vector<std::wstring>{L"posted 1", L"posted 2", L"run"}));
}

// The main window's relay boxes: a task that runs a message loop of its own (a box up until
// the user confirms it) holds the tasks behind it in its queue, while another queue of the
// same window goes on. A worker that needs the window's answer meanwhile gets it at once.
TEST_F(WindowTasksTest, ATaskWithAMessageLoopHoldsOnlyTheTasksBehindItInItsOwnQueue)
{
    pk::ui::CWindowTasks quick;
    ASSERT_TRUE(quick.Attach(window_.Handle()));
    std::vector<std::wstring> order;
    bool quickRan = false;
    bool workerJoined = false;
    bool answered = false;
    bool boxLoopSawQuick = false;
    tasks_.Post([&] {
        order.push_back(L"box 1 up");
        pk::ui::CThread worker;
        worker.Start([&] {
            quick.Post([&] {
                order.push_back(L"quick");
                quickRan = true;
            });
            tasks_.Post([&] { order.push_back(L"box 2 up"); });
            answered = tasks_.Run([&] { order.push_back(L"answer"); });
        });
        workerJoined = worker.Join(kPatienceMs);
        boxLoopSawQuick = ServeMessagesUntil([&] { return quickRan; });
        ServeWaitingMessages();
        order.push_back(L"box 1 confirmed");
    });
    ASSERT_TRUE(ServeMessagesUntil([&] { return order.size() == 5; })) << order.size();
    EXPECT_TRUE(workerJoined);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(boxLoopSawQuick);
    EXPECT_EQ(order, (std::vector<std::wstring>{L"box 1 up", L"answer", L"quick", L"box 1 confirmed", L"box 2 up"}));
}

TEST_F(WindowTasksTest, ATaskThatThrowsLeavesTheTasksBehindItToRun)
{
    bool ranAfter = false;
    tasks_.Post([] { throw std::runtime_error("a task that fails"); });
    tasks_.Post([&] { ranAfter = true; });
    EXPECT_TRUE(ServeMessagesUntil([&] { return ranAfter; }));
}

}  // namespace
