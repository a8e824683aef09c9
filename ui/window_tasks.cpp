#include "ui/window_tasks.h"

#include <utility>

namespace pk::ui {

UINT RunTaskMessage()
{
    static const UINT message = RegisterWindowMessageW(L"PeltaKestra17.RunTask");
    return message;
}

bool RunOnWindowThread(HWND window, const std::function<void()>& task)
{
    return SendMessageW(window, RunTaskMessage(), 0, reinterpret_cast<LPARAM>(&task)) == TRUE;
}

void CWindowTasks::PostKeyed(int key, std::function<void()> task)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (window_ == nullptr)
        return;
    bool replaced = false;
    if (key != kNoKey) {
        for (Task& waiting : queue_) {
            if (waiting.key == key) {
                waiting.run = std::move(task);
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
        wakePosted_ = PostMessageW(window_, message_, 0, 0) != FALSE;
}

void CWindowTasks::Attach(HWND window)
{
    std::lock_guard<std::mutex> guard(lock_);
    window_ = window;
}

void CWindowTasks::Detach()
{
    std::lock_guard<std::mutex> guard(lock_);
    window_ = nullptr;
    wakePosted_ = false;
    queue_.clear();
}

void CWindowTasks::RunQueued()
{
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

}  // namespace pk::ui
