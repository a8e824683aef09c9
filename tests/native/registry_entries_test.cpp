// The driver's registry entries as data (what DllRegisterServer writes and the installer
// packages carry) and their installer form.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "driver/interface/registry_entries.h"
#include "tools/msi_registry/msi_registry_text.h"

namespace {

using pk::registry::Platform;

std::string IdlText()
{
    std::ifstream file(PK_IDL_PATH);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

pk::registry::Identifiers Ids()
{
    const auto ids = pk::registry::IdentifiersFromIdl(IdlText());
    EXPECT_TRUE(ids.has_value());
    return ids.value_or(pk::registry::Identifiers{});
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(RegistryEntries, IdentifiersComeFromTheIdlBracedInCapitals)
{
    const auto ids = Ids();
    EXPECT_EQ(ids.classId, "{734B6ACF-9712-4586-8346-293CB8CB6590}");
    EXPECT_EQ(ids.typeLibraryId, "{540E13A0-BFF3-4A50-B75C-77B126ADA08C}");
    EXPECT_EQ(ids.driverInterfaceId, "{8BB228EA-0B4F-4668-8D5F-FC26C173BDC5}");
    EXPECT_EQ(ids.eventsInterfaceId, "{31EB729E-2DB6-4943-8FE6-3AB9AA6FF243}");
}

TEST(RegistryEntries, AnIdlWithoutOneOfTheFourIdentifiersGivesNone)
{
    const std::string idl = IdlText();
    // The forward declaration inside the library carries no identifier and must not count.
    for (const char* declaration : {"coclass PeltaKestra17", "library PeltaKestra17DrvLib",
                                    "interface IPeltaKestra17 :", "dispinterface _IPeltaKestra17Events\n"}) {
        std::string broken = idl;
        const size_t at = broken.find(declaration);
        ASSERT_NE(at, std::string::npos) << declaration;
        broken.replace(at, std::string(declaration).find(' '), "typedef");
        EXPECT_FALSE(pk::registry::IdentifiersFromIdl(broken).has_value()) << declaration;
    }
}

TEST(RegistryEntries, TheModulePathGoesWhereTheSystemLooksForTheFile)
{
    const auto ids = Ids();
    struct Case {
        Platform platform;
        const char* typeLibraryKey;
    } cases[] = {{Platform::Win64, "\\1.0\\0\\win64"}, {Platform::Win32, "\\1.0\\0\\win32"}};
    for (const Case& c : cases) {
        const auto entries = pk::registry::ServerEntries(ids, c.platform, "C:\\P\\PeltaKestra17Drv.dll");
        std::set<std::string> keysWithPath;
        for (const auto& value : entries.values) {
            if (value.data == "C:\\P\\PeltaKestra17Drv.dll")
                keysWithPath.insert(value.key + "|" + value.name);
        }
        const std::set<std::string> expected = {
            "CLSID\\" + ids.classId + "\\InprocServer32|",
            "CLSID\\" + ids.driverInterfaceId + "\\InProcServer32|",
            "TypeLib\\" + ids.typeLibraryId + c.typeLibraryKey + "|",
        };
        EXPECT_EQ(keysWithPath, expected);
    }
}

TEST(RegistryEntries, NoValueTwiceAndRemovalReachesEveryKey)
{
    const auto ids = Ids();
    for (Platform platform : {Platform::Win64, Platform::Win32}) {
        const auto entries = pk::registry::ServerEntries(ids, platform, "C:\\d.dll");
        std::set<std::string> seen;
        std::vector<std::string> keys;
        for (const auto& value : entries.values) {
            EXPECT_TRUE(seen.insert(value.key + "|" + value.name).second) << value.key << " " << value.name;
            keys.push_back(value.key);
        }
        keys.insert(keys.end(), entries.bareKeys.begin(), entries.bareKeys.end());
        auto trees = pk::registry::OwnedTrees(ids);
        trees.push_back(pk::registry::TypeLibraryKey(ids));
        for (const std::string& key : keys) {
            bool removed = false;
            for (const std::string& tree : trees)
                removed = removed || key == tree || key.rfind(tree + "\\", 0) == 0;
            EXPECT_TRUE(removed) << key << " is written but never removed";
        }
    }
}

TEST(RegistryEntries, InstallerFormKeepsTextLiteralAndNamesTheInstalledFile)
{
    struct Case {
        const char* text;
        const char* formatted;
    } cases[] = {
        {"{734B6ACF-9712-4586-8346-293CB8CB6590}", "{734B6ACF-9712-4586-8346-293CB8CB6590}"},
        {"a[b]c", "a[\\[]b[\\]]c"},
        {"#1", "##1"},
        {"1#", "1#"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pk::msi::LiteralFormatted(c.text), c.formatted) << c.text;

    const auto ids = Ids();
    const std::string include =
        pk::msi::RegistryInclude(ids, Platform::Win32, "DriverFile", pk::msi::RegistryPart::Platform);
    const std::string shared = pk::msi::RegistryInclude(ids, Platform::Win32, "DriverFile", pk::msi::RegistryPart::Shared);
    const auto entries = pk::registry::ServerEntries(ids, Platform::Win32, "x");
    EXPECT_EQ(Count(include, "<RegistryValue ") + Count(shared, "<RegistryValue "),
              entries.values.size() + entries.bareKeys.size());
    EXPECT_EQ(Count(shared, "[#DriverFile]"), 0u);
    EXPECT_EQ(Count(include, "Value=\"[#DriverFile]\""), 3u);
    EXPECT_EQ(Count(include, "\\1.0\\0\\win32\" Value=\"[#DriverFile]\""), 1u);
    EXPECT_EQ(Count(include, "win64"), 0u);
    EXPECT_NE(include.find("Key=\"CLSID\\" + ids.classId + "\\Programmable\" Name=\"*\" Value=\"\""),
              std::string::npos);
    EXPECT_NE(include.find("Key=\"CLSID\\" + ids.classId + "\\InprocServer32\" Name=\"ThreadingModel\" "
                           "Value=\"Apartment\""),
              std::string::npos);
}

// Both packages install the shared part under one component code, so it must be the same text
// for both; the keys that 64-bit Windows keeps apart for 32-bit programs (CLSID, Interface)
// and the type library's file of each platform stay in the platform's part.
TEST(RegistryEntries, InstallerSharesOnlyWhatBothPlatformsWriteAlike)
{
    const auto ids = Ids();
    using pk::msi::RegistryPart;
    const std::string shared64 = pk::msi::RegistryInclude(ids, Platform::Win64, "Drv64", RegistryPart::Shared);
    const std::string shared32 = pk::msi::RegistryInclude(ids, Platform::Win32, "Drv32", RegistryPart::Shared);
    EXPECT_EQ(shared64, shared32);
    EXPECT_EQ(Count(shared64, "KeyPath=\"yes\""), 1u);
    for (const char* kept : {"Key=\"AppID\\", "Key=\"PeltaKestra17Drv.PeltaKestra17\"",
                             "Key=\"PeltaKestra17Drv.PeltaKestra17.1\\CLSID\"", "\\1.0\\FLAGS\""})
        EXPECT_NE(shared64.find(kept), std::string::npos) << kept;
    for (const char* apart : {"Key=\"CLSID\\", "Key=\"Interface\\", "win32", "win64"})
        EXPECT_EQ(shared64.find(apart), std::string::npos) << apart;

    const std::string own64 = pk::msi::RegistryInclude(ids, Platform::Win64, "Drv64", RegistryPart::Platform);
    EXPECT_EQ(Count(own64, "KeyPath="), 0u);  // the driver's file is its component's key path
    for (const char* apart : {"Key=\"CLSID\\", "Key=\"Interface\\", "\\1.0\\0\\win64\""})
        EXPECT_NE(own64.find(apart), std::string::npos) << apart;
    for (const char* kept : {"Key=\"AppID\\", "Key=\"PeltaKestra17Drv.", "FLAGS"})
        EXPECT_EQ(own64.find(kept), std::string::npos) << kept;
}

}  // namespace
