// The pages' common file dialogs: one filter "Все файлы" (*.*), room for a path of 520
// characters, no initial folder. Empty when the user cancels.
#pragma once

#include <windows.h>

#include <string>

namespace pk::testapp {

// An existing file in an existing folder.
std::wstring ChooseFileToOpen(HWND owner);
// A file in an existing folder.
std::wstring ChooseFileToSave(HWND owner);

}  // namespace pk::testapp
