#include "driver/dialogs/find_device_dlg.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

#include "core/device/line_speeds.h"
#include "driver/dialogs/dialog_ids.h"
#include "driver/dialogs/dialog_texts.h"
#include "driver/dialogs/error_box.h"
#include "core/codecs/windows1251_text.h"
#include "core/transport/port_scan.h"

namespace pk::dialogs {

namespace {

constexpr uint8_t kPortListRoom = 64;
constexpr INT_PTR kChosen = 1;
constexpr INT_PTR kClosed = 2;
constexpr UINT kRowRequestMessage = WM_APP + 1;

enum Column { kColumnPort, kColumnSpeed, kColumnName };

struct ColumnSpec {
    const wchar_t* title;
    int widthPixels;
};
constexpr ColumnSpec kColumns[] = {
    {texts::kColumnPort, 75},
    {texts::kColumnSpeed, 55},
    {texts::kColumnName, 150},
};

// The set widths suit the system font of the dialog's design; a wider font must not cut a
// title short, so a column is widened to its title when needed.
int ColumnWidth(HWND list, const ColumnSpec& column)
{
    constexpr int kTitlePadding = 16;  // the header's margins on both sides of its text
    const int titleWidth = static_cast<int>(
        SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(column.title)));
    return std::max(column.widthPixels, titleWidth + kTitlePadding);
}

void SetCellText(HWND list, int row, int column, const std::wstring& text)
{
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = const_cast<wchar_t*>(text.c_str());
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// The name is 8-bit text that ends at its first zero byte, in the device's code page.
std::wstring DeviceNameText(const std::string& name)
{
    const std::u16string wide = Windows1251NameToUtf16(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    return std::wstring(wide.begin(), wide.end());
}

}  // namespace

struct CFindDeviceDlg::RowRequest {
    enum class Kind { Count, Read, SpeedTried, Found, NotFound };
    Kind kind = Kind::Count;
    size_t row = 0;
    int32_t baudRate = 0;
    const std::string* name = nullptr;
    // Answers, filled on the dialog's thread.
    bool served = false;
    size_t count = 0;
    bool probe = false;
    uint8_t portNumber = 0;
};

namespace {

// The search thread's view of the rows: every call is one message that the dialog's thread
// serves. When the window is already gone a message is not served, and the row reads as
// one to skip.
class CDialogSearchRows final : public ISearchRows {
public:
    explicit CDialogSearchRows(HWND dialog) : dialog_(dialog) {}

    size_t RowCount() override
    {
        CFindDeviceDlg::RowRequest request;
        request.kind = CFindDeviceDlg::RowRequest::Kind::Count;
        Send(request);
        return request.served ? request.count : 0;
    }
    bool PortToProbe(size_t row, uint8_t* portNumber) override
    {
        CFindDeviceDlg::RowRequest request;
        request.kind = CFindDeviceDlg::RowRequest::Kind::Read;
        request.row = row;
        Send(request);
        *portNumber = request.portNumber;
        return request.served && request.probe;
    }
    void ShowSpeedTried(size_t row, int32_t baudRate) override
    {
        CFindDeviceDlg::RowRequest request;
        request.kind = CFindDeviceDlg::RowRequest::Kind::SpeedTried;
        request.row = row;
        request.baudRate = baudRate;
        Send(request);
    }
    void MarkFound(size_t row, int32_t baudRate, const std::string& name) override
    {
        CFindDeviceDlg::RowRequest request;
        request.kind = CFindDeviceDlg::RowRequest::Kind::Found;
        request.row = row;
        request.baudRate = baudRate;
        request.name = &name;
        Send(request);
    }
    void ShowNotFound(size_t row) override
    {
        CFindDeviceDlg::RowRequest request;
        request.kind = CFindDeviceDlg::RowRequest::Kind::NotFound;
        request.row = row;
        Send(request);
    }

private:
    void Send(CFindDeviceDlg::RowRequest& request)
    {
        SendMessageW(dialog_, kRowRequestMessage, 0, reinterpret_cast<LPARAM>(&request));
    }
    HWND dialog_;
};

}  // namespace

CFindDeviceDlg::CFindDeviceDlg(IDialogDriver& driver) : driver_(driver) {}

// Normally the thread has ended with the window. Should the window have gone without
// WM_DESTROY reaching this object, the thread's messages now fail at once, and the join
// serves any that are still sent, so the wait cannot block on this thread.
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
    const HWND list = Item(IDC_SEARCH_ROWS);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = const_cast<wchar_t*>(kColumns[i].title);
        column.cx = ColumnWidth(list, kColumns[i]);
        column.iSubItem = i;
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
    FillRows();
    return true;
}

void CFindDeviceDlg::FillRows()
{
    const HWND list = Item(IDC_SEARCH_ROWS);
    uint8_t ports[kPortListRoom] = {};
    const uint8_t count = ScanPorts(ports, kPortListRoom, false);
    for (uint8_t i = 0; i < count; ++i) {
        auto entry = std::make_unique<PortSearchEntry>();
        entry->portNumber = ports[i];
        std::wstring text = L"COM" + std::to_wstring(ports[i]);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = i;
        item.pszText = text.data();
        item.lParam = reinterpret_cast<LPARAM>(entry.get());
        const LRESULT row = SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        if (row < 0)
            continue;
        entries_.push_back(std::move(entry));
        ListView_SetCheckState(list, static_cast<int>(row), TRUE);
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

bool CFindDeviceDlg::OnMessage(UINT message, WPARAM, LPARAM lParam, INT_PTR* result)
{
    switch (message) {
    case kRowRequestMessage:
        ServeRowRequest(*reinterpret_cast<RowRequest*>(lParam));
        *result = TRUE;
        return true;
    case WM_DESTROY:
        // The owner may destroy the dialog without a close command.
        StopSearch();
        return false;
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
    CDialogSearchRows rows(Handle());
    IDialogDriver& driver = driver_;
    SearchPorts(rows, kLineSpeeds.data(), kLineSpeeds.size(), abortRequested_,
                [&driver](uint8_t port, const LineSettings& settings, const PortTimeouts& timeouts,
                          DeviceIdentity* identity) { return driver.ProbeDevice(port, settings, timeouts, identity); });
}

PortSearchEntry* CFindDeviceDlg::RowEntry(int row) const
{
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageW(Item(IDC_SEARCH_ROWS), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
        return nullptr;
    return reinterpret_cast<PortSearchEntry*>(item.lParam);
}

void CFindDeviceDlg::ServeRowRequest(RowRequest& request)
{
    const HWND list = Item(IDC_SEARCH_ROWS);
    const int row = static_cast<int>(request.row);
    request.served = true;
    switch (request.kind) {
    case RowRequest::Kind::Count:
        request.count = static_cast<size_t>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        break;
    case RowRequest::Kind::Read: {
        const PortSearchEntry* entry = RowEntry(row);
        request.probe = entry != nullptr && ListView_GetCheckState(list, row);
        request.portNumber = entry != nullptr ? entry->portNumber : 0;
        break;
    }
    case RowRequest::Kind::SpeedTried:
        SetCellText(list, row, kColumnSpeed, std::to_wstring(request.baudRate));
        break;
    case RowRequest::Kind::Found:
        if (PortSearchEntry* entry = RowEntry(row)) {
            entry->found = true;
            entry->baudRate = request.baudRate;
        }
        SetCellText(list, row, kColumnName, DeviceNameText(*request.name));
        break;
    case RowRequest::Kind::NotFound:
        SetCellText(list, row, kColumnName, texts::kDeviceNotFound);
        break;
    }
}

void CFindDeviceDlg::Choose()
{
    const int row = static_cast<int>(SendMessageW(Item(IDC_SEARCH_ROWS), LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                                  MAKELPARAM(LVNI_SELECTED, 0)));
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
