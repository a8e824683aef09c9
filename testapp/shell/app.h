// CPeltaKestra17TestApp: COM for the main thread, the common controls, the
// command line with its AppID registration, and the modal main window.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace pk::testapp {

// The program's AppID, a fixed GUID of this program.
inline constexpr wchar_t kAppId[] = L"{3F6B2C41-8D7E-4A95-B1C3-5E2A9D0F7C86}";
inline constexpr wchar_t kAppIdName[] = L"PeltaKestra17Test";
inline constexpr wchar_t kExeAppIdKey[] = L"PeltaKestra17Test.EXE";

// The two AppID entries under HKEY_CLASSES_ROOT\AppID (which itself is never removed).
HRESULT RegisterAppId();
HRESULT UnregisterAppId();

class CPeltaKestra17TestApp {
public:
    CPeltaKestra17TestApp();   // CoInitialize
    ~CPeltaKestra17TestApp();  // CoUninitialize
    CPeltaKestra17TestApp(const CPeltaKestra17TestApp&) = delete;
    CPeltaKestra17TestApp& operator=(const CPeltaKestra17TestApp&) = delete;

    // Start-up; returns the process exit code.
    int Run(HINSTANCE module, const std::vector<std::wstring>& arguments);

private:
    HRESULT comResult_;
};

}  // namespace pk::testapp
