// Owning wrappers for kernel handles and threads, and the one way of waiting on the window
// thread while another thread may send it messages.
#pragma once

#include <windows.h>

#include <functional>
#include <utility>

namespace pk::ui {

// Waits for `object` while serving the messages other threads send to this thread, so that a
// thread that waits for this one's window cannot deadlock the wait. Returns WAIT_OBJECT_0 when
// the object was signalled, WAIT_TIMEOUT or WAIT_FAILED otherwise.
DWORD WaitServingSentMessages(HANDLE object, DWORD limitMs = INFINITE);

class CHandle {
public:
    CHandle() = default;
    explicit CHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~CHandle() { Reset(); }
    CHandle(CHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    CHandle& operator=(CHandle&& other) noexcept
    {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;

    HANDLE Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void Reset(HANDLE handle = nullptr)
    {
        if (handle_ != nullptr)
            CloseHandle(handle_);
        handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
    }

private:
    HANDLE handle_ = nullptr;
};

// A thread that runs `body` and is waited for (serving sent messages) before the object goes.
class CThread {
public:
    CThread() = default;
    ~CThread() { Join(); }
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    bool Start(std::function<void()> body);
    bool IsRunning() const;
    // Waits for the thread's end while serving sent messages; true when it has ended.
    bool Join(DWORD limitMs = INFINITE);

private:
    static DWORD WINAPI Run(void* self);
    std::function<void()> body_;
    CHandle thread_;
};

}  // namespace pk::ui
