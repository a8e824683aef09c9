// The one way other threads hand work to a window's own thread. The work waits in a queue
// that the owner keeps, and one posted message wakes the window to run it: the posting
// thread never waits for the window, and what is still queued when the window goes is
// dropped with the queue instead of leaking in the message queue.
//
// Work posted under a key replaces the work of that key still waiting, so that a burst of
// values (a field's text set thousands of times) shows only the latest when the window gets
// to it.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace pk::ui {

// Runs `task` on the thread of `window` (a CDialog) and waits until it has run: for a thread
// that needs the window's answer (the rows of a list it works through). The window's thread
// serves it also while it waits for this thread in WaitServingSentMessages. False, and the
// task has not run, when the window is gone.
bool RunOnWindowThread(HWND window, const std::function<void()>& task);
// The message that carries such a task; CDialog serves it.
UINT RunTaskMessage();

class CWindowTasks {
public:
    explicit CWindowTasks(UINT message) : message_(message) {}

    // Any thread. Dropped when no window is attached.
    void Post(std::function<void()> task) { PostKeyed(kNoKey, std::move(task)); }
    // Any thread: the task replaces a waiting task with the same key (0 or more), keeping
    // that task's place in the queue.
    void PostLatest(int key, std::function<void()> task) { PostKeyed(key, std::move(task)); }

    // Window thread: attach after the window is made, detach before it goes.
    void Attach(HWND window);
    void Detach();
    // Window thread, on `Message()`: runs every queued task in order. A task that runs a
    // modal loop (a message box) holds the tasks behind it until it returns.
    void RunQueued();
    UINT Message() const { return message_; }

private:
    static constexpr int kNoKey = -1;
    struct Task {
        int key;
        std::function<void()> run;
    };
    void PostKeyed(int key, std::function<void()> task);

    const UINT message_;
    std::mutex lock_;
    HWND window_ = nullptr;
    bool wakePosted_ = false;
    std::deque<Task> queue_;
};

}  // namespace pk::ui
