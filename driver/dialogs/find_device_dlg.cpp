#include "driver/dialogs/find_device_dlg.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

#include "core/codecs/windows1251_text.h"
#include "core/device/line_speeds.h"
#include "core/transport/port_scan.h"
#include "driver/dialogs/dialog_ids.h"
#include "driver/dialogs/dialog_texts.h"
#include "driver/dialogs/error_box.h"
#include "ui/controls.h"
#include "ui/dpi.h"

namespace pk::dialogs {

namespace {

constexpr uint8_t kPortListRoom = 64;
constexpr INT_PTR kChosen = 1;
constexpr INT_PTR kClosed = 2;

enum Column { kColumnPort, kColumnSpeed, kColumnName };

struct ColumnSpec {
    const wchar_t* title;
    int widthPixels;  // at 96 DPI
};
constexpr ColumnSpec kColumns[] = {
    {texts::kColumnPort, 75},
    {texts::kColumnSpeed, 55},
    {texts::kColumnName, 150},
};

// The set widths suit the system font of the dialog's design, at the list's DPI; a wider
// font must not cut a title short, so a column is widened to its title when needed.
int ColumnWidth(const ui::CListView& list, const ColumnSpec& column)
{
    constexpr int kTitlePadding = 16;  // the header's margins on both sides of its text, at 96 DPI
    return std::max(ui::ScaleToWindow(list.Handle(), column.widthPixels),
                    list.StringWidth(column.title) + ui::ScaleToWindow(list.Handle(), kTitlePadding));
}

// The name is 8-bit text that ends at its first zero byte, in the device's code page.
std::wstring DeviceNameText(const std::string& name)
{
    const std::u16string wide = Windows1251NameToUtf16(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    return std::wstring(wide.begin(), wide.end());
}

}  // namespace

// The search thread's view of the rows: every call runs on the dialog's thread, which alone
// touches the list and its entries. When the window is already gone nothing runs, and the
// row reads as one to skip.
class CFindDeviceDlg::CDialogSearchRows final : public ISearchRows {
public:
    explicit CDialogSearchRows(CFindDeviceDlg& dialog) : dialog_(dialog), tasks_(dialog.Tasks()) {}

    size_t RowCount() override
    {
        size_t count = 0;
        tasks_.Run([&] { count = dialog_.RowCountNow(); });
        return count;
    }
    bool PortToProbe(size_t row, uint8_t* portNumber) override
    {
        bool probe = false;
        *portNumber = 0;
        tasks_.Run([&] { probe = dialog_.ReadRow(static_cast<int>(row), portNumber); });
        return probe;
    }
    void ShowSpeedTried(size_t row, int32_t baudRate) override
    {
        tasks_.Run([&] { dialog_.ShowSpeed(static_cast<int>(row), baudRate); });
    }
    void MarkFound(size_t row, int32_t baudRate, const std::string& name) override
    {
        tasks_.Run([&] { dialog_.ShowFound(static_cast<int>(row), baudRate, name); });
    }
    void ShowNotFound(size_t row) override
    {
        tasks_.Run([&] { dialog_.ShowNotFoundRow(static_cast<int>(row)); });
    }

private:
    CFindDeviceDlg& dialog_;
    ui::CWindowTasks& tasks_;
};

CFindDeviceDlg::CFindDeviceDlg(IDialogDriver& driver) : driver_(driver) {}

// Normally the thread has ended with the window. Should the window have gone without
// WM_DESTROY reaching this object, the thread's hand-offs now fail at once (the dialog's
// queue let go with the window), and the join serves any that are still sent, so the wait
// cannot block on this thread.
CFindDeviceDlg::~CFindDeviceDlg()
{
    abortRequested_ = true;
    searchThread_.Join();
}

FoundDevice CFindDeviceDlg::Run(HINSTANCE module, HWND owner)
{
    if (RunModal(module, IDD_FIND_DEVICE, owner) != kChosen)
        return {};
    return result_;
}

bool CFindDeviceDlg::OnInitDialog()
{
    const ui::CListView list(Handle(), IDC_SEARCH_ROWS);
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
        list.AddColumn(i, kColumns[i].title, ColumnWidth(list, kColumns[i]));
    listDpi_ = ui::WindowDpi(list.Handle());
    FillRows();
    return true;
}

void CFindDeviceDlg::FillRows()
{
    const ui::CListView list(Handle(), IDC_SEARCH_ROWS);
    uint8_t ports[kPortListRoom] = {};
    const uint8_t count = ScanPorts(ports, kPortListRoom, false);
    for (uint8_t i = 0; i < count; ++i) {
        auto entry = std::make_unique<PortSearchEntry>();
        entry->portNumber = ports[i];
        const int row = list.InsertRow(i, L"COM" + std::to_wstring(ports[i]), reinterpret_cast<LPARAM>(entry.get()));
        if (row < 0)
            continue;
        entries_.push_back(std::move(entry));
        list.SetChecked(row, true);
    }
}

bool CFindDeviceDlg::OnCommand(int id, int code, HWND)
{
    if (code != BN_CLICKED)
        return false;
    switch (id) {
    case IDC_START_SEARCH: StartSearch(); break;
    case IDC_ABORT_SEARCH: abortRequested_ = true; break;
    case IDC_CHOOSE_DEVICE: Choose(); break;
    case IDC_CLOSE_SEARCH: Close(kClosed); break;
    default: return false;
    }
    return true;
}

bool CFindDeviceDlg::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR*)
{
    switch (message) {
    case WM_DESTROY:
        // The owner may destroy the dialog without a close command.
        StopSearch();
        return false;
    case WM_DPICHANGED: {
        // Moved to a monitor of another DPI: the dialog manager rescales the dialog, its
        // controls and fonts (so it is left to go on), the list's columns follow here.
        const UINT dpi = ui::DpiOfDpiChanged(wParam);
        ui::CListView(Handle(), IDC_SEARCH_ROWS).ScaleColumnWidths(listDpi_, dpi);
        listDpi_ = dpi;
        return false;
    }
    default: return false;
    }
}

// A press while a search runs is ignored: two threads over the same rows would interleave
// their speeds in one column. A search that "Прервать" has stopped may still be finishing
// its last probe; the new search starts once it has.
void CFindDeviceDlg::StartSearch()
{
    if (searchThread_.IsRunning() && !abortRequested_)
        return;
    StopSearch();
    abortRequested_ = false;
    searchThread_.Start([this] { RunSearch(); });
}

void CFindDeviceDlg::StopSearch()
{
    abortRequested_ = true;
    searchThread_.Join();
}

void CFindDeviceDlg::RunSearch()
{
    CDialogSearchRows rows(*this);
    IDialogDriver& driver = driver_;
    SearchPorts(rows, kLineSpeeds.data(), kLineSpeeds.size(), abortRequested_,
                [&driver](uint8_t port, const LineSettings& settings, const PortTimeouts& timeouts,
                          DeviceIdentity* identity) { return driver.ProbeDevice(port, settings, timeouts, identity); });
}

PortSearchEntry* CFindDeviceDlg::RowEntry(int row) const
{
    return reinterpret_cast<PortSearchEntry*>(ui::CListView(Handle(), IDC_SEARCH_ROWS).RowData(row));
}

size_t CFindDeviceDlg::RowCountNow() const
{
    return static_cast<size_t>(ui::CListView(Handle(), IDC_SEARCH_ROWS).RowCount());
}

bool CFindDeviceDlg::ReadRow(int row, uint8_t* portNumber) const
{
    const PortSearchEntry* entry = RowEntry(row);
    *portNumber = entry != nullptr ? entry->portNumber : 0;
    return entry != nullptr && ui::CListView(Handle(), IDC_SEARCH_ROWS).IsChecked(row);
}

void CFindDeviceDlg::ShowSpeed(int row, int32_t baudRate)
{
    ui::CListView(Handle(), IDC_SEARCH_ROWS).SetCell(row, kColumnSpeed, std::to_wstring(baudRate));
}

void CFindDeviceDlg::ShowFound(int row, int32_t baudRate, const std::string& name)
{
    if (PortSearchEntry* entry = RowEntry(row)) {
        entry->found = true;
        entry->baudRate = baudRate;
    }
    ui::CListView(Handle(), IDC_SEARCH_ROWS).SetCell(row, kColumnName, DeviceNameText(name));
}

void CFindDeviceDlg::ShowNotFoundRow(int row)
{
    ui::CListView(Handle(), IDC_SEARCH_ROWS).SetCell(row, kColumnName, texts::kDeviceNotFound);
}

void CFindDeviceDlg::Choose()
{
    const int row = ui::CListView(Handle(), IDC_SEARCH_ROWS).SelectedRow();
    if (row < 0) {
        ShowError(Handle(), texts::kNothingSelected);
        return;
    }
    const PortSearchEntry* entry = RowEntry(row);
    if (entry == nullptr)
        return;
    if (!entry->found) {
        ShowError(Handle(), texts::kNoDeviceOnPort);
        return;
    }
    result_.port = entry->portNumber;
    result_.baudRate = entry->baudRate;
    Close(kChosen);
}

void CFindDeviceDlg::Close(INT_PTR result)
{
    StopSearch();
    End(result);
}

}  // namespace pk::dialogs
