/*
 * Routes a control's messages through SubclassProc to the object whose pointer Attach stored,
 * where WindowProc may handle them or pass them on through Default.
 */
#include "ui/subclass.h"

#include <commctrl.h>

namespace pk::ui {

namespace {
constexpr UINT_PTR kSubclassId = 0x504B;  // one subclass of ours per window
}

bool CSubclassedWindow::Attach(HWND window)
{
    // The earlier window is let go first, so a failed Attach, null included, leaves the object
    // detached.
    Detach();
    if (window == nullptr || !SetWindowSubclass(window, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this)))
        return false;
    hwnd_ = window;
    return true;
}

void CSubclassedWindow::Detach()
{
    if (hwnd_ != nullptr) {
        RemoveWindowSubclass(hwnd_, SubclassProc, kSubclassId);
        hwnd_ = nullptr;
    }
}

LRESULT CSubclassedWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return Default(message, wParam, lParam);
}

LRESULT CSubclassedWindow::Default(UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefSubclassProc(hwnd_, message, wParam, lParam);
}

LRESULT CALLBACK CSubclassedWindow::SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                                 DWORD_PTR self)
{
    auto* window = reinterpret_cast<CSubclassedWindow*>(self);
    // The last message a window gets, so the subclass must come off here.
    if (message == WM_NCDESTROY) {
        window->Detach();
        // Detach has just cleared hwnd_, which Default would use; the parameter still names the
        // window.
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }
    return window->WindowProc(message, wParam, lParam);
}

}  // namespace pk::ui
