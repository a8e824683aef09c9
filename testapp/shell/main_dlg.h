// CPeltaKestra17TestDlg: the main window, dialog 102. It creates the driver by its
// ProgID and the event sink, connects through the driver's properties dialog, hosts the
// eight pages over placeholder 1009 (one child dialog per page, switched by the page list),
// and tears everything down in a safe order, once.
#pragma once

#include <array>
#include <atomic>
#include <string>

#include "PeltaKestra17Drv.h"
#include "testapp/pages/buttons.h"
#include "testapp/pages/common_page.h"
#include "testapp/pages/firmware.h"
#include "testapp/pages/memory.h"
#include "testapp/pages/messages_page.h"
#include "testapp/pages/page_host.h"
#include "testapp/pages/power_interupter.h"
#include "testapp/pages/tables_cmds.h"
#include "testapp/pages/watchdog.h"
#include "testapp/resources/user_texts.h"
#include "testapp/shell/events_handler.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/window_tasks.h"

namespace pk::testapp {

class CPeltaKestra17TestDlg final : public ui::CDialog, public IEventsTarget, public IPageHost {
public:
    explicit CPeltaKestra17TestDlg(HINSTANCE module);
    ~CPeltaKestra17TestDlg() override;

    INT_PTR Run() { return RunModal(module_, IDD_PELTAKESTRA17TEST_DIALOG, nullptr); }

    // The pages' host.
    IPeltaKestra17* Driver() const override { return m_pDriver; }
    void LogCall(const std::wstring& call) override;
    void ExpectStateText() override;
    void UploadStarts() override;
    void ModeSwitchByHand() override;
    void ReadStarts() override;
    bool PauseWatchdog() override;
    void ResumeWatchdog() override;
    // The sink's target. The three output fields are set from the driver's worker thread:
    // the latest text of each waits in the window's queue (Tasks()) until the window shows
    // it; the worker never waits.
    void SetResultText(const std::wstring& text) override;
    void SetSentText(const std::wstring& text) override;
    void SetReceivedText(const std::wstring& text) override;
    void OnGetDeviceMode(uint8_t mode, uint8_t purpose) override { firmwarePage_.OnGetDeviceMode(mode, purpose); }
    void OnGetMemorySize(uint8_t memType, int32_t size) override { memoryPage_.OnGetMemorySize(memType, size); }
    void OnGetFieldValue(uint8_t tableIndex, uint8_t fieldIndex, int32_t rowIndex, const VARIANT* value) override
    {
        tablesPage_.OnGetFieldValue(tableIndex, fieldIndex, rowIndex, value);
    }
    void OnGetTableStruct(uint8_t tableIndex, const wchar_t* name, uint8_t fieldsNum, int32_t rowsNum) override
    {
        tablesPage_.OnGetTableStruct(tableIndex, name, fieldsNum, rowsNum);
    }
    void OnGetFieldStruct(uint8_t tableIndex, uint8_t fieldIndex, const wchar_t* name, uint8_t type, uint8_t len,
                          int64_t min, int64_t max) override
    {
        tablesPage_.OnGetFieldStruct(tableIndex, fieldIndex, name, type, len, min, max);
    }
    void OnTableNotDefined(uint8_t tableIndex) override { tablesPage_.OnTableNotDefined(tableIndex); }
    // Any thread: the box is shown by the window's own thread, one at a time, so the
    // driver's worker goes on at once (a running watchdog loop keeps feeding the device).
    void ShowRelayState(const RelayStates& states) override;
    void LineHeard() override { tablesPage_.LineHeard(); }
    void OnRequestFailed(uint8_t cmd) override;
    void OnUploadStopped(const UploadStop& stop) override { firmwarePage_.OnUploadStopped(stop); }
    void OnMemoryReadStopped(const ReadStop& stop) override { memoryPage_.OnReadStopped(stop); }
    // Any thread: false from "Отключиться" (before the driver is told) until the next
    // successful "Инициализация".
    bool IsConnected() const override { return m_bConnected.load(); }

private:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

    void ShowOutput(int field, const std::wstring& text);
    void CreateDriver();
    void CreateEventsHandler();
    void FillPageList();
    void PlacePage(CPage& page);
    void ShowPage(int index);
    void DpiChanged(UINT dpi);
    void Connect();
    void Disconnect();
    void ShowConnected(bool connected);
    void TearDown();

    HINSTANCE module_;
    // The relay boxes, which wait for the user, in a queue of their own: the quick updates
    // (the output fields' texts, the page's place) go on in the window's queue meanwhile.
    ui::CWindowTasks relayBoxes_;
    ui::CListBox pageList_;
    // The eight pages.
    CCommonPage commonPage_;
    CTablesCmds tablesPage_;
    CFirmware firmwarePage_;
    CMemory memoryPage_;
    CCommonCmds commonCmds_;
    CButtons buttonsPage_;
    CWatchdog watchdogPage_;
    CPowerInterupter powerPage_;
    std::array<CPage*, kPageCount> pages_;  // by page index
    int activePage_ = 0;

    CPKEventsHandler* m_pEventsHandler = nullptr;
    IPeltaKestra17* m_pDriver = nullptr;
    std::atomic<bool> m_bConnected{false};
    bool tornDown_ = false;
};

}  // namespace pk::testapp
