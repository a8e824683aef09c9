// CPeltaKestra17TestDlg (Part 5.1): the main window, dialog 102. It creates the driver by its
// ProgID and the event sink, connects through the driver's properties dialog, hosts the
// eight pages over placeholder 1009 (one child dialog per page, switched by the page list),
// and tears everything down in the Part's order, once.
#pragma once

#include <array>
#include <string>

#include "PeltaKestra17Drv.h"
#include "common_cmds.h"
#include "common_page.h"
#include "testapp/pages/placeholder_pages.h"
#include "ui/controls.h"
#include "ui/dialog.h"

namespace pk::testapp {

class CPKEventsHandler;

inline constexpr wchar_t kDriverProgId[] = L"PeltaKestra17Drv.PeltaKestra17";
inline constexpr wchar_t kProgramVersion[] = L"0.9.0.3";
inline constexpr wchar_t kNoServerMessage[] = L"Не инсталирован COM сервер";
inline constexpr wchar_t kProgramTitle[] = L"PeltaKestra17Test";
inline constexpr int kPageCount = 8;

class CPeltaKestra17TestDlg final : public ui::CDialog {
public:
    explicit CPeltaKestra17TestDlg(HINSTANCE module);
    ~CPeltaKestra17TestDlg() override;

    INT_PTR Run() { return RunModal(module_, IDD_PELTAKESTRA17TEST_DIALOG, nullptr); }

    // For the pages and the sink.
    IPeltaKestra17* Driver() const { return m_pDriver; }
    CPKEventsHandler* EventsHandler() const { return m_pEventsHandler; }
    CTablesCmds& TablesPage() { return tablesPage_; }
    CFirmware& FirmwarePage() { return firmwarePage_; }
    CMemory& MemoryPage() { return memoryPage_; }
    // The three output fields; callable from the driver's worker thread (the texts reach the
    // window thread as sent messages).
    void SetResultText(const std::wstring& text) const;
    void SetSentText(const std::wstring& text) const;
    void SetReceivedText(const std::wstring& text) const;

private:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

    void CreateDriver();
    void CreateEventsHandler();
    void FillPageList();
    void PlacePage(CPage& page);
    void ShowPage(int index);
    void Connect();
    void Disconnect();
    void ShowConnected(bool connected);
    void TearDown();

    HINSTANCE module_;
    ui::CListBox pageList_;
    // The eight pages, in the Part's member order.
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
    bool m_bConnected = false;
    bool tornDown_ = false;
};

}  // namespace pk::testapp
