/*
 * Runs the connection properties dialog: the lists and fields are filled from a port scan, the
 * speed table and the driver object, and the values on screen are read back when they are needed.
 * OK and the connection test share one path that reads and checks the input, so a test accepts
 * just what OK would. The device search and the defaults only change the controls; a choice
 * reaches the caller through OK alone.
 */
#include "driver/dialogs/property_sheet_dlg.h"

#include "core/device/line_speeds.h"
#include "core/transport/port_scan.h"
#include "driver/dialogs/dialog_ids.h"
#include "driver/dialogs/dialog_texts.h"
#include "driver/dialogs/error_box.h"
#include "driver/dialogs/timeout_text.h"
#include "ui/controls.h"

namespace pk::dialogs {

namespace {

constexpr uint8_t kPortListRoom = 64;
const LPCWSTR kWaitCursor = MAKEINTRESOURCEW(32514);

const wchar_t* ProblemText(SettingsProblem problem)
{
    switch (problem) {
    case SettingsProblem::NoPort: return texts::kNoPort;
    case SettingsProblem::NoSpeed: return texts::kNoSpeed;
    case SettingsProblem::NoByteTimeout: return texts::kNoByteTimeout;
    case SettingsProblem::NoCommandTimeout: return texts::kNoCommandTimeout;
    case SettingsProblem::None: break;
    }
    return L"";
}


}  // namespace

// The sink is built with the dialog object, before the window exists, and lasts until that object
// is destroyed.
CPropertySheetDlg::CPropertySheetDlg(HINSTANCE module, IDialogDriver& driver)
    : module_(module), driver_(driver), sink_(driver.EventSource())
{
}

// choice_ is filled only by Accept, right before it ends the dialog with IDOK, so any other result
// yields zeros.
ConnectionChoice CPropertySheetDlg::Run(HWND owner)
{
    if (RunModal(module_, IDD_CONNECTION_PROPERTIES, owner) != IDOK)
        return {};
    return choice_;
}

bool CPropertySheetDlg::OnInitDialog()
{
    FillPorts();
    FillSpeeds();
    SetDlgItemTextW(Handle(), IDC_BYTE_TIMEOUT, FormatTimeout(static_cast<int32_t>(driver_.ByteTimeout())).c_str());
    SetDlgItemTextW(Handle(), IDC_COMMAND_TIMEOUT,
                    FormatTimeout(static_cast<int32_t>(driver_.CommandTimeout())).c_str());
    SetDlgItemTextW(Handle(), IDC_DRIVER_VERSION, driver_.DriverVersion().c_str());
    return true;
}

bool CPropertySheetDlg::OnCommand(int id, int code, HWND)
{
    // Enter and Esc arrive as IDOK and IDCANCEL with the same code as a click, so they pass this
    // check too.
    if (code != BN_CLICKED)
        return false;
    switch (id) {
    case IDOK: Accept(); break;
    case IDCANCEL: End(IDCANCEL); break;
    case IDC_TEST_CONNECTION: TestConnection(); break;
    case IDC_FIND_DEVICE: SearchDevice(); break;
    case IDC_DEFAULTS: RestoreDefaults(); break;
    default: return false;
    }
    return true;
}

void CPropertySheetDlg::FillPorts()
{
    const ui::CComboBox combo(Handle(), IDC_PORT_LIST);
    uint8_t ports[kPortListRoom] = {};
    const uint8_t count = ScanPorts(ports, kPortListRoom, false);
    for (uint8_t i = 0; i < count; ++i)
        combo.AddWithData(L"COM" + std::to_wstring(ports[i]), ports[i]);
    // The port number is kept as item data, so selecting and reading a port never depends on the
    // "COM" text.
    combo.SelectData(static_cast<LPARAM>(driver_.StoredPortNumber()));
}

void CPropertySheetDlg::FillSpeeds()
{
    const ui::CComboBox combo(Handle(), IDC_SPEED_LIST);
    for (const int32_t speed : kLineSpeeds)
        combo.AddWithData(std::to_wstring(speed), speed);
    // IDialogDriver offers no current speed, so the list starts at the default one.
    combo.Select(static_cast<int>(kDefaultSpeedIndex));
}

std::optional<uint8_t> CPropertySheetDlg::SelectedPort() const
{
    const std::optional<LPARAM> data = ui::CComboBox(Handle(), IDC_PORT_LIST).SelectedData();
    if (!data)
        return std::nullopt;
    // The item data came from a uint8_t in FillPorts, so narrowing it back loses nothing.
    return static_cast<uint8_t>(*data);
}

std::optional<int32_t> CPropertySheetDlg::SelectedSpeed() const
{
    const std::optional<LPARAM> data = ui::CComboBox(Handle(), IDC_SPEED_LIST).SelectedData();
    if (!data)
        return std::nullopt;
    return static_cast<int32_t>(*data);
}

// Each parsed value is written back to its field, so the user sees the number that will be used,
// not the text as typed.
void CPropertySheetDlg::ReadTimeouts(int32_t* byteTimeout, int32_t* commandTimeout)
{
    *byteTimeout = ParseTimeoutText(ui::WindowText(Item(IDC_BYTE_TIMEOUT)));
    SetDlgItemTextW(Handle(), IDC_BYTE_TIMEOUT, FormatTimeout(*byteTimeout).c_str());
    *commandTimeout = ParseTimeoutText(ui::WindowText(Item(IDC_COMMAND_TIMEOUT)));
    SetDlgItemTextW(Handle(), IDC_COMMAND_TIMEOUT, FormatTimeout(*commandTimeout).c_str());
}

bool CPropertySheetDlg::ReadChoice(ConnectionChoice* choice)
{
    const std::optional<uint8_t> port = SelectedPort();
    const std::optional<int32_t> speed = SelectedSpeed();
    SettingsInput input;
    input.portSelected = port.has_value();
    input.speedSelected = speed.has_value();
    // While a port or speed is missing, the time-out fields are neither parsed nor rewritten.
    if (port && speed)
        ReadTimeouts(&input.byteTimeout, &input.commandTimeout);
    const SettingsProblem problem = CheckSettings(input);
    if (problem != SettingsProblem::None) {
        ShowError(Handle(), ProblemText(problem));
        return false;
    }
    // Both dereferences rely on CheckSettings reporting a problem whenever a selection is missing.
    choice->port = *port;
    choice->baudRate = *speed;
    choice->timeoutByte = input.byteTimeout;
    choice->timeoutCmd = input.commandTimeout;
    return true;
}

void CPropertySheetDlg::Accept()
{
    if (ReadChoice(&choice_))
        End(IDOK);
}

void CPropertySheetDlg::TestConnection()
{
    // A local copy keeps a test from touching choice_, which belongs to OK.
    ConnectionChoice tested;
    if (!ReadChoice(&tested))
        return;
    LineSettings settings;
    settings.baudRate = static_cast<uint32_t>(tested.baudRate);
    PortTimeouts timeouts;
    timeouts.readIntervalTimeout = static_cast<uint32_t>(tested.timeoutByte);
    // Adds one millisecond per requested byte to the constant: by the Win32 rule, a 20-byte read
    // with a constant of 100 may take 1 × 20 + 100 = 120 ms.
    timeouts.readTotalTimeoutMultiplier = 1;
    timeouts.readTotalTimeoutConstant = static_cast<uint32_t>(tested.timeoutCmd);

    // The probe holds this thread for up to its time-outs; the cursor says so.
    const HCURSOR previous = SetCursor(LoadCursorW(nullptr, kWaitCursor));
    const bool answered = driver_.ProbeDevice(tested.port, settings, timeouts, nullptr);
    SetCursor(previous);
    SetDlgItemTextW(Handle(), IDC_TEST_RESULT, answered ? texts::kConnected : texts::kNotConnected);
}

void CPropertySheetDlg::SearchDevice()
{
    const FoundDevice found = ShowDeviceSearch(module_, driver_, Handle());
    // Port 0 means the search ended without a chosen device, so the current selections stay.
    if (found.port == 0)
        return;
    ui::CComboBox(Handle(), IDC_PORT_LIST).SelectData(found.port);
    ui::CComboBox(Handle(), IDC_SPEED_LIST).SelectData(found.baudRate);
}

void CPropertySheetDlg::RestoreDefaults()
{
    // Picks the first port listed, not the driver's stored one; nothing is written to the driver
    // here.
    ui::CComboBox(Handle(), IDC_PORT_LIST).Select(0);
    ui::CComboBox(Handle(), IDC_SPEED_LIST).Select(static_cast<int>(kDefaultSpeedIndex));
    SetDlgItemTextW(Handle(), IDC_BYTE_TIMEOUT, std::to_wstring(kDefaultByteTimeoutMs).c_str());
    SetDlgItemTextW(Handle(), IDC_COMMAND_TIMEOUT, std::to_wstring(kDefaultCommandTimeoutMs).c_str());
}

}  // namespace pk::dialogs
