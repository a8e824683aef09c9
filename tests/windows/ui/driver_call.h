// Calls one dialog method of a new driver object on a thread of its own, in a single-
// threaded apartment, as a client's window thread would; the test's thread meanwhile
// works the dialog that the call shows.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

#include "PeltaKestra17Drv.h"

namespace pk::test::ui {

class DriverCall {
public:
    // `method` runs with the new object; it returns the method's result.
    explicit DriverCall(std::function<HRESULT(IPeltaKestra17*)> method);
    // Closes whatever windows the call still shows, then waits for the thread.
    ~DriverCall();
    DriverCall(const DriverCall&) = delete;
    DriverCall& operator=(const DriverCall&) = delete;

    bool WaitDone(DWORD limitMs);
    bool Done() const { return done_.load(); }
    // E_UNEXPECTED when no object could be created.
    HRESULT Result() const { return result_; }
    DWORD ThreadId() const { return threadId_.load(); }

private:
    void Run(std::function<HRESULT(IPeltaKestra17*)> method);
    void CloseThreadWindows();

    std::atomic<DWORD> threadId_{0};
    std::atomic<bool> done_{false};
    HRESULT result_ = E_PENDING;
    std::thread thread_;
};

}  // namespace pk::test::ui
