#include "testapp/pages/firmware.h"

#include <string>
#include <utility>

#include "testapp/logic/device_mode_texts.h"
#include "testapp/pages/file_dialog.h"
#include "testapp/resources/user_texts.h"
#include "ui/controls.h"

namespace pk::testapp {

namespace {
constexpr int kStopTextKey = 0;
constexpr BYTE kToProgrammingMode = 16;
constexpr BYTE kToMainMode = 18;
}  // namespace

CFirmware::CFirmware(IPageHost* mainDlg) : CPage(mainDlg, IDD_FIRMWARE) {}

void CFirmware::OnUploadStopped(const UploadStop& stop)
{
    PostStopText(UploadStopText(stop));
}

// Each text replaces one still waiting: a new upload's empty text drops an earlier stop's
// that has not been shown yet, and a stop reported while UploadFirmware runs replaces the
// empty text.
void CFirmware::PostStopText(std::wstring text)
{
    Tasks().PostLatest(kStopTextKey, [this, text = std::move(text)] {
        ui::CControl(Handle(), IDC_UPLOAD_STOP_TEXT).SetText(text);
    });
}

void CFirmware::OnGetDeviceMode(uint8_t mode, uint8_t purpose)
{
    mode_ = mode;
    Tasks().Post([this, mode, purpose] { ShowMode(mode, purpose); });
}

bool CFirmware::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR*)
{
    if (message == WM_SHOWWINDOW && wParam != FALSE) {
        if (IPeltaKestra17* driver = m_pMainDlg->Driver()) {
            m_pMainDlg->LogCall(L"GetDeviceMode");
            driver->GetDeviceMode();
        }
    }
    return false;
}

// A hidden page only keeps the stored mode.
void CFirmware::ShowMode(uint8_t mode, uint8_t purpose)
{
    if (!IsWindowVisible(Handle()))
        return;
    const bool programming = mode == kProgrammingMode;
    ui::CControl(Handle(), IDC_UPLOAD).Enable(programming);
    ui::CControl(Handle(), IDC_TO_MAIN_MODE).Enable(programming);
    ui::CControl(Handle(), IDC_TO_PROGRAMMING_MODE).Enable(!programming);
    ui::CControl(Handle(), IDC_MODE_TEXT).SetText(FirmwareModeText(mode, purpose));
}

bool CFirmware::OnCommand(int id, int code, HWND)
{
    if (code != BN_CLICKED)
        return false;
    switch (id) {
    case IDC_TO_PROGRAMMING_MODE:
    case IDC_TO_MAIN_MODE:
        if (IPeltaKestra17* driver = m_pMainDlg->Driver()) {
            const BYTE mode = id == IDC_TO_PROGRAMMING_MODE ? kToProgrammingMode : kToMainMode;
            m_pMainDlg->ModeSwitchByHand();
            m_pMainDlg->LogCall(L"SetDeviceMode " + std::to_wstring(mode));
            driver->SetDeviceMode(mode);
        }
        return true;
    case IDC_UPLOAD: Upload(false); return true;
    case IDC_UPLOAD_AUTO: Upload(true); return true;
    default: return false;
    }
}

// Stopping the reset loop waits only for the loop thread, which never waits for this
// thread or the driver's worker; UploadFirmware only queues the file's blocks.
void CFirmware::Upload(bool changeMode)
{
    const std::wstring path = ChooseFileToOpen(Handle());
    IPeltaKestra17* driver = m_pMainDlg->Driver();
    if (path.empty() || driver == nullptr)
        return;
    const bool paused = m_pMainDlg->PauseWatchdog();
    BSTR name = SysAllocString(path.c_str());
    if (name != nullptr) {
        PostStopText(L"");
        m_pMainDlg->UploadStarts();
        m_pMainDlg->LogCall(L"UploadFirmware " + path + L" " + (changeMode ? L"1" : L"0"));
        driver->UploadFirmware(name, changeMode ? 1 : 0);
        SysFreeString(name);
    }
    if (paused)
        m_pMainDlg->ResumeWatchdog();
}

}  // namespace pk::testapp
