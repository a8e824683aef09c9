// Lengths given in pixels (list columns, margins) at the DPI they were designed at, 96
// (100 %), made to fit the DPI a window is shown at: dialogs scale their templates with
// their font, but a pixel count stays a pixel count unless it is scaled.
#pragma once

#include <windows.h>

namespace pk::ui {

inline constexpr int kDesignDpi = 96;

// The window's DPI: its monitor's for a per-monitor-aware program on Windows 10 (version
// 1607 on), otherwise the system's.
UINT WindowDpi(HWND window);

// `pixelsAt96` at the window's DPI, rounded to the nearest pixel; unchanged at 96 DPI.
int ScaleToWindow(HWND window, int pixelsAt96);
// `pixelsAt96` at `dpi`, rounded to the nearest pixel.
int ScaleToDpi(int pixelsAt96, UINT dpi);

// The new DPI a WM_DPICHANGED message carries (its x value; the y value is the same).
inline UINT DpiOfDpiChanged(WPARAM wParam)
{
    return LOWORD(wParam);
}

}  // namespace pk::ui
