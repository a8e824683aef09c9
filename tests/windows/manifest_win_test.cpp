// The manifests the shipped binaries carry, read from their resources: each program its own
// (resource 1), the driver its own for its dialogs (resource 2), in both bitnesses.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "program_paths.h"

namespace {

// The manifest resource `id` of the file, or "" without one.
std::string Manifest(const wchar_t* path, WORD id)
{
    const HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr)
        return "";
    std::string text;
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(24));
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    if (loaded != nullptr)
        text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
    FreeLibrary(module);
    return text;
}

constexpr char kCommonControls6[] =
    "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"";

TEST(Manifests, EveryProgramAsksForCurrentControlsPerMonitorDpiAndNoElevation)
{
    for (const wchar_t* program : {PK_TESTAPP_EXE_FILE, PK_PK17_EXE_FILE, PK_DEMO_EXE_FILE, PK_X86_TESTAPP_EXE_FILE}) {
        const std::string manifest = Manifest(program, 1);
        ASSERT_FALSE(manifest.empty()) << "no manifest in the program";
        EXPECT_NE(manifest.find(kCommonControls6), std::string::npos);
        EXPECT_NE(manifest.find(">PerMonitorV2, System</dpiAwareness>"), std::string::npos);
        EXPECT_NE(manifest.find(">true</dpiAware>"), std::string::npos);  // before Windows 10 1703
        EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
        EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);  // Windows 10 and 11
    }
}

TEST(Manifests, TheDriverCarriesItsOwnForItsDialogsAndNoProgramManifest)
{
    for (const wchar_t* driver : {PK_DRIVER_DLL_FILE, PK_X86_DRIVER_DLL_FILE}) {
        EXPECT_NE(Manifest(driver, 2).find(kCommonControls6), std::string::npos);
        // A DLL must not decide the host program's DPI awareness or elevation.
        EXPECT_EQ(Manifest(driver, 2).find("dpiAware"), std::string::npos);
        EXPECT_TRUE(Manifest(driver, 1).empty());
    }
}

}  // namespace
