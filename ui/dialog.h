// Dialogs from templates: modal ones, and modeless child dialogs (the pages of a main
// window). The dialog procedure finds its object and hands messages to virtual handlers,
// so each dialog class holds only its own behaviour.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "ui/window_tasks.h"

namespace pk::ui {

class CDialog {
public:
    CDialog() = default;
    virtual ~CDialog();
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Runs the dialog on the calling thread; returns the result given to End, or -1 when the
    // dialog could not be created.
    INT_PTR RunModal(HINSTANCE module, int templateId, HWND owner);
    // Creates the dialog as a modeless window (a page: its template has WS_CHILD); null when
    // it could not be created. The window is destroyed with its parent or by Destroy.
    HWND CreateModeless(HINSTANCE module, int templateId, HWND parent);
    void Destroy();

    HWND Handle() const { return hwnd_; }
    HWND Item(int id) const { return GetDlgItem(hwnd_, id); }

protected:
    // The dialog's queue of work handed to its thread by other threads: attached before
    // OnInitDialog, let go with the window.
    CWindowTasks& Tasks() { return tasks_; }

    // Ends a modal dialog with `result`.
    void End(INT_PTR result) { EndDialog(hwnd_, result); }

    // WM_INITDIALOG. True lets the system give the focus to the first control; false when
    // the handler has set the focus itself.
    virtual bool OnInitDialog() { return true; }
    // WM_COMMAND; `code` is the notification (BN_CLICKED for a click). True when handled.
    virtual bool OnCommand(int id, int code, HWND control);
    // WM_NOTIFY; true when handled, with the notification's answer in *result (it reaches
    // the sender through DWLP_MSGRESULT).
    virtual bool OnNotify(const NMHDR& header, LRESULT* result);
    // Any other message; true when handled, with the dialog procedure's result in *result.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result);
    // The window is gone (WM_NCDESTROY); Handle() is null after this.
    virtual void OnDestroyed() {}

    // The answer to WM_SETCURSOR while the dialog is busy: the hourglass over the whole
    // dialog, its controls included. Returns true for OnMessage to return.
    bool AnswerWithWaitCursor(INT_PTR* result);

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;
    bool modal_ = false;
    CWindowTasks tasks_;
};

}  // namespace pk::ui
