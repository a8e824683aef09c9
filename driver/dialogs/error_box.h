// The error message of the driver's dialogs: caption "Ошибка", the error icon, owned by the
// dialog that shows it.
#pragma once

#include <windows.h>

#include "driver/dialogs/dialog_texts.h"

namespace pk::dialogs {

inline void ShowError(HWND owner, const wchar_t* text)
{
    MessageBoxW(owner, text, texts::kErrorCaption, MB_OK | MB_ICONERROR);
}

}  // namespace pk::dialogs
