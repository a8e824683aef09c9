// Saves what the screen shows of a window as a 24-bit BMP file, for a person to look at.
#pragma once

#include <windows.h>

#include <string>

namespace pk::test::ui {

// Into the folder named by PK_ARTIFACTS_DIR as NAME.bmp (the runner turns it into PNG).
// False when no folder is set or the file cannot be written.
bool SaveScreenshot(HWND window, const std::wstring& name);

}  // namespace pk::test::ui
