// Registration for the current user only (DllInstall with "user", as `regsvr32 /n /i:user`
// calls it): everything lands under HKEY_CURRENT_USER\Software\Classes, nothing under the
// machine's classes, and removal leaves nothing. (Creating the object from there is left to
// Windows: Wine 8's HKEY_CLASSES_ROOT shows only the machine's classes.)
#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include "PeltaKestra17Drv.h"
#include "driver_path.h"

namespace {

std::wstring GuidText(REFGUID guid)
{
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

bool KeyExists(HKEY root, const std::wstring& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

// Every key that a registration writes, below a classes root.
std::vector<std::wstring> OurKeys()
{
    return {L"CLSID\\" + GuidText(CLSID_PeltaKestra17) + L"\\InprocServer32",
            L"PeltaKestra17Drv.PeltaKestra17\\CLSID",
            L"PeltaKestra17Drv.PeltaKestra17.1\\CLSID",
            L"AppID\\PeltaKestra17Drv.DLL",
            L"TypeLib\\" + GuidText(LIBID_PeltaKestra17DrvLib) + L"\\1.0",
            L"Interface\\" + GuidText(IID_IPeltaKestra17) + L"\\ProxyStubClsid32"};
}

// Below HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE alike.
const std::wstring kUserClasses = L"Software\\Classes\\";
const std::wstring kMachineClasses = kUserClasses;

class PerUserRegistrationTest : public ::testing::Test {
protected:
    HMODULE module_ = nullptr;
    HRESULT(STDAPICALLTYPE* install_)(BOOL, LPCWSTR) = nullptr;
    HRESULT(STDAPICALLTYPE* registerServer_)() = nullptr;
    HRESULT(STDAPICALLTYPE* unregisterServer_)() = nullptr;

    void* Export(const char* name) { return reinterpret_cast<void*>(GetProcAddress(module_, name)); }

    void SetUp() override
    {
        module_ = LoadLibraryW(PK_DRIVER_DLL_PATH);
        ASSERT_NE(module_, nullptr);
        install_ = reinterpret_cast<decltype(install_)>(Export("DllInstall"));
        registerServer_ = reinterpret_cast<decltype(registerServer_)>(Export("DllRegisterServer"));
        unregisterServer_ = reinterpret_cast<decltype(unregisterServer_)>(Export("DllUnregisterServer"));
        ASSERT_NE(install_, nullptr);
        ASSERT_NE(registerServer_, nullptr);
        ASSERT_NE(unregisterServer_, nullptr);
        // Start from a machine without the machine-wide registration.
        ASSERT_EQ(unregisterServer_(), S_OK);
    }
    void TearDown() override
    {
        if (install_)
            install_(FALSE, L"user");
        if (registerServer_)
            registerServer_();  // later tests expect the machine-wide registration
        if (module_)
            FreeLibrary(module_);
    }
};

TEST_F(PerUserRegistrationTest, WritesOnlyUnderTheUsersClasses)
{
    ASSERT_EQ(install_(TRUE, L"user"), S_OK);
    for (const std::wstring& key : OurKeys()) {
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kUserClasses + key)) << "missing for the user: " << key;
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kMachineClasses + key)) << "written for the machine: " << key;
    }
}

TEST_F(PerUserRegistrationTest, UninstallRemovesEveryUserKeyButTheRoots)
{
    ASSERT_EQ(install_(TRUE, L"USER"), S_OK);  // the word in any case
    ASSERT_EQ(install_(FALSE, L"user"), S_OK);
    for (const std::wstring& key : OurKeys())
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUserClasses + key)) << key;
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUserClasses + (L"CLSID\\" + GuidText(CLSID_PeltaKestra17))));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUserClasses + (L"TypeLib\\" + GuidText(LIBID_PeltaKestra17DrvLib))));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUserClasses + (L"Interface\\" + GuidText(IID_IPeltaKestra17))));
}

TEST_F(PerUserRegistrationTest, MachineScopeAndUnknownWords)
{
    struct Case {
        const wchar_t* commandLine;
        HRESULT expected;
        bool machineRegistered;
    };
    const Case cases[] = {{L"bogus", E_INVALIDARG, false}, {L"users", E_INVALIDARG, false},
                          {L"machine", S_OK, true}, {L"", S_OK, true}};
    const std::wstring machineKey = kMachineClasses + OurKeys().front();
    for (const Case& c : cases) {
        ASSERT_EQ(unregisterServer_(), S_OK);
        EXPECT_EQ(install_(TRUE, c.commandLine), c.expected) << "command line \"" << c.commandLine << "\"";
        EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, machineKey), c.machineRegistered);
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUserClasses + OurKeys().front()));
    }
}

}  // namespace
