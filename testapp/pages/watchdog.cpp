#include "testapp/pages/watchdog.h"

#include <string>

#include "testapp/resources/user_texts.h"
#include "ui/controls.h"

namespace pk::testapp {

CWatchdog::~CWatchdog()
{
    StopResetLoop();
    if (wake_ != nullptr)
        CloseHandle(wake_);
}

bool CWatchdog::OnInitDialog()
{
    ShowState();
    return true;
}

bool CWatchdog::OnCommand(int id, int code, HWND)
{
    if (id == IDC_INTERVAL && code == EN_KILLFOCUS) {
        TakeInterval();
        return true;
    }
    if (code != BN_CLICKED)
        return false;
    switch (id) {
    case IDC_START_RESET_LOOP:
        TakeInterval();  // what is typed counts, also when the box still has the focus
        StartResetLoop();
        return true;
    case IDC_STOP_RESET_LOOP:
        StopResetLoop();
        return true;
    default:
        return false;
    }
}

bool CWatchdog::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR*)
{
    if (message == WM_SHOWWINDOW && wParam != FALSE)
        ShowState();
    return false;
}

void CWatchdog::TakeInterval()
{
    interval_ = WatchdogIntervalFromText(ui::CEdit(Handle(), IDC_INTERVAL).Text());
    ui::CEdit(Handle(), IDC_INTERVAL).SetText(std::to_wstring(interval_.load()));
}

// The buttons follow the loop's state; the box shows the interval in use.
void CWatchdog::ShowState()
{
    ui::CControl(Handle(), IDC_START_RESET_LOOP).Enable(!IsResetLoopRunning());
    ui::CControl(Handle(), IDC_STOP_RESET_LOOP).Enable(IsResetLoopRunning());
    ui::CEdit(Handle(), IDC_INTERVAL).SetText(std::to_wstring(interval_.load()));
    ShowLoopStatus();
}

void CWatchdog::ShowLoopStatus()
{
    const wchar_t* status = L"";
    if (IsResetLoopRunning())
        status = m_pMainDlg->IsConnected() ? kResetLoopRunningText : kResetLoopPausedText;
    ui::CControl(Handle(), IDC_RESET_LOOP_STATUS).SetText(status);
}

void CWatchdog::ConnectionChanged()
{
    if (Handle() != nullptr)
        ShowLoopStatus();
}

void CWatchdog::StartResetLoop()
{
    if (IsResetLoopRunning())
        return;
    if (wake_ == nullptr)
        wake_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (wake_ == nullptr)
        return;
    ResetEvent(wake_);
    stop_ = false;
    m_pMainDlg->LogCall(L"StartResetLoop");  // before the loop's first call
    thread_ = CreateThread(nullptr, 0, &CWatchdog::LoopThread, this, 0, nullptr);
    if (thread_ == nullptr) {
        stop_ = true;
        m_pMainDlg->LogCall(L"StartResetLoop failed");
    }
    if (Handle() != nullptr && IsWindowVisible(Handle()))
        ShowState();
}

void CWatchdog::StopResetLoop()
{
    if (!IsResetLoopRunning())
        return;
    stop_ = true;
    SetEvent(wake_);
    // The loop wakes at once and only finishes the driver call it may be making, which
    // only queues a command; it never waits for this thread.
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
    m_pMainDlg->LogCall(L"StopResetLoop");
    if (Handle() != nullptr && IsWindowVisible(Handle()))
        ShowState();
}

DWORD WINAPI CWatchdog::LoopThread(void* page)
{
    static_cast<CWatchdog*>(page)->RunLoop();
    return 0;
}

// The driver reference is read anew for each call: it is null while the main window has
// none, and the main window stops this loop before it lets the driver go. Nothing is sent
// while the window is not connected: the driver would only keep the request until the next
// connection throws it away.
void CWatchdog::RunLoop()
{
    while (!stop_) {
        IPeltaKestra17* driver = m_pMainDlg->Driver();
        if (driver != nullptr && m_pMainDlg->IsConnected()) {
            m_pMainDlg->LogCall(L"ResetWatchDog");
            driver->ResetWatchDog();
        }
        WaitForSingleObject(wake_, static_cast<DWORD>(interval_.load()));
    }
}

}  // namespace pk::testapp
