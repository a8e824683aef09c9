// Drives another thread's windows as a person would, through window messages: finds a
// window by caption, types into fields, picks list entries, clicks, and reads back.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

namespace pk::test::ui {

// Generous: a slow machine under Wine and Xvfb must never make a test fail by waiting.
constexpr DWORD kWaitMs = 30000;

// Polls `condition` until it holds or `limitMs` passes; true when it held.
bool WaitUntil(const std::function<bool()>& condition, DWORD limitMs = kWaitMs);

// A visible dialog window with this caption, or null after the wait.
HWND WaitForDialog(const wchar_t* caption, DWORD limitMs = kWaitMs);
// Waits until `window` is gone.
bool WaitForClose(HWND window, DWORD limitMs = kWaitMs);

std::wstring Text(HWND window);
std::wstring ItemText(HWND dialog, int id);
void SetItemText(HWND dialog, int id, const std::wstring& text);
bool IsItemVisible(HWND dialog, int id);

// Posts the click notification, so that a click that opens a modal window does not block
// the test.
void Click(HWND dialog, int id);

// Combo box.
std::vector<std::wstring> ComboItems(HWND dialog, int id);
std::wstring ComboSelection(HWND dialog, int id);  // empty without a selection
// Selects the entry with this text, or none for an empty text; false when there is none.
bool SelectComboItem(HWND dialog, int id, const std::wstring& text);

// List view in report view.
int ListRowCount(HWND list);
std::wstring ListCell(HWND list, int row, int column);
std::wstring ListColumnTitle(HWND list, int column);
bool IsRowTicked(HWND list, int row);
void TickRow(HWND list, int row, bool ticked);
void SelectRow(HWND list, int row);
// The row whose column 0 reads `text`, or -1.
int FindRow(HWND list, const std::wstring& text);

// An error message box: its text, and whether it is owned by `owner`.
struct MessageBoxSeen {
    HWND window = nullptr;
    std::wstring text;
    HWND owner = nullptr;
};
MessageBoxSeen WaitForMessageBox(const wchar_t* caption, DWORD limitMs = kWaitMs);
// Presses the box's OK button and waits until it is gone.
bool DismissMessageBox(HWND box);

// What is wrong with the layout of a window's visible controls, one line each: a control
// that sticks out of the window's client area, or two that overlap (a group box frames
// others, so only its bounds are checked). Empty when nothing is.
std::vector<std::wstring> LayoutFaults(HWND window);

// Tells a top-level window that it now shows at `dpi`, as Windows does when a per-monitor
// aware window moves to a monitor of another DPI (WM_DPICHANGED). The suggested rectangle is
// the window's own, since Wine does not rescale a dialog's controls itself. False when the
// rectangle cannot be put into the window's process.
bool SendDpiChanged(HWND window, UINT dpi);

}  // namespace pk::test::ui
