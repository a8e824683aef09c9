#include "dialogs/dialog_base.h"

#include "dialogs/dialog_texts.h"

namespace pk::dialogs {

INT_PTR CDialogBase::RunModal(HINSTANCE module, int templateId, HWND owner)
{
    return DialogBoxParamW(module, MAKEINTRESOURCEW(templateId), owner, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

void CDialogBase::ShowError(const wchar_t* text) const
{
    MessageBoxW(hwnd_, text, texts::kErrorCaption, MB_OK | MB_ICONERROR);
}

bool CDialogBase::OnMessage(UINT, WPARAM, LPARAM, INT_PTR*)
{
    return false;
}

INT_PTR CALLBACK CDialogBase::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CDialogBase* dialog = nullptr;
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<CDialogBase*>(lParam);
        dialog->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    } else {
        dialog = reinterpret_cast<CDialogBase*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    // Messages before WM_INITDIALOG (the font, the frame) belong to the system.
    if (dialog == nullptr)
        return FALSE;
    // This runs inside the system's message loop, which cannot carry a C++ exception: one
    // that escapes a handler ends the dialog as cancelled instead of crossing into it.
    try {
        return dialog->Dispatch(message, wParam, lParam);
    } catch (...) {
        EndDialog(hwnd, IDCANCEL);
        return TRUE;
    }
}

INT_PTR CDialogBase::Dispatch(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog();
        return TRUE;
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    default: {
        INT_PTR result = FALSE;
        const bool handled = OnMessage(message, wParam, lParam, &result);
        if (message == WM_NCDESTROY)
            hwnd_ = nullptr;
        return handled ? result : FALSE;
    }
    }
}

}  // namespace pk::dialogs
