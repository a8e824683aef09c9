// CWatchdog, page 6 "7. Watch Dog": keeps the device's watchdog fed. While switched on, a
// loop on a thread of its own calls ResetWatchDog through the main window's driver
// reference, pausing the set interval between calls. While the main window is not connected
// the loop sends nothing but keeps running, and feeds again once a connection is made; the
// page's status line says which. The firmware page pauses the loop
// around an upload and the main window stops it before it releases the driver.
//
// The pause is a wait on an event that StopResetLoop sets, so stopping wakes the loop at
// once and then waits for the thread to end: when StopResetLoop returns, the loop has made
// its last driver call. The loop touches no window and takes no lock but the driver's queue
// lock (which the driver never holds while firing events or doing port I/O), so the window
// thread waiting for it cannot deadlock with the loop or with the driver's worker.
#pragma once

#include <atomic>
#include <cstdint>

#include "testapp/logic/watchdog_interval.h"
#include "testapp/pages/page.h"
#include "testapp/resources/resource_ids.h"

namespace pk::testapp {

class CWatchdog final : public CPage {
public:
    explicit CWatchdog(IPageHost* mainDlg) : CPage(mainDlg, IDD_WATCHDOG) {}
    // Stops a running loop and waits for its thread: the page does not outlive it.
    ~CWatchdog() override;

    // Window thread only.
    void StartResetLoop();
    void StopResetLoop();
    bool IsResetLoopRunning() const { return thread_ != nullptr; }
    // Window thread: the main window connected or disconnected.
    void ConnectionChanged();

private:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

    void TakeInterval();
    void ShowState();
    void ShowLoopStatus();
    static DWORD WINAPI LoopThread(void* page);
    void RunLoop();

    std::atomic<bool> stop_{true};
    std::atomic<int32_t> interval_{kDefaultWatchdogInterval};
    HANDLE thread_ = nullptr;
    HANDLE wake_ = nullptr;  // manual reset; set by StopResetLoop to end the pause
};

}  // namespace pk::testapp
