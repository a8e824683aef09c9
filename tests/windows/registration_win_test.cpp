// The registry entries that the driver's self-registration writes and removes, and the
// registry table they come from (which the installer packages carry too).
#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "PeltaKestra17Drv.h"
#include "driver/interface/registry_entries.h"
#include "driver_path.h"

namespace {

// Checks the driver's COM registration from two sides. The fixture tests load the driver DLL, call
// its exported registration functions and read the result back from HKEY_CLASSES_ROOT. The table
// tests leave those exports alone: they compare identifiers parsed from the IDL with the compiled
// constants, and the table's type library rows with what RegisterTypeLib writes into a scratch
// key. The registry outlives each test, so the fixture registers the driver again at the end, and
// the scratch test must undo its redirection of HKEY_CLASSES_ROOT before it finishes.
constexpr wchar_t kAppId[] = L"{D12AB8E3-4542-41E0-ABF3-75DCCD161610}";

// The text form with braces is 38 characters and a terminator, so 40 is enough. The braces are
// wanted: registry keys and values hold identifiers in this form.
std::wstring GuidText(REFGUID guid)
{
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

// A key that cannot be opened for reading, for whatever reason, counts as absent.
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
    // The size is passed in bytes, not characters. A value that does not fit also comes back as
    // "<missing>".
    wchar_t buffer[1024];
    DWORD size = sizeof buffer;
    // A null name reads the key's default value. The type filter turns a value such as a REG_DWORD
    // into "<missing>" too, so a comparison with text also checks the type.
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return L"<missing>";
    return buffer;
}

// Loads the DLL anew for each test. The two function pointers point into that module and are valid
// only until TearDown frees it.
class RegistrationTest : public ::testing::Test {
protected:
    HMODULE module_ = nullptr;
    HRESULT(STDAPICALLTYPE* registerServer_)() = nullptr;
    HRESULT(STDAPICALLTYPE* unregisterServer_)() = nullptr;

    void SetUp() override
    {
        module_ = LoadLibraryW(PK_DRIVER_DLL_PATH);
        ASSERT_NE(module_, nullptr);
        registerServer_ = reinterpret_cast<decltype(registerServer_)>(GetProcAddress(module_, "DllRegisterServer"));
        unregisterServer_ = reinterpret_cast<decltype(unregisterServer_)>(GetProcAddress(module_, "DllUnregisterServer"));
        ASSERT_NE(registerServer_, nullptr);
        ASSERT_NE(unregisterServer_, nullptr);
    }
    void TearDown() override
    {
        // TearDown runs even when an assertion in SetUp failed, hence the null checks. Registering
        // has to come before FreeLibrary, which may unmap the function's code.
        if (registerServer_)
            registerServer_();  // later tests expect a registered driver
        if (module_)
            FreeLibrary(module_);
    }
};

// Follows the links a client would: the version-independent name leads through CurVer to the
// versioned name, both names lead to the class identifier, and the class key points back to both.
TEST_F(RegistrationTest, WritesEveryEntry)
{
    ASSERT_EQ(registerServer_(), S_OK);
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
    // Only the file name is looked for, because the folder depends on where the DLL was built.
    EXPECT_NE(Value(classKey + L"\\InprocServer32").find(L"PeltaKestra17Drv.dll"), std::wstring::npos);
    EXPECT_EQ(Value(classKey + L"\\TypeLib"), GuidText(LIBID_PeltaKestra17DrvLib));
    EXPECT_TRUE(KeyExists(L"TypeLib\\" + GuidText(LIBID_PeltaKestra17DrvLib) + L"\\1.0"));
    // The interface is marshaled by the driver's own proxy and stub.
    EXPECT_EQ(Value(L"Interface\\" + GuidText(IID_IPeltaKestra17) + L"\\ProxyStubClsid32"), GuidText(IID_IPeltaKestra17));
}

// Plants a subkey that registration does not write. Merely overwriting known entries would leave
// it in place; it disappears only if the old tree is deleted first.
TEST_F(RegistrationTest, RegistrationRewritesTheClassKeyFromScratch)
{
    ASSERT_EQ(registerServer_(), S_OK);
    const std::wstring stale = L"CLSID\\" + GuidText(CLSID_PeltaKestra17) + L"\\Programmable\\Stale";
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, stale.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(handle);
    ASSERT_EQ(registerServer_(), S_OK);
    EXPECT_FALSE(KeyExists(stale));
}

// Registers first, so that a key's absence afterwards shows it was removed rather than never
// written. AppID and CLSID themselves are shared with other software and must stay.
TEST_F(RegistrationTest, UnregistrationRemovesEverythingButTheRootKeys)
{
    ASSERT_EQ(registerServer_(), S_OK);
    ASSERT_EQ(unregisterServer_(), S_OK);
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

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());  // registry names here are ASCII
}

// The values are matched by position: class, type library, driver interface, events interface. All
// four are strings, so a swapped pair would still compile.
pk::registry::Identifiers WidlIdentifiers()
{
    return {Narrow(GuidText(CLSID_PeltaKestra17)), Narrow(GuidText(LIBID_PeltaKestra17DrvLib)),
            Narrow(GuidText(IID_IPeltaKestra17)), Narrow(GuidText(DIID__IPeltaKestra17Events))};
}

// The installer packages take the identifiers from the IDL text; widl's are the driver's.
TEST(RegistryTable, IdentifiersReadFromTheIdlAreWidls)
{
    std::ifstream idl(PK_IDL_PATH);
    std::stringstream text;
    text << idl.rdbuf();
    const auto ids = pk::registry::IdentifiersFromIdl(text.str());
    ASSERT_TRUE(ids.has_value());
    const auto expected = WidlIdentifiers();
    EXPECT_EQ(ids->classId, expected.classId);
    EXPECT_EQ(ids->typeLibraryId, expected.typeLibraryId);
    EXPECT_EQ(ids->driverInterfaceId, expected.driverInterfaceId);
    EXPECT_EQ(ids->eventsInterfaceId, expected.eventsInterfaceId);
}

// The cast to unsigned char matters: tolower is undefined for negative values other than EOF.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// "key|name|value" for every string value below `root\path`, keys in lower case.
void CollectValues(HKEY root, const std::wstring& path, std::set<std::string>* found)
{
    // An empty path opens the root itself. A key that cannot be opened adds nothing to the set.
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    const std::string keyName = Lower(Narrow(path));
    wchar_t name[256];
    wchar_t data[1024];
    for (DWORD i = 0;; ++i) {
        // Both lengths are overwritten by the call with the actual sizes, so they are reset on
        // every pass.
        DWORD nameLength = 256, dataSize = sizeof data, type = 0;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize) !=
            ERROR_SUCCESS)
            break;
        // A default value has an empty name and gives "key||data". Only the key is lowered, so
        // name and data are compared with their case.
        if (type == REG_SZ)
            found->insert(keyName + "|" + Narrow(name) + "|" + Narrow(data));
    }
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = 256;
        if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // Top-level names get no leading backslash: "" and "TypeLib" give "TypeLib", which the
        // prefix test on the table's keys relies on.
        CollectValues(root, path.empty() ? name : path + L"\\" + name, found);
    }
    RegCloseKey(key);
}

// The type library's and interfaces' rows of the table are what the system's own
// RegisterTypeLib writes for the driver's library (the driver called it before its
// registration was a table), but for the 32-bit entry of IPeltaKestra17, which names the
// driver's proxy, and the help folder, which no help file needs.
TEST(RegistryTable, TypeLibraryRowsAreWhatTheSystemWrites)
{
    const wchar_t scratchPath[] = L"Software\\PeltaKestra17ScratchClasses";
    // Clears what an interrupted run may have left; failure is ignored because the key is normally
    // absent.
    RegDeleteTreeW(HKEY_CURRENT_USER, scratchPath);
    HKEY scratch = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, scratchPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &scratch,
                              nullptr),
              ERROR_SUCCESS);
    ITypeLib* library = nullptr;
    // REGKIND_NONE loads the library without registering it, so nothing is written before the
    // redirection.
    ASSERT_EQ(LoadTypeLibEx(PK_DRIVER_DLL_PATH, REGKIND_NONE, &library), S_OK);
    std::wstring path = PK_DRIVER_DLL_PATH;
    // From here this process's HKEY_CLASSES_ROOT is the scratch key, so RegisterTypeLib leaves the
    // real registration alone.
    ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, scratch), ERROR_SUCCESS);
    const HRESULT registered = RegisterTypeLib(library, &path[0], nullptr);
    // Undone before the result is asserted: a failed assertion returns at once, and later tests
    // would then work on the scratch key.
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    library->Release();
    ASSERT_EQ(registered, S_OK);

    std::set<std::string> written;
    CollectValues(scratch, L"", &written);
    RegCloseKey(scratch);
    RegDeleteTreeW(HKEY_CURRENT_USER, scratchPath);
    for (auto it = written.begin(); it != written.end();) {
        // The bar ends the key part, so this matches only values directly in a helpdir key. Keys
        // are already in lower case, hence the lower-case patterns.
        const bool helpFolder = it->find("\\helpdir|") != std::string::npos;
        const bool otherView = it->find("wow6432node") != std::string::npos;
        it = helpFolder || otherView ? written.erase(it) : std::next(it);
    }

    const auto ids = WidlIdentifiers();
    const std::string proxyEntry = Lower("Interface\\" + ids.driverInterfaceId + "\\ProxyStubClsid32");
    const std::string methodCount = Lower("Interface\\" + ids.driverInterfaceId + "\\NumMethods");
    std::set<std::string> expected;
    for (const auto& value : pk::registry::ServerEntries(ids, pk::registry::Platform::Win64, Narrow(path)).values) {
        const std::string key = Lower(value.key);
        // rfind from position 0 is a prefix test. Class, ProgID and AppID rows are skipped because
        // RegisterTypeLib does not write them.
        if (key.rfind("typelib\\", 0) != 0 && key.rfind("interface\\", 0) != 0)
            continue;
        if (key == methodCount)
            continue;
        // The one row where the two sides differ on purpose: the table's value is replaced by the
        // one the system writes.
        const std::string data = key == proxyEntry ? "{00020424-0000-0000-C000-000000000046}" : value.data;
        expected.insert(key + "|" + value.name + "|" + data);
    }
    // Comparing whole sets catches a row missing from the table as well as one too many, whatever
    // their order.
    EXPECT_EQ(written, expected);
}

}  // namespace
