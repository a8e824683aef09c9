#include "driver_call.h"

#include "window_control.h"

namespace pk::test::ui {

namespace {
IPeltaKestra17* CreateDriver()
{
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(L"PeltaKestra17Drv.PeltaKestra17", &clsid)))
        return nullptr;
    IPeltaKestra17* driver = nullptr;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPeltaKestra17, reinterpret_cast<void**>(&driver));
    return driver;
}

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
    if (IPeltaKestra17* driver = CreateDriver()) {
        result = method(driver);
        driver->Release();
    }
    result_ = result;
    CoUninitialize();
    done_ = true;
}

}  // namespace pk::test::ui
