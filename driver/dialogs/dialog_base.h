// A modal dialog from a template: the dialog procedure finds its object and hands the
// messages to virtual handlers, so each dialog class holds only its own behaviour.
#pragma once

#include <windows.h>

namespace pk::dialogs {

class CDialogBase {
public:
    CDialogBase() = default;
    virtual ~CDialogBase() = default;
    CDialogBase(const CDialogBase&) = delete;
    CDialogBase& operator=(const CDialogBase&) = delete;

    // Runs the dialog on the calling thread; returns the result given to End, or -1 when the
    // dialog could not be created.
    INT_PTR RunModal(HINSTANCE module, int templateId, HWND owner);

protected:
    HWND Handle() const { return hwnd_; }
    HWND Item(int id) const { return GetDlgItem(hwnd_, id); }
    void End(INT_PTR result) { EndDialog(hwnd_, result); }
    // A message box with the caption "Ошибка" and the error icon, owned by the dialog.
    void ShowError(const wchar_t* text) const;

    virtual void OnInitDialog() {}
    // Every WM_COMMAND; `code` is the notification (BN_CLICKED for a click).
    virtual void OnCommand(int id, int code) = 0;
    // Any other message; true when handled, with the dialog procedure's result in *result.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result);

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;
};

}  // namespace pk::dialogs
