#include "driver/server/registration.h"

#include <oleauto.h>

#include <string>

#include "driver/interface/driver_names.h"
#include "driver/server/com_module.h"
#include "driver/server/proxy_stub.h"
#include "PeltaKestra17Drv.h"

namespace pk::com {

namespace {

// {d12ab8e3-4542-41e0-abf3-75dccd161610}: fixed for ever, like the other identifiers.
constexpr GUID kAppId = {0xd12ab8e3, 0x4542, 0x41e0, {0xab, 0xf3, 0x75, 0xdc, 0xcd, 0x16, 0x16, 0x10}};
constexpr wchar_t kAppName[] = L"PeltaKestra17Drv";
constexpr wchar_t kAppModuleKey[] = L"AppID\\PeltaKestra17Drv.DLL";
constexpr wchar_t kClassName[] = L"PeltaKestra17 Class";

std::wstring GuidText(REFGUID guid)
{
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

HRESULT SetValue(const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    HKEY handle = nullptr;
    LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr);
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    status = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return HRESULT_FROM_WIN32(status);
}

HRESULT CreateKey(const std::wstring& key)
{
    HKEY handle = nullptr;
    const LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr);
    if (status == ERROR_SUCCESS)
        RegCloseKey(handle);
    return HRESULT_FROM_WIN32(status);
}

void DeleteTree(const std::wstring& key)
{
    RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
}

std::wstring ClassKey()
{
    return L"CLSID\\" + GuidText(CLSID_PeltaKestra17);
}

#define RETURN_IF_FAILED(expression)        \
    do {                                    \
        const HRESULT hr_ = (expression);   \
        if (FAILED(hr_))                    \
            return hr_;                     \
    } while (0)

HRESULT RegisterApplication()
{
    const std::wstring appId = GuidText(kAppId);
    RETURN_IF_FAILED(SetValue(L"AppID\\" + appId, nullptr, kAppName));
    return SetValue(kAppModuleKey, L"AppID", appId);
}

HRESULT RegisterClass()
{
    const std::wstring clsid = GuidText(CLSID_PeltaKestra17);
    const std::wstring classKey = ClassKey();
    // Written anew each time, so that nothing stale survives a registration.
    DeleteTree(classKey + L"\\Programmable");
    DeleteTree(classKey);

    RETURN_IF_FAILED(SetValue(kVersionedProgId, nullptr, kClassName));
    RETURN_IF_FAILED(SetValue(std::wstring(kVersionedProgId) + L"\\CLSID", nullptr, clsid));
    RETURN_IF_FAILED(SetValue(kProgId, nullptr, kClassName));
    RETURN_IF_FAILED(SetValue(std::wstring(kProgId) + L"\\CLSID", nullptr, clsid));
    RETURN_IF_FAILED(SetValue(std::wstring(kProgId) + L"\\CurVer", nullptr, kVersionedProgId));

    RETURN_IF_FAILED(SetValue(classKey, nullptr, kClassName));
    RETURN_IF_FAILED(SetValue(classKey, L"AppID", GuidText(kAppId)));
    RETURN_IF_FAILED(SetValue(classKey + L"\\ProgID", nullptr, kVersionedProgId));
    RETURN_IF_FAILED(SetValue(classKey + L"\\VersionIndependentProgID", nullptr, kProgId));
    RETURN_IF_FAILED(CreateKey(classKey + L"\\Programmable"));
    RETURN_IF_FAILED(SetValue(classKey + L"\\InprocServer32", nullptr, ModulePath()));
    RETURN_IF_FAILED(SetValue(classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"));
    return SetValue(classKey + L"\\TypeLib", nullptr, GuidText(LIBID_PeltaKestra17DrvLib));
}

// The type library's registration belongs to the platform the module was built for.
constexpr SYSKIND kModuleSysKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;

// The per-user type library calls are looked up at run time: MinGW's headers do not declare
// them. Plain RegisterTypeLib ignores the HKEY_CLASSES_ROOT override on current Windows.
using RegisterTypeLibForUserFn = HRESULT(WINAPI*)(ITypeLib*, OLECHAR*, OLECHAR*);
using UnRegisterTypeLibForUserFn = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);

template <typename Function>
Function OleAutomationFunction(const char* name)
{
    const HMODULE oleaut = GetModuleHandleW(L"oleaut32.dll");
    return oleaut ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(oleaut, name))) : nullptr;
}

HRESULT RegisterTypeLibrary(InstallScope scope)
{
    const std::wstring path = ModulePath();
    ITypeLib* typeLib = nullptr;
    RETURN_IF_FAILED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &typeLib));
    std::wstring writablePath = path;  // RegisterTypeLib takes a non-const string
    const auto forUser = scope == InstallScope::User
                             ? OleAutomationFunction<RegisterTypeLibForUserFn>("RegisterTypeLibForUser")
                             : nullptr;
    const HRESULT hr = forUser ? forUser(typeLib, &writablePath[0], nullptr)
                               : RegisterTypeLib(typeLib, &writablePath[0], nullptr);
    typeLib->Release();
    return hr;
}

}  // namespace

HRESULT RegisterServer(InstallScope scope)
{
    RETURN_IF_FAILED(RegisterApplication());
    RETURN_IF_FAILED(RegisterClass());
    RETURN_IF_FAILED(RegisterTypeLibrary(scope));
    // After the type library, whose registration points the interface at the generic
    // marshaler: the driver's own proxy and stub take over.
    return PkProxyRegister(ModuleHandle());
}

HRESULT UnregisterServer(InstallScope scope)
{
    DeleteTree(ClassKey());
    DeleteTree(kVersionedProgId);
    DeleteTree(kProgId);
    DeleteTree(L"AppID\\" + GuidText(kAppId));
    DeleteTree(kAppModuleKey);
    const auto forUser = scope == InstallScope::User
                             ? OleAutomationFunction<UnRegisterTypeLibForUserFn>("UnRegisterTypeLibForUser")
                             : nullptr;
    if (forUser)
        forUser(LIBID_PeltaKestra17DrvLib, kTypeLibraryMajor, kTypeLibraryMinor, LOCALE_NEUTRAL, kModuleSysKind);
    else
        UnRegisterTypeLib(LIBID_PeltaKestra17DrvLib, kTypeLibraryMajor, kTypeLibraryMinor, LOCALE_NEUTRAL,
                          kModuleSysKind);
    PkProxyUnregister(ModuleHandle());
    return S_OK;
}

HRESULT InstallServer(bool install, const wchar_t* commandLine)
{
    const InstallScope scope = ParseInstallScope(commandLine);
    switch (scope) {
    case InstallScope::Machine:
        return install ? RegisterServer(scope) : UnregisterServer(scope);
    case InstallScope::User: {
        const CUserClassesRoot userRoot;
        RETURN_IF_FAILED(userRoot.Status());
        return install ? RegisterServer(scope) : UnregisterServer(scope);
    }
    case InstallScope::Unknown:
        break;
    }
    return E_INVALIDARG;
}

}  // namespace pk::com
