// CFirmware, page 2 "3. Прошивка": shows the device's mode with the reason for the
// programming mode, switches the mode by hand, and uploads a firmware file with or without
// the driver's mode changes, pausing the watchdog page's reset loop meanwhile. An upload that
// stops early is told beside the buttons: where, why, and that it can be run again.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "testapp/logic/transfer_stops.h"
#include "testapp/pages/page.h"
#include "testapp/resources/resource_ids.h"

namespace pk::testapp {

class CFirmware final : public CPage {
public:
    explicit CFirmware(IPageHost* mainDlg);
    // Called by the event sink on the driver's worker thread: stores the mode and hands the
    // rest to the window thread, so the worker never waits for this page's window.
    void OnGetDeviceMode(uint8_t mode, uint8_t purpose);
    // Any thread: the upload this page started stopped early; its text is queued for the
    // window's thread.
    void OnUploadStopped(const UploadStop& stop);

private:
    bool OnCommand(int id, int code, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;
    void Upload(bool changeMode);
    void ShowMode(uint8_t mode, uint8_t purpose);
    void PostStopText(std::wstring text);

    std::atomic<int> mode_{0};
};

}  // namespace pk::testapp
