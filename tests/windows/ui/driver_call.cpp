/*
 * Runs one method of a new driver object on a separate thread and lets the test's thread wait for
 * its end. The constructor waits until Run has stored its thread id, which CloseThreadWindows
 * needs to find the dialogs. The destructor keeps posting WM_CLOSE to that thread's windows until
 * done_ is set, then joins.
 */
#include "driver_call.h"

#include "comclient/create_object.h"
#include "driver/interface/driver_names.h"
#include "window_control.h"

namespace pk::test::ui {

namespace {
BOOL CALLBACK PostClose(HWND window, LPARAM)
{
    PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}
}  // namespace

DriverCall::DriverCall(std::function<HRESULT(IPeltaKestra17*)> method)
    : thread_(&DriverCall::Run, this, std::move(method))
{
    WaitUntil([this] { return threadId_.load() != 0; });
}

DriverCall::~DriverCall()
{
    // A test that failed half-way leaves its dialog open: close it, and a message box over
    // it, until the call returns.
    WaitUntil([this] {
        CloseThreadWindows();
        return done_.load();
    });
    if (thread_.joinable())
        thread_.join();
}

bool DriverCall::WaitDone(DWORD limitMs)
{
    return WaitUntil([this] { return done_.load(); }, limitMs);
}

void DriverCall::CloseThreadWindows()
{
    if (threadId_.load() != 0)
        EnumThreadWindows(threadId_.load(), PostClose, 0);
}

void DriverCall::Run(std::function<HRESULT(IPeltaKestra17*)> method)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    threadId_ = GetCurrentThreadId();
    HRESULT result = E_UNEXPECTED;
    IPeltaKestra17* driver = nullptr;
    if (SUCCEEDED(comclient::CreateByProgId(com::kProgId, IID_IPeltaKestra17, &driver))) {
        result = method(driver);
        driver->Release();
    }
    result_ = result;
    CoUninitialize();
    // Set last, so whoever sees it finds result_ written and COM already closed on this thread.
    done_ = true;
}

}  // namespace pk::test::ui
