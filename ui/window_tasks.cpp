#include "ui/window_tasks.h"

#include <commctrl.h>

#include <atomic>
#include <utility>

namespace pk::ui {

namespace {

// Registered rather than a number of our own: the driver's dialogs live in other programs'
// processes, where no window can mean anything else by this message.
UINT TaskMessage()
{
    static const UINT message = RegisterWindowMessageW(L"PeltaKestra17.WindowTasks");
    return message;
}

// A number rather than the queue's address: a queue made where a freed one lived must not
// take the freed one's stale wake-ups as its own.
UINT_PTR NextQueueNumber()
{
    static std::atomic<UINT_PTR> last{0};
    return ++last;
}

}  // namespace

CWindowTasks::CWindowTasks() : id_(NextQueueNumber()) {}

CWindowTasks::~CWindowTasks()
{
    Detach();
}

bool CWindowTasks::Attach(HWND window)
{
    Detach();
    if (window == nullptr || TaskMessage() == 0 ||
        !SetWindowSubclass(window, SubclassProc, id_, reinterpret_cast<DWORD_PTR>(this)))
        return false;
    std::lock_guard<std::mutex> guard(lock_);
    window_ = window;
    wakePosted_ = false;
    return true;
}

void CWindowTasks::Detach()
{
    std::deque<Task> dropped;
    HWND window = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        window = std::exchange(window_, nullptr);
        wakePosted_ = false;
        dropped.swap(queue_);
    }
    if (window != nullptr)
        RemoveWindowSubclass(window, SubclassProc, id_);
    // The dropped tasks go here, outside the lock: what they hold may hand work on as it goes.
}

void CWindowTasks::PostKeyed(int key, std::function<void()> task)
{
    // A task that is not taken, or one that is replaced, ends up in `task` and goes after the
    // lock is released.
    std::lock_guard<std::mutex> guard(lock_);
    if (window_ == nullptr)
        return;
    bool replaced = false;
    if (key != kNoKey) {
        for (Task& waiting : queue_) {
            if (waiting.key == key) {
                std::swap(waiting.run, task);
                replaced = true;
                break;
            }
        }
    }
    if (!replaced)
        queue_.push_back({key, std::move(task)});
    // One wake-up message stands for the whole queue, so a burst cannot fill the window's
    // message queue.
    if (!wakePosted_)
        wakePosted_ = PostMessageW(window_, TaskMessage(), id_, 0) != FALSE;
}

// Sent, not posted: a sent message reaches a thread that only serves sent messages while it
// waits (for this very thread, perhaps), and the sender cannot go on before the task has run,
// so the task may use what the sender holds on its stack.
bool CWindowTasks::Run(const std::function<void()>& task)
{
    HWND window = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        window = window_;
    }
    return window != nullptr && SendMessageW(window, TaskMessage(), id_, reinterpret_cast<LPARAM>(&task)) == TRUE;
}

LRESULT CALLBACK CWindowTasks::SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                            DWORD_PTR self)
{
    auto* tasks = reinterpret_cast<CWindowTasks*>(self);
    if (message == TaskMessage() && wParam == id) {
        // The system's message loop cannot carry a C++ exception: a task that throws is
        // dropped, and the queue goes on with the tasks behind it.
        try {
            return tasks->Serve(reinterpret_cast<const std::function<void()>*>(lParam));
        } catch (...) {
            tasks->WakeAgain();
            return FALSE;
        }
    }
    if (message == WM_NCDESTROY)
        tasks->Detach();
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

// A wake-up that arrives while a task of this queue runs a message loop of its own is left
// to that run, which goes on with the queue once the task returns.
LRESULT CWindowTasks::Serve(const std::function<void()>* sent)
{
    if (running_ == 0)
        RunQueued();
    if (sent != nullptr)
        (*sent)();
    return TRUE;
}

void CWindowTasks::RunQueued()
{
    // Counted down also when a task throws, or the queue would never run again.
    struct Depth {
        int& count_;
        explicit Depth(int& running) : count_(running) { ++count_; }
        ~Depth() { --count_; }
    } depth(running_);
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (queue_.empty()) {
                wakePosted_ = false;
                return;
            }
            task = std::move(queue_.front().run);
            queue_.pop_front();
        }
        task();
    }
}

void CWindowTasks::WakeAgain()
{
    if (running_ != 0)
        return;
    std::lock_guard<std::mutex> guard(lock_);
    wakePosted_ = window_ != nullptr && !queue_.empty() && PostMessageW(window_, TaskMessage(), id_, 0) != FALSE;
}

}  // namespace pk::ui
