/*
 * Builds the lists of registry keys and values from the driver's GUIDs and module path, then
 * creates or deletes them under HKEY_CLASSES_ROOT. InstallServer picks the scope and, for a user
 * install, holds a redirection of that root while RegisterServer or UnregisterServer runs. Strings
 * stay UTF-8 until the small helpers convert them for the registry calls.
 */
#include "driver/server/registration.h"

#include <string>

#include "core/codecs/utf8_text.h"
#include "driver/interface/registry_entries.h"
#include "driver/server/com_module.h"
#include "PeltaKestra17Drv.h"

namespace pk::com {

namespace {

std::wstring Wide(const std::string& text)
{
    const std::u16string wide = Utf8ToUtf16(text);
    return std::wstring(wide.begin(), wide.end());
}

std::string Narrow(const std::wstring& text)
{
    return Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

std::string GuidText(REFGUID guid)
{
    // A GUID in braces takes 38 characters plus the terminator, so 40 is enough.
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return Narrow(text);
}

registry::Identifiers DriverIdentifiers()
{
    // The four texts are matched by position, so a swapped pair would still compile and register
    // the wrong identifiers.
    return {GuidText(CLSID_PeltaKestra17), GuidText(LIBID_PeltaKestra17DrvLib), GuidText(IID_IPeltaKestra17),
            GuidText(DIID__IPeltaKestra17Events)};
}

// The platform the module was built for, whose type library key it writes.
constexpr registry::Platform kModulePlatform = sizeof(void*) == 8 ? registry::Platform::Win64
                                                                  : registry::Platform::Win32;

// Opens the key if it exists, otherwise creates it along with missing parents. On success the
// caller must close the handle.
HRESULT CreateKey(const std::string& key, HKEY* handle)
{
    return HRESULT_FROM_WIN32(
        RegCreateKeyExW(HKEY_CLASSES_ROOT, Wide(key).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, handle, nullptr));
}

HRESULT WriteValue(const registry::Value& value)
{
    HKEY handle = nullptr;
    HRESULT hr = CreateKey(value.key, &handle);
    if (FAILED(hr))
        return hr;
    const std::wstring name = Wide(value.name);
    const std::wstring data = Wide(value.data);
    // An empty name writes the key's default value. The size is in bytes and counts the
    // terminator: "abc" gives (3 + 1) * 2 = 8.
    hr = HRESULT_FROM_WIN32(RegSetValueExW(handle, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                                           reinterpret_cast<const BYTE*>(data.c_str()),
                                           DWORD((data.size() + 1) * sizeof(wchar_t))));
    RegCloseKey(handle);
    return hr;
}

// Both results are ignored, so a key that is already gone is no error.
void DeleteTree(const std::string& key)
{
    const std::wstring wide = Wide(key);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, wide.c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, wide.c_str());
}

// A key that cannot be opened counts as having no subkeys.
bool HasSubkeys(const std::string& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, Wide(key).c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    DWORD subkeys = 0;
    const LONG status = RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(handle);
    return status == ERROR_SUCCESS && subkeys > 0;
}

}  // namespace

// Stops at the first entry that fails and returns its error; entries written before it stay.
HRESULT RegisterServer()
{
    const registry::Identifiers ids = DriverIdentifiers();
    // Written anew each time, so that nothing stale survives a registration.
    DeleteTree(registry::ClassKey(ids));

    const registry::Entries entries = registry::ServerEntries(ids, kModulePlatform, Narrow(ModulePath()));
    for (const registry::Value& value : entries.values) {
        const HRESULT hr = WriteValue(value);
        if (FAILED(hr))
            return hr;
    }
    for (const std::string& key : entries.bareKeys) {
        HKEY handle = nullptr;
        const HRESULT hr = CreateKey(key, &handle);
        if (FAILED(hr))
            return hr;
        RegCloseKey(handle);
    }
    return S_OK;
}

HRESULT UnregisterServer()
{
    const registry::Identifiers ids = DriverIdentifiers();
    for (const std::string& tree : registry::OwnedTrees(ids))
        DeleteTree(tree);
    // This platform's key must go before the check below, or it would count as a remaining subkey.
    // If the other platform's module is still registered, its key keeps the shared type library
    // entry alive.
    DeleteTree(registry::TypeLibraryPlatformKey(ids, kModulePlatform));
    if (!HasSubkeys(registry::TypeLibraryLocaleKey(ids)))
        DeleteTree(registry::TypeLibraryKey(ids));
    return S_OK;
}

HRESULT InstallServer(bool install, const wchar_t* commandLine)
{
    const InstallScope scope = ParseInstallScope(commandLine);
    switch (scope) {
    case InstallScope::Machine:
        return install ? RegisterServer() : UnregisterServer();
    case InstallScope::User: {
        // The return expression is evaluated before this object is destroyed, so the whole
        // registration runs while it exists.
        const CUserClassesRoot userRoot;
        if (FAILED(userRoot.Status()))
            return userRoot.Status();
        return install ? RegisterServer() : UnregisterServer();
    }
    case InstallScope::Unknown:
        break;
    }
    return E_INVALIDARG;
}

}  // namespace pk::com
