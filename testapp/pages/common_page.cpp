/*
 * Passes the page's button clicks on to the driver, logging each call just before it is made.
 * Queries return nothing here, as their results arrive later as events. Only the port settings
 * take input from the page, and both fields must pass their checks before anything is sent.
 */
#include "testapp/pages/common_page.h"

#include "core/device/line_speeds.h"
#include "testapp/logic/port_settings_input.h"
#include "testapp/resources/user_texts.h"
#include "ui/controls.h"

namespace pk::testapp {

namespace {
// A zero-based position in kLineSpeeds, not a speed: it must be changed along with that list's
// order.
constexpr int kFirstShownSpeed = 3;  // "19200"
constexpr wchar_t kDefaultTimeout[] = L"200";
}  // namespace

bool CCommonPage::OnInitDialog()
{
    const ui::CComboBox speeds(Handle(), IDC_SPEED);
    for (const int32_t speed : kLineSpeeds)
        speeds.Add(std::to_wstring(speed));
    speeds.Select(kFirstShownSpeed);
    m_strTimeout = kDefaultTimeout;
    ui::CEdit(Handle(), IDC_TIMEOUT).SetText(m_strTimeout);
    return true;
}

bool CCommonPage::OnCommand(int id, int code, HWND)
{
    if (code != BN_CLICKED)
        return false;
    // This check also covers SetPortSettings, which calls Driver() without a test of its own. With
    // no driver every click ends here as handled.
    IPeltaKestra17* driver = m_pMainDlg->Driver();
    if (driver == nullptr)
        return true;
    switch (id) {
    case IDC_GET_DEVICE_TYPE: m_pMainDlg->LogCall(L"GetDeviceType"); driver->GetDeviceType(); break;
    case IDC_GET_DEVICE_MODE: m_pMainDlg->LogCall(L"GetDeviceMode"); driver->GetDeviceMode(); break;
    case IDC_RESET: m_pMainDlg->LogCall(L"Reset"); driver->Reset(); break;
    case IDC_GET_STATE:
        // Comes before the request, because the answer is an event and could otherwise arrive
        // before the page host expects it.
        m_pMainDlg->ExpectStateText();
        m_pMainDlg->LogCall(L"GetState");
        driver->GetState();
        break;
    case IDC_GET_PORT_SETTINGS: m_pMainDlg->LogCall(L"GetPortSettings"); driver->GetPortSettings(); break;
    case IDC_SET_PORT_SETTINGS: SetPortSettings(); break;
    default: return false;
    }
    return true;
}

// The field's current text counts, without leaving the page first.
void CCommonPage::SetPortSettings()
{
    m_strTimeout = ui::CEdit(Handle(), IDC_TIMEOUT).Text();
    // The time-out is checked before the speed, so when both fields are wrong only the time-out is
    // reported.
    const int32_t timeout = TimeoutFromText(m_strTimeout);
    if (timeout < 0) {
        // The device would take it as a time-out of over 49 days.
        MessageBoxW(Handle(), kNegativeTimeoutMessage, kProgramTitle, MB_OK | MB_ICONWARNING);
        return;
    }
    const ui::CComboBox speeds(Handle(), IDC_SPEED);
    const std::optional<int32_t> speed = SpeedToSend(speeds.Selection(), speeds.Text());
    if (!speed) {
        // Decision: typed text that names none of the seven speeds sends nothing.
        MessageBoxW(Handle(), kNoSpeedMessage, kProgramTitle, MB_OK | MB_ICONWARNING);
        return;
    }
    m_pMainDlg->LogCall(L"SetPortSettings " + std::to_wstring(*speed) + L" " + std::to_wstring(timeout));
    m_pMainDlg->Driver()->SetPortSettings(*speed, timeout);
}

}  // namespace pk::testapp
