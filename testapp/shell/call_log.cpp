/*
 * Appends one UTF-8 line to the log file, opening and closing it for each call, and gives up
 * silently when it cannot.
 */
#include "testapp/shell/call_log.h"

#include <windows.h>

namespace pk::testapp {

void LogCall(const std::wstring& line)
{
    wchar_t path[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"PK_TESTAPP_CALL_LOG", path, MAX_PATH) == 0)
        return;
    const std::wstring text = line + L"\r\n";
    // The first call only measures; with an explicit length no terminating null is counted or
    // written.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
    // Append access puts each write at the file's current end.
    const HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace pk::testapp
