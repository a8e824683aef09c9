/*
 * Asks Windows for the window's own DPI, falls back to the screen's and then to the design value,
 * and scales pixel lengths by the result.
 */
#include "ui/dpi.h"

namespace pk::ui {

UINT WindowDpi(HWND window)
{
    // Looked up at run time: Windows before 10 has no per-window DPI.
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Resolved on the first call and kept for later ones.
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow != nullptr && window != nullptr) {
        const UINT dpi = getDpiForWindow(window);
        if (dpi != 0)
            return dpi;
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen != nullptr)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

int ScaleToWindow(HWND window, int pixelsAt96)
{
    return ScaleToDpi(pixelsAt96, WindowDpi(window));
}

int ScaleToDpi(int pixelsAt96, UINT dpi)
{
    // MulDiv keeps the product in 64 bits; 10 pixels at 144 DPI give 10 * 144 / 96 = 15.
    return MulDiv(pixelsAt96, static_cast<int>(dpi), kDesignDpi);
}

}  // namespace pk::ui
