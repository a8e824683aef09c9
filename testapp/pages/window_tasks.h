// Work that other threads hand to a window's own thread. The work waits in a queue that
// the owner keeps, and one posted message wakes the window to run it: the posting thread
// never waits for the window, and what is still queued when the window goes is dropped
// with the queue instead of leaking in the message queue.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace pk::testapp {

class CWindowTasks {
public:
    explicit CWindowTasks(UINT message) : message_(message) {}

    // Any thread. Dropped when no window is attached.
    void Post(std::function<void()> task);
    // Window thread: attach after the window is made, detach before it goes.
    void Attach(HWND window);
    void Detach();
    // Window thread, on `Message()`: runs every queued task in order.
    void RunQueued();
    UINT Message() const { return message_; }

private:
    const UINT message_;
    std::mutex lock_;
    HWND window_ = nullptr;
    bool wakePosted_ = false;
    std::deque<std::function<void()>> queue_;
};

}  // namespace pk::testapp
