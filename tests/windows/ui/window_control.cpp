/*
 * Drives and inspects windows through Win32 messages. Nearly all calls are synchronous sends, so
 * their effect is in place on return; a click is posted instead, and its result has to be awaited.
 * Every wait goes through one polling loop, on which the dialog, closing and message box helpers
 * are built. No state is kept between calls: callers pass window handles and control ids, and a
 * failed read mostly shows as an empty string.
 */
#include "window_control.h"

#include <iterator>

namespace pk::test::ui {

namespace {
constexpr DWORD kPollMs = 20;
// The message box keeps its text in a static control with this id.
constexpr int kMessageBoxTextId = 0xFFFF;
}  // namespace

// The condition is tested before the clock, so it runs at least once even with a limit of 0.
bool WaitUntil(const std::function<bool()>& condition, DWORD limitMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (condition())
            return true;
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 0x20, 32 ms.
        if (GetTickCount() - start > limitMs)
            return false;
        Sleep(kPollMs);
    }
}

HWND WaitForDialog(const wchar_t* caption, DWORD limitMs)
{
    HWND found = nullptr;
    WaitUntil(
        [&] {
            // #32770 is the system's window class for dialogs, message boxes included, so
            // WaitForMessageBox can use this too.
            found = FindWindowW(L"#32770", caption);
            return found != nullptr && IsWindowVisible(found);
        },
        limitMs);
    // Checked again because the wait's result is dropped: after a timeout `found` may still hold a
    // hidden dialog.
    return found != nullptr && IsWindowVisible(found) ? found : nullptr;
}

bool WaitForClose(HWND window, DWORD limitMs)
{
    return WaitUntil([&] { return !IsWindow(window); }, limitMs);
}

std::wstring Text(HWND window)
{
    // Zero-filled, so a null or vanished window reads as empty. Longer text is cut to 511
    // characters.
    wchar_t buffer[512] = {};
    SendMessageW(window, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

std::wstring ItemText(HWND dialog, int id)
{
    return Text(GetDlgItem(dialog, id));
}

void SetItemText(HWND dialog, int id, const std::wstring& text)
{
    SendMessageW(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

bool IsItemVisible(HWND dialog, int id)
{
    // Reads the control's own style bit. IsWindowVisible would also demand that the parents are
    // visible.
    return (GetWindowLongW(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0;
}

void Click(HWND dialog, int id)
{
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

std::vector<std::wstring> ComboItems(HWND dialog, int id)
{
    const HWND combo = GetDlgItem(dialog, id);
    std::vector<std::wstring> items;
    // An error (-1) or a null combo (0) skips the loop and gives an empty list.
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t buffer[64] = {};
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
        items.push_back(buffer);
    }
    return items;
}

std::wstring ComboSelection(HWND dialog, int id)
{
    const HWND combo = GetDlgItem(dialog, id);
    const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR)
        return L"";
    wchar_t buffer[64] = {};
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

bool SelectComboItem(HWND dialog, int id, const std::wstring& text)
{
    const HWND combo = GetDlgItem(dialog, id);
    if (text.empty()) {
        // Index -1 clears the selection. The message returns CB_ERR even then, so its result says
        // nothing here.
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        return true;
    }
    // Starting after -1 searches from the first entry. The whole text must match, but case is
    // ignored.
    const LRESULT index = SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(text.c_str()));
    if (index == CB_ERR)
        return false;
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    return true;
}

int ListRowCount(HWND list)
{
    return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}

std::wstring ListCell(HWND list, int row, int column)
{
    wchar_t buffer[256] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = std::size(buffer);
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return buffer;
}

std::wstring ListColumnTitle(HWND list, int column)
{
    wchar_t buffer[64] = {};
    LVCOLUMNW info{};
    // The mask names the fields to fill; without it no title would be copied.
    info.mask = LVCF_TEXT;
    info.pszText = buffer;
    info.cchTextMax = std::size(buffer);
    SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info));
    return buffer;
}

bool IsRowTicked(HWND list, int row)
{
    const LRESULT state = SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK);
    // The check box is a state image whose index sits in bits 12 to 15: 0x2000 >> 12 is 2, ticked;
    // 0x1000 gives 1, unticked. A row without a box gives 0 and counts as unticked.
    return ((state & LVIS_STATEIMAGEMASK) >> 12) == 2;
}

void TickRow(HWND list, int row, bool ticked)
{
    LVITEMW item{};
    // Only the bits in the mask change, so ticking leaves selection and focus alone.
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(ticked ? 2 : 1);
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void SelectRow(HWND list, int row)
{
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

int FindRow(HWND list, const std::wstring& text)
{
    // Rows are compared from the top, case-sensitively, and the first of several equal rows wins.
    for (int row = 0; row < ListRowCount(list); ++row)
        if (ListCell(list, row, 0) == text)
            return row;
    return -1;
}

MessageBoxSeen WaitForMessageBox(const wchar_t* caption, DWORD limitMs)
{
    MessageBoxSeen seen;
    seen.window = WaitForDialog(caption, limitMs);
    // On a timeout all fields keep their defaults, so callers can test `window` for null.
    if (seen.window != nullptr) {
        seen.text = ItemText(seen.window, kMessageBoxTextId);
        seen.owner = GetWindow(seen.window, GW_OWNER);
    }
    return seen;
}

bool DismissMessageBox(HWND box)
{
    Click(box, IDOK);
    // The click is only posted, so the box may still be open until this wait succeeds.
    return WaitForClose(box);
}

bool SendDpiChanged(HWND window, UINT dpi)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    const HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, processId);
    if (process == nullptr)
        return false;
    // WM_DPICHANGED carries a pointer to a rectangle, which the receiver follows in its own
    // address space. The rectangle is therefore copied into memory allocated in that process.
    void* remote = VirtualAllocEx(process, nullptr, sizeof rect, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    const bool written = remote != nullptr && WriteProcessMemory(process, remote, &rect, sizeof rect, nullptr);
    // Must be sent, not posted: the handler has to finish with the rectangle before it is freed
    // below.
    if (written)
        SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(remote));
    if (remote != nullptr)
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return written;
}

std::vector<std::wstring> LayoutFaults(HWND window)
{
    struct Control {
        std::wstring name;
        RECT rect;
        bool groupBox;
    };
    std::vector<Control> controls;
    // Visits direct children only; controls nested inside a child window are not checked.
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child))
            continue;
        wchar_t className[64] = {};
        GetClassNameW(child, className, static_cast<int>(std::size(className)));
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        RECT rect{};
        GetWindowRect(child, &rect);
        // Turns screen coordinates into the window's client coordinates, taking the rectangle as
        // two points, so it can be compared with the client area.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
        // The button type is a number, not a set of flags, so the whole masked field is compared.
        const bool groupBox = _wcsicmp(className, L"Button") == 0 && (style & BS_TYPEMASK) == BS_GROUPBOX;
        controls.push_back({std::wstring(className) + L" " + std::to_wstring(GetDlgCtrlID(child)) + L" \"" +
                                Text(child).substr(0, 40) + L"\"",
                            rect, groupBox});
    }
    RECT client{};
    GetClientRect(window, &client);
    std::vector<std::wstring> faults;
    for (size_t i = 0; i < controls.size(); ++i) {
        const RECT& r = controls[i].rect;
        // Right and bottom edges are exclusive, so a control ending exactly at the client edge
        // fits.
        if (r.left < client.left || r.top < client.top || r.right > client.right || r.bottom > client.bottom)
            faults.push_back(controls[i].name + L" sticks out of the window");
        // Starting at i + 1 reports each pair once and never compares a control with itself.
        for (size_t j = i + 1; j < controls.size(); ++j) {
            RECT common{};
            // Touching edges do not intersect: spans 0 to 50 and 50 to 100 are no overlap.
            if (!controls[i].groupBox && !controls[j].groupBox && IntersectRect(&common, &r, &controls[j].rect))
                faults.push_back(controls[i].name + L" overlaps " + controls[j].name);
        }
    }
    return faults;
}

}  // namespace pk::test::ui
