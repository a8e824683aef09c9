// The registry entries that the driver's self-registration writes and removes.
#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>

#include <string>

#include "PeltaKestra17Drv.h"
#include "driver_path.h"

namespace {

constexpr wchar_t kAppId[] = L"{D12AB8E3-4542-41E0-ABF3-75DCCD161610}";

std::wstring GuidText(REFGUID guid)
{
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

bool KeyExists(const std::wstring& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

// The value, or "<missing>" when the key or value does not exist.
std::wstring Value(const std::wstring& key, const wchar_t* name = nullptr)
{
    wchar_t buffer[1024];
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return L"<missing>";
    return buffer;
}

class RegistrationTest : public ::testing::Test {
protected:
    HMODULE module = nullptr;
    HRESULT(STDAPICALLTYPE* registerServer)() = nullptr;
    HRESULT(STDAPICALLTYPE* unregisterServer)() = nullptr;

    void SetUp() override
    {
        module = LoadLibraryW(PK_DRIVER_DLL_PATH);
        ASSERT_NE(module, nullptr);
        registerServer = reinterpret_cast<decltype(registerServer)>(GetProcAddress(module, "DllRegisterServer"));
        unregisterServer = reinterpret_cast<decltype(unregisterServer)>(GetProcAddress(module, "DllUnregisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_NE(unregisterServer, nullptr);
    }
    void TearDown() override
    {
        if (registerServer)
            registerServer();  // later tests expect a registered driver
        if (module)
            FreeLibrary(module);
    }
};

TEST_F(RegistrationTest, WritesEveryEntry)
{
    ASSERT_EQ(registerServer(), S_OK);
    const std::wstring clsid = GuidText(CLSID_PeltaKestra17);
    const std::wstring classKey = L"CLSID\\" + clsid;

    EXPECT_EQ(Value(std::wstring(L"AppID\\") + kAppId), L"PeltaKestra17Drv");
    EXPECT_EQ(Value(L"AppID\\PeltaKestra17Drv.DLL", L"AppID"), kAppId);
    EXPECT_EQ(Value(L"PeltaKestra17Drv.PeltaKestra17.1"), L"PeltaKestra17 Class");
    EXPECT_EQ(Value(L"PeltaKestra17Drv.PeltaKestra17.1\\CLSID"), clsid);
    EXPECT_EQ(Value(L"PeltaKestra17Drv.PeltaKestra17"), L"PeltaKestra17 Class");
    EXPECT_EQ(Value(L"PeltaKestra17Drv.PeltaKestra17\\CLSID"), clsid);
    EXPECT_EQ(Value(L"PeltaKestra17Drv.PeltaKestra17\\CurVer"), L"PeltaKestra17Drv.PeltaKestra17.1");
    EXPECT_EQ(Value(classKey), L"PeltaKestra17 Class");
    EXPECT_EQ(Value(classKey, L"AppID"), kAppId);
    EXPECT_EQ(Value(classKey + L"\\ProgID"), L"PeltaKestra17Drv.PeltaKestra17.1");
    EXPECT_EQ(Value(classKey + L"\\VersionIndependentProgID"), L"PeltaKestra17Drv.PeltaKestra17");
    EXPECT_TRUE(KeyExists(classKey + L"\\Programmable"));
    EXPECT_EQ(Value(classKey + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
    EXPECT_NE(Value(classKey + L"\\InprocServer32").find(L"PeltaKestra17Drv.dll"), std::wstring::npos);
    EXPECT_EQ(Value(classKey + L"\\TypeLib"), GuidText(LIBID_PeltaKestra17DrvLib));
    EXPECT_TRUE(KeyExists(L"TypeLib\\" + GuidText(LIBID_PeltaKestra17DrvLib) + L"\\1.0"));
    // The interface is marshaled by the driver's own proxy and stub.
    EXPECT_EQ(Value(L"Interface\\" + GuidText(IID_IPeltaKestra17) + L"\\ProxyStubClsid32"), GuidText(IID_IPeltaKestra17));
}

TEST_F(RegistrationTest, RegistrationRewritesTheClassKeyFromScratch)
{
    ASSERT_EQ(registerServer(), S_OK);
    const std::wstring stale = L"CLSID\\" + GuidText(CLSID_PeltaKestra17) + L"\\Programmable\\Stale";
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, stale.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(handle);
    ASSERT_EQ(registerServer(), S_OK);
    EXPECT_FALSE(KeyExists(stale));
}

TEST_F(RegistrationTest, UnregistrationRemovesEverythingButTheRootKeys)
{
    ASSERT_EQ(registerServer(), S_OK);
    ASSERT_EQ(unregisterServer(), S_OK);
    EXPECT_FALSE(KeyExists(L"CLSID\\" + GuidText(CLSID_PeltaKestra17)));
    EXPECT_FALSE(KeyExists(L"PeltaKestra17Drv.PeltaKestra17.1"));
    EXPECT_FALSE(KeyExists(L"PeltaKestra17Drv.PeltaKestra17"));
    EXPECT_FALSE(KeyExists(std::wstring(L"AppID\\") + kAppId));
    EXPECT_FALSE(KeyExists(L"AppID\\PeltaKestra17Drv.DLL"));
    EXPECT_FALSE(KeyExists(L"TypeLib\\" + GuidText(LIBID_PeltaKestra17DrvLib) + L"\\1.0"));
    EXPECT_FALSE(KeyExists(L"Interface\\" + GuidText(IID_IPeltaKestra17)));
    EXPECT_TRUE(KeyExists(L"AppID"));
    EXPECT_TRUE(KeyExists(L"CLSID"));

    CLSID clsid{};
    EXPECT_TRUE(FAILED(CLSIDFromProgID(L"PeltaKestra17Drv.PeltaKestra17", &clsid)));
}

}  // namespace
