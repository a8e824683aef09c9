// Typed views of the controls that dialogs use, so that pages do not send raw messages.
// They do not own their windows: the dialog does.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <optional>
#include <string>
#include <vector>

namespace pk::ui {

std::wstring WindowText(HWND window);

class CControl {
public:
    CControl() = default;
    explicit CControl(HWND window) : hwnd_(window) {}
    CControl(HWND dialog, int id) : hwnd_(GetDlgItem(dialog, id)) {}

    HWND Handle() const { return hwnd_; }
    std::wstring Text() const { return WindowText(hwnd_); }
    void SetText(const std::wstring& text) const { SetWindowTextW(hwnd_, text.c_str()); }
    void Enable(bool enabled) const { EnableWindow(hwnd_, enabled ? TRUE : FALSE); }
    bool IsEnabled() const { return IsWindowEnabled(hwnd_) != FALSE; }
    void Show(bool shown) const { ShowWindow(hwnd_, shown ? SW_SHOW : SW_HIDE); }
    // Off while many changes are made, then on again: the control is drawn once.
    void SetRedraw(bool redraw) const { Send(WM_SETREDRAW, redraw ? TRUE : FALSE); }

protected:
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return SendMessageW(hwnd_, message, wParam, lParam);
    }

    HWND hwnd_ = nullptr;
};

class CEdit : public CControl {
public:
    using CControl::CControl;
};

class CCheckBox : public CControl {
public:
    using CControl::CControl;
    bool IsChecked() const { return Send(BM_GETCHECK) == BST_CHECKED; }
    void SetChecked(bool checked) const { Send(BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED); }
};

class CListBox : public CControl {
public:
    using CControl::CControl;
    int Add(const std::wstring& text) const
    {
        return static_cast<int>(Send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
    }
    int Count() const { return static_cast<int>(Send(LB_GETCOUNT)); }
    std::wstring ItemText(int index) const;
    void Delete(int index) const { Send(LB_DELETESTRING, static_cast<WPARAM>(index)); }
    // Single-selection lists: the selected index, or -1.
    int Selection() const { return static_cast<int>(Send(LB_GETCURSEL)); }
    void Select(int index) const { Send(LB_SETCURSEL, static_cast<WPARAM>(index)); }
    // Multiple-selection lists: the selected indices in ascending order.
    std::vector<int> SelectedIndices() const;
    void Clear() const { Send(LB_RESETCONTENT); }
};

class CComboBox : public CControl {
public:
    using CControl::CControl;
    int Add(const std::wstring& text) const
    {
        return static_cast<int>(Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
    }
    int Count() const { return static_cast<int>(Send(CB_GETCOUNT)); }
    std::wstring ItemText(int index) const;
    int Selection() const { return static_cast<int>(Send(CB_GETCURSEL)); }
    void Select(int index) const { Send(CB_SETCURSEL, static_cast<WPARAM>(index)); }
    // An entry carrying `data`; its index, or -1.
    int AddWithData(const std::wstring& text, LPARAM data) const;
    LPARAM ItemData(int index) const { return Send(CB_GETITEMDATA, static_cast<WPARAM>(index)); }
    // The selected entry's data; nothing without a selection.
    std::optional<LPARAM> SelectedData() const;
    // Selects the first entry carrying `data`; false, and the selection stays, without one.
    bool SelectData(LPARAM data) const;
    // The index of the entry whose whole text is `text`, or -1.
    int FindExact(const std::wstring& text) const
    {
        return static_cast<int>(Send(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str())));
    }
};

class CListView : public CControl {
public:
    using CControl::CControl;
    void SetExtendedStyle(DWORD style) const { Send(LVM_SETEXTENDEDLISTVIEWSTYLE, style, style); }
    int AddColumn(int index, const std::wstring& title, int width, int format = LVCFMT_LEFT) const;
    int InsertRow(int index, const std::wstring& text, LPARAM data = 0) const;
    void SetCell(int row, int column, const std::wstring& text) const;
    std::wstring Cell(int row, int column) const;
    int RowCount() const { return static_cast<int>(Send(LVM_GETITEMCOUNT)); }
    LPARAM RowData(int row) const;
    int SelectedRow() const
    {
        return static_cast<int>(Send(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_SELECTED, 0)));
    }
    bool IsChecked(int row) const { return ListView_GetCheckState(hwnd_, row) != 0; }
    void SetChecked(int row, bool checked) const { ListView_SetCheckState(hwnd_, row, checked ? TRUE : FALSE); }
    void DeleteAll() const { Send(LVM_DELETEALLITEMS); }
    void DeleteRow(int row) const { Send(LVM_DELETEITEM, static_cast<WPARAM>(row)); }
    void DeleteAllColumns() const
    {
        while (Send(LVM_DELETECOLUMN, 0) != FALSE) {
        }
    }
    void EnsureVisible(int row) const { Send(LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE); }
    int ColumnCount() const;
    // Every column's width, laid out at `fromDpi`, made to fit `toDpi` (the window moved to
    // a monitor of another DPI: the list's font follows by itself, its columns do not).
    void ScaleColumnWidths(UINT fromDpi, UINT toDpi) const;
    // The width `text` takes in the list's font, in pixels.
    int StringWidth(const std::wstring& text) const
    {
        return static_cast<int>(Send(LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.c_str())));
    }
    // The row and column under a point of the list's client area; -1 for none.
    struct Hit {
        int row = -1;
        int column = -1;
    };
    Hit HitTest(POINT point) const;
};

}  // namespace pk::ui
