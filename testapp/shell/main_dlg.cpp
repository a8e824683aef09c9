#include "testapp/shell/main_dlg.h"

#include <string>

#include "comclient/create_object.h"
#include "core/device/command_codes.h"
#include "driver/interface/driver_names.h"
#include "testapp/shell/call_log.h"
#include "ui/dpi.h"

namespace pk::testapp {

CPeltaKestra17TestDlg::CPeltaKestra17TestDlg(HINSTANCE module)
    : module_(module),
      commonPage_(this),
      tablesPage_(this),
      firmwarePage_(this),
      memoryPage_(this),
      commonCmds_(this),
      buttonsPage_(this),
      watchdogPage_(this),
      powerPage_(this),
      pages_{&commonPage_, &tablesPage_, &firmwarePage_, &memoryPage_,
             &buttonsPage_, &commonCmds_, &watchdogPage_, &powerPage_}
{
}

// The dialog ended some other way than through the tear-down: the reference still goes.
CPeltaKestra17TestDlg::~CPeltaKestra17TestDlg()
{
    watchdogPage_.StopResetLoop();  // the loops end before the driver goes
    tablesPage_.StopLoaders();
    if (m_pEventsHandler != nullptr) {
        m_pEventsHandler->Close();
        m_pEventsHandler->DropDriver();
        m_pEventsHandler->Unadvise();
        m_pEventsHandler->Release();
    }
    if (m_pDriver != nullptr) {
        LogCall(L"Release");
        m_pDriver->Release();
    }
}

void CPeltaKestra17TestDlg::OnRequestFailed(uint8_t cmd)
{
    if (cmd == kCmdGetMemorySize)
        memoryPage_.OnSizeRequestFailed();
    tablesPage_.OnRequestFailed(cmd);
}

// While a box is up, the boxes' queue waits behind it, so later relay answers each get
// their box after this one is confirmed.
void CPeltaKestra17TestDlg::ShowRelayState(const RelayStates& states)
{
    relayBoxes_.Post([this, states] { MessageBoxW(Handle(), RelayStateText(states).c_str(), kProgramTitle, MB_OK); });
}

// In a burst a field shows the latest text when the window gets to it, skipping texts that
// would have been replaced before anyone could read them.
void CPeltaKestra17TestDlg::ShowOutput(int field, const std::wstring& text)
{
    Tasks().PostLatest(field, [this, field, text] { SetDlgItemTextW(Handle(), field, text.c_str()); });
}

void CPeltaKestra17TestDlg::LogCall(const std::wstring& call)
{
    testapp::LogCall(call);
}

void CPeltaKestra17TestDlg::ExpectStateText()
{
    if (m_pEventsHandler != nullptr)
        m_pEventsHandler->m_bStateRequested = true;
}

void CPeltaKestra17TestDlg::UploadStarts()
{
    if (m_pEventsHandler != nullptr)
        m_pEventsHandler->UploadStarts();
}

void CPeltaKestra17TestDlg::ModeSwitchByHand()
{
    if (m_pEventsHandler != nullptr)
        m_pEventsHandler->ModeSwitchByHand();
}

void CPeltaKestra17TestDlg::ReadStarts()
{
    if (m_pEventsHandler != nullptr)
        m_pEventsHandler->ReadStarts();
}

bool CPeltaKestra17TestDlg::PauseWatchdog()
{
    if (!watchdogPage_.IsResetLoopRunning())
        return false;
    watchdogPage_.StopResetLoop();
    return true;
}

void CPeltaKestra17TestDlg::ResumeWatchdog()
{
    watchdogPage_.StartResetLoop();
}

void CPeltaKestra17TestDlg::SetResultText(const std::wstring& text)
{
    ShowOutput(IDC_RESULT, text);
}

void CPeltaKestra17TestDlg::SetSentText(const std::wstring& text)
{
    ShowOutput(IDC_SENT, text);
}

void CPeltaKestra17TestDlg::SetReceivedText(const std::wstring& text)
{
    ShowOutput(IDC_RECEIVED, text);
}

bool CPeltaKestra17TestDlg::OnInitDialog()
{
    relayBoxes_.Attach(Handle());
    pageList_ = ui::CListBox(Handle(), IDC_PAGE_LIST);
    const HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
    SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));

    SetWindowTextW(Handle(), (ui::WindowText(Handle()) + L" версия: " + kProgramVersion).c_str());

    CreateDriver();
    if (m_pDriver == nullptr) {
        // Decision: the window stays open with the driver's functions unavailable: Connect
        // is disabled, so no call can reach the missing driver; Exit still works.
        MessageBoxW(Handle(), kNoServerMessage, kProgramTitle, MB_OK);
    } else {
        BSTR version = nullptr;
        if (SUCCEEDED(m_pDriver->GetDriverVersion(&version)) && version != nullptr)
            SetDlgItemTextW(Handle(), IDC_DRIVER_VERSION, version);
        SysFreeString(version);
        CreateEventsHandler();
    }

    FillPageList();
    pageList_.Enable(false);
    PlacePage(commonPage_);
    ShowConnected(false);
    if (m_pDriver == nullptr)
        ui::CControl(Handle(), IDC_CONNECT).Enable(false);
    return true;
}

void CPeltaKestra17TestDlg::CreateDriver()
{
    comclient::CreateByProgId(com::kProgId, IID_IPeltaKestra17, &m_pDriver);
}

void CPeltaKestra17TestDlg::CreateEventsHandler()
{
    auto* sink = new (std::nothrow) CPKEventsHandler(this);
    if (sink == nullptr)
        return;  // the window runs without events
    sink->Advise(m_pDriver);  // a failure is not acted on: no events then arrive
    sink->SetDriver(m_pDriver);
    m_pEventsHandler = sink;
}

void CPeltaKestra17TestDlg::FillPageList()
{
    for (const wchar_t* title : kPageTitles)
        pageList_.Add(title);
}

// The page takes the placeholder's place; the placeholder itself is never shown.
void CPeltaKestra17TestDlg::PlacePage(CPage& page)
{
    if (!page.EnsureCreated(module_, Handle()))
        return;
    RECT area{};
    GetWindowRect(Item(IDC_PAGE_PLACE), &area);
    MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&area), 2);
    SetWindowPos(page.Handle(), Item(IDC_PAGE_PLACE), area.left, area.top, area.right - area.left,
                 area.bottom - area.top, SWP_NOACTIVATE);
}

// The dialog manager rescales the window and the controls of its template; the pages are
// placed by this window, and what they gave in pixels is theirs to rescale. The page is
// placed again once the window has its new size, with the quick updates (a relay box that
// is up holds only its own queue).
void CPeltaKestra17TestDlg::DpiChanged(UINT dpi)
{
    for (CPage* page : pages_) {
        if (page->Handle() != nullptr)
            page->OnDpiChanged(dpi);
    }
    Tasks().PostLatest(IDC_PAGE_PLACE, [this] { PlacePage(*pages_[static_cast<size_t>(activePage_)]); });
}

void CPeltaKestra17TestDlg::ShowPage(int index)
{
    if (index < 0 || index >= kPageCount)
        return;
    CPage& next = *pages_[static_cast<size_t>(index)];
    PlacePage(next);
    if (index != activePage_ && pages_[static_cast<size_t>(activePage_)]->Handle() != nullptr)
        ShowWindow(pages_[static_cast<size_t>(activePage_)]->Handle(), SW_HIDE);
    activePage_ = index;
    if (next.Handle() != nullptr)
        ShowWindow(next.Handle(), m_bConnected ? SW_SHOW : SW_HIDE);
}

// The page area shows the active page only while connected.
void CPeltaKestra17TestDlg::ShowConnected(bool connected)
{
    const HWND page = pages_[static_cast<size_t>(activePage_)]->Handle();
    if (page != nullptr)
        ShowWindow(page, connected ? SW_SHOW : SW_HIDE);
    pageList_.Enable(connected);
    ui::CControl(Handle(), IDC_CONNECT).Enable(!connected);
    ui::CControl(Handle(), IDC_DISCONNECT).Enable(connected);
    watchdogPage_.ConnectionChanged();
}

bool CPeltaKestra17TestDlg::OnCommand(int id, int code, HWND)
{
    switch (id) {
    case IDC_CONNECT:
        if (code == BN_CLICKED)
            Connect();
        return true;
    case IDC_DISCONNECT:
        if (code == BN_CLICKED)
            Disconnect();
        return true;
    case IDC_PAGE_LIST:
        if (code == LBN_SELCHANGE)
            ShowPage(pageList_.Selection());
        return true;
    case IDOK:  // Enter: the main window has no default command, and Enter must not exit
        return true;
    case IDCANCEL:  // "Выход", Escape, and the close box after its tear-down
        TearDown();
        End(IDOK);
        return true;
    default:
        return false;
    }
}

bool CPeltaKestra17TestDlg::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR*)
{
    if (message == WM_CLOSE)
        TearDown();  // then the dialog's default close handling sends the exit command
    if (message == WM_DPICHANGED)
        DpiChanged(ui::DpiOfDpiChanged(wParam));  // then the dialog manager resizes the window
    return false;
}

void CPeltaKestra17TestDlg::Connect()
{
    if (m_pDriver == nullptr || m_bConnected)
        return;
    BYTE port = 0;
    LONG baudRate = 0, timeoutByte = 0, timeoutCmd = 0;
    LogCall(L"ShowPropertyDlg");
    if (m_pDriver->ShowPropertyDlg(&port, &baudRate, &timeoutByte, &timeoutCmd) != S_OK || port == 0)
        return;
    LogCall(L"Initialize " + std::to_wstring(port) + L" " + std::to_wstring(baudRate) + L" " +
            std::to_wstring(timeoutByte) + L" " + std::to_wstring(timeoutCmd));
    tablesPage_.SetCommandTimeout(timeoutCmd);
    if (m_pDriver->Initialize(port, baudRate, timeoutByte, timeoutCmd) != S_OK)
        return;
    m_bConnected = true;
    ShowConnected(true);
}

// The watchdog loop pauses from here on: requests made while disconnected would pile up in
// the driver's queue unsent and be thrown away at the next connection.
void CPeltaKestra17TestDlg::Disconnect()
{
    if (m_pDriver != nullptr) {
        const bool wasConnected = m_bConnected.exchange(false);
        LogCall(L"Uninitialize");
        if (m_pDriver->Uninitialize() != S_OK)
            m_bConnected = wasConnected;
    }
    ShowConnected(false);
    if (!m_bConnected && watchdogPage_.IsResetLoopRunning())
        SetResultText(kResetsPausedText);
}

void CPeltaKestra17TestDlg::TearDown()
{
    if (tornDown_)
        return;
    tornDown_ = true;
    LogCall(L"TearDown");
    watchdogPage_.StopResetLoop();
    tablesPage_.StopLoaders();
    if (m_pEventsHandler != nullptr) {
        CPKEventsHandler* sink = m_pEventsHandler;
        m_pEventsHandler = nullptr;
        sink->Close();
        sink->DropDriver();
        sink->Unadvise();
        sink->Release();
    }
    Tasks().Detach();
    relayBoxes_.Detach();
    if (m_bConnected) {
        LogCall(L"Uninitialize");
        m_bConnected = m_pDriver->Uninitialize() != S_OK;
    }
    if (m_pDriver != nullptr) {
        IPeltaKestra17* driver = m_pDriver;
        m_pDriver = nullptr;
        LogCall(L"Release");
        driver->Release();
    }
}

}  // namespace pk::testapp
