/*
 * Shows the system's open or save dialog and returns the chosen path. Both public functions share
 * one helper and differ only in the dialog called and one flag.
 */
#include "testapp/pages/file_dialog.h"

#include "testapp/resources/user_texts.h"

#include <commdlg.h>

namespace pk::testapp {

namespace {

constexpr DWORD kPathRoom = 520;

std::wstring Choose(HWND owner, bool save)
{
    // Zeroed because the dialog takes this buffer's content as the initial file name.
    wchar_t path[kPathRoom] = {};
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = kAllFilesFilter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path;
    dialog.nMaxFile = kPathRoom;
    // Saving asks before an existing file is replaced.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    const BOOL chosen = save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
    // A cancel and a failure, such as a path too long for the buffer, both give zero, so the
    // caller gets an empty string for either.
    return chosen ? std::wstring(path) : std::wstring();
}

}  // namespace

std::wstring ChooseFileToOpen(HWND owner)
{
    return Choose(owner, false);
}

std::wstring ChooseFileToSave(HWND owner)
{
    return Choose(owner, true);
}

}  // namespace pk::testapp
