#include "ui/dialog.h"

namespace pk::ui {

CDialog::~CDialog()
{
    // A modeless window outliving its object would call into freed memory.
    if (hwnd_ != nullptr && !modal_) {
        SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
        DestroyWindow(hwnd_);
    }
}

INT_PTR CDialog::RunModal(HINSTANCE module, int templateId, HWND owner)
{
    modal_ = true;
    return DialogBoxParamW(module, MAKEINTRESOURCEW(templateId), owner, DialogProc, reinterpret_cast<LPARAM>(this));
}

HWND CDialog::CreateModeless(HINSTANCE module, int templateId, HWND parent)
{
    modal_ = false;
    return CreateDialogParamW(module, MAKEINTRESOURCEW(templateId), parent, DialogProc,
                              reinterpret_cast<LPARAM>(this));
}

void CDialog::Destroy()
{
    if (hwnd_ != nullptr)
        DestroyWindow(hwnd_);
}

bool CDialog::OnCommand(int, int, HWND)
{
    return false;
}

bool CDialog::OnNotify(const NMHDR&, LRESULT*)
{
    return false;
}

bool CDialog::AnswerWithWaitCursor(INT_PTR* result)
{
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));  // IDC_WAIT, the hourglass
    *result = TRUE;
    SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, TRUE);
    return true;
}

bool CDialog::OnMessage(UINT, WPARAM, LPARAM, INT_PTR*)
{
    return false;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CDialog* dialog = nullptr;
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<CDialog*>(lParam);
        dialog->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    } else {
        dialog = reinterpret_cast<CDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    // Messages before WM_INITDIALOG (the font, the frame) belong to the system.
    if (dialog == nullptr)
        return FALSE;
    // This runs inside the system's message loop, which cannot carry a C++ exception: one
    // that escapes a handler ends a modal dialog as cancelled and is dropped otherwise.
    try {
        return dialog->Dispatch(message, wParam, lParam);
    } catch (...) {
        if (dialog->modal_)
            EndDialog(hwnd, IDCANCEL);
        return TRUE;
    }
}

INT_PTR CDialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        // What the handler starts may hand work back at once.
        tasks_.Attach(hwnd_);
        return OnInitDialog() ? TRUE : FALSE;
    case WM_COMMAND:
        return OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)) ? TRUE : FALSE;
    case WM_NOTIFY: {
        LRESULT result = 0;
        if (!OnNotify(*reinterpret_cast<const NMHDR*>(lParam), &result))
            return FALSE;
        SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result);
        return TRUE;
    }
    case WM_NCDESTROY: {
        INT_PTR result = FALSE;
        const bool handled = OnMessage(message, wParam, lParam, &result);
        SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
        hwnd_ = nullptr;
        OnDestroyed();
        return handled ? result : FALSE;
    }
    default: {
        INT_PTR result = FALSE;
        return OnMessage(message, wParam, lParam, &result) ? result : FALSE;
    }
    }
}

}  // namespace pk::ui
