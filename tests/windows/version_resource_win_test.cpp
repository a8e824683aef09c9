// The version resource of both drivers, read as data: what Explorer's Details page and an
// installer's file-version rules see is the build's version (pk_version.h, from project()),
// in the numbers and in the text alike.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "driver_path.h"
#include "pk_version.h"

namespace {

struct VersionResource {
    bool found = false;
    VS_FIXEDFILEINFO fixed{};
    std::wstring fileVersion;
    std::wstring productVersion;
};

VersionResource ReadVersionResource(const wchar_t* path)
{
    VersionResource out;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0)
        return out;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(path, 0, size, block.data()))
        return out;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
        return out;
    out.fixed = *static_cast<const VS_FIXEDFILEINFO*>(value);
    // The driver's one string table is Russian in Unicode (0419, 04B0).
    const auto text = [&](const wchar_t* name) {
        const std::wstring key = std::wstring(L"\\StringFileInfo\\041904B0\\") + name;
        void* found = nullptr;
        UINT chars = 0;
        if (!VerQueryValueW(block.data(), key.c_str(), &found, &chars) || found == nullptr)
            return std::wstring(L"(none)");
        return std::wstring(static_cast<const wchar_t*>(found));
    };
    out.fileVersion = text(L"FileVersion");
    out.productVersion = text(L"ProductVersion");
    out.found = true;
    return out;
}

std::wstring Dotted(DWORD high, DWORD low)
{
    return std::to_wstring(HIWORD(high)) + L"." + std::to_wstring(LOWORD(high)) + L"." + std::to_wstring(HIWORD(low)) +
           L"." + std::to_wstring(LOWORD(low));
}

TEST(DriverVersionResource, BothImagesCarryTheBuildsVersion)
{
    const DWORD high = MAKELONG(PK_VERSION_MINOR, PK_VERSION_MAJOR);
    const DWORD low = MAKELONG(PK_VERSION_TWEAK, PK_VERSION_PATCH);
    for (const wchar_t* path : {PK_DRIVER_DLL_PATH, PK_X86_DRIVER_DLL_PATH}) {
        SCOPED_TRACE(std::string(path, path + wcslen(path)));
        const VersionResource resource = ReadVersionResource(path);
        ASSERT_TRUE(resource.found) << "no version resource, error " << GetLastError();
        EXPECT_EQ(resource.fixed.dwSignature, 0xFEEF04BDu);
        EXPECT_EQ(resource.fixed.dwFileVersionMS, high);
        EXPECT_EQ(resource.fixed.dwFileVersionLS, low);
        EXPECT_EQ(resource.fixed.dwProductVersionMS, high);
        EXPECT_EQ(resource.fixed.dwProductVersionLS, low);
        EXPECT_EQ(resource.fileVersion, PK_VERSION_WIDE_TEXT);
        EXPECT_EQ(resource.productVersion, PK_VERSION_WIDE_TEXT);
        // The text a person reads and the numbers a program compares say the same.
        EXPECT_EQ(resource.fileVersion, Dotted(resource.fixed.dwFileVersionMS, resource.fixed.dwFileVersionLS));
    }
}

}  // namespace
