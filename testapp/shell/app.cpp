/*
 * Runs the program from start to exit. wWinMain collects the arguments and hands them to Run,
 * which writes or removes the AppID registry entries, ends at once for an embedding start, or
 * shows the main window and stays there until it closes. The app object's constructor initialises
 * COM and its destructor balances that, so COM outlasts everything Run creates. The exit code is 1
 * when writing or removing the entries fails, otherwise 0.
 */
#include "testapp/shell/app.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include "testapp/logic/command_line.h"
#include "testapp/shell/main_dlg.h"

namespace pk::testapp {

namespace {

HRESULT FromWin32(LONG status)
{
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

HRESULT SetStringValue(const std::wstring& subKey, const wchar_t* name, const std::wstring& value)
{
    HKEY key = nullptr;
    // Opens the key if it exists already, so registering twice just rewrites the values.
    LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return FromWin32(status);
    // The size is in bytes and includes the terminating null: 17 characters give (17 + 1) * 2 =
    // 36.
    status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return FromWin32(status);
}

}  // namespace

HRESULT RegisterAppId()
{
    const std::wstring base = L"AppID\\";
    // A null name writes the key's default value.
    HRESULT hr = SetStringValue(base + kAppId, nullptr, kAppIdName);
    if (SUCCEEDED(hr))
        hr = SetStringValue(base + kExeAppIdKey, L"AppID", kAppId);
    return hr;
}

// A key already gone counts as removed.
HRESULT UnregisterAppId()
{
    const std::wstring base = L"AppID\\";
    HRESULT result = S_OK;
    // A failure on the first key does not keep the second from being tried.
    for (const std::wstring& key : {base + kAppId, base + kExeAppIdKey}) {
        const LONG status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            result = FromWin32(status);
    }
    return result;
}

CPeltaKestra17TestApp::CPeltaKestra17TestApp() : comResult_(CoInitialize(nullptr)) {}

CPeltaKestra17TestApp::~CPeltaKestra17TestApp()
{
    // S_FALSE, COM already initialised on this thread, also counts as success and needs its own
    // CoUninitialize.
    if (SUCCEEDED(comResult_))
        CoUninitialize();
}

int CPeltaKestra17TestApp::Run(HINSTANCE module, const std::vector<std::wstring>& arguments)
{
    OleInitialize(nullptr);  // the result is not examined
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;  // 8
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

    int exitCode = 0;
    switch (ParseCommandLine(arguments)) {
    case StartAction::Register:
        // The module has no classes and no type library: the AppID entries are all.
        exitCode = SUCCEEDED(RegisterAppId()) ? 0 : 1;
        break;
    case StartAction::Unregister:
        exitCode = SUCCEEDED(UnregisterAppId()) ? 0 : 1;
        break;
    case StartAction::Embedding:
        // Decision: the program offers no COM classes, so nothing can ever be asked of an
        // "Embedding" or "Automation" start: it creates no window and ends at once.
        break;
    case StartAction::ShowWindow: {
        // The braces destroy the dialog before OleUninitialize runs below.
        CPeltaKestra17TestDlg dialog(module);
        dialog.Run();
        break;
    }
    }
    OleUninitialize();
    return exitCode;
}

}  // namespace pk::testapp

int WINAPI wWinMain(HINSTANCE module, HINSTANCE, PWSTR, int)
{
    std::vector<std::wstring> arguments;
    int count = 0;
    if (LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count)) {
        // Word 0 is the program itself.
        for (int i = 1; i < count; ++i)
            arguments.emplace_back(words[i]);
        LocalFree(words);
    }
    pk::testapp::CPeltaKestra17TestApp app;
    return app.Run(module, arguments);
}
