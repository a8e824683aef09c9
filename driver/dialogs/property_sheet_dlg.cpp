#include "driver/dialogs/property_sheet_dlg.h"

#include "core/device/line_speeds.h"
#include "driver/dialogs/dialog_ids.h"
#include "driver/dialogs/dialog_texts.h"
#include "driver/dialogs/error_box.h"
#include "driver/dialogs/timeout_text.h"
#include "core/transport/port_scan.h"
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

std::optional<LPARAM> SelectedItemData(HWND combo)
{
    const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR)
        return std::nullopt;
    return SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
}

void AddItem(HWND combo, const std::wstring& text, LPARAM data)
{
    const LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (index >= 0)
        SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
}

// Selects the first item carrying `data`; without one the selection stays.
void SelectItemWithData(HWND combo, LPARAM data)
{
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == data) {
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return;
        }
    }
}

}  // namespace

CPropertySheetDlg::CPropertySheetDlg(HINSTANCE module, IDialogDriver& driver)
    : module_(module), driver_(driver), sink_(driver.EventSource())
{
}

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
    const HWND combo = Item(IDC_PORT_LIST);
    uint8_t ports[kPortListRoom] = {};
    const uint8_t count = ScanPorts(ports, kPortListRoom, false);
    for (uint8_t i = 0; i < count; ++i)
        AddItem(combo, L"COM" + std::to_wstring(ports[i]), ports[i]);
    SelectItemWithData(combo, static_cast<LPARAM>(driver_.StoredPortNumber()));
}

void CPropertySheetDlg::FillSpeeds()
{
    const HWND combo = Item(IDC_SPEED_LIST);
    for (const int32_t speed : kLineSpeeds)
        AddItem(combo, std::to_wstring(speed), speed);
    SendMessageW(combo, CB_SETCURSEL, kDefaultSpeedIndex, 0);
}

std::optional<uint8_t> CPropertySheetDlg::SelectedPort() const
{
    const std::optional<LPARAM> data = SelectedItemData(Item(IDC_PORT_LIST));
    if (!data)
        return std::nullopt;
    return static_cast<uint8_t>(*data);
}

std::optional<int32_t> CPropertySheetDlg::SelectedSpeed() const
{
    const std::optional<LPARAM> data = SelectedItemData(Item(IDC_SPEED_LIST));
    if (!data)
        return std::nullopt;
    return static_cast<int32_t>(*data);
}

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
    if (port && speed)
        ReadTimeouts(&input.byteTimeout, &input.commandTimeout);
    const SettingsProblem problem = CheckSettings(input);
    if (problem != SettingsProblem::None) {
        ShowError(Handle(), ProblemText(problem));
        return false;
    }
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
    ConnectionChoice tested;
    if (!ReadChoice(&tested))
        return;
    LineSettings settings;
    settings.baudRate = static_cast<uint32_t>(tested.baudRate);
    PortTimeouts timeouts;
    timeouts.readIntervalTimeout = static_cast<uint32_t>(tested.timeoutByte);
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
    if (found.port == 0)
        return;
    SelectItemWithData(Item(IDC_PORT_LIST), found.port);
    SelectItemWithData(Item(IDC_SPEED_LIST), found.baudRate);
}

void CPropertySheetDlg::RestoreDefaults()
{
    SendMessageW(Item(IDC_PORT_LIST), CB_SETCURSEL, 0, 0);
    SendMessageW(Item(IDC_SPEED_LIST), CB_SETCURSEL, kDefaultSpeedIndex, 0);
    SetDlgItemTextW(Handle(), IDC_BYTE_TIMEOUT, std::to_wstring(kDefaultByteTimeoutMs).c_str());
    SetDlgItemTextW(Handle(), IDC_COMMAND_TIMEOUT, std::to_wstring(kDefaultCommandTimeoutMs).c_str());
}

}  // namespace pk::dialogs
