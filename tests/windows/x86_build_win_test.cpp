// The x86 driver, read as data from this x64 process (this machine cannot run 32-bit code):
// it is a 32-bit image with the same exports, type library and resources as the x64 driver
// and needs no MinGW run-time DLL.
#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "PeltaKestra17Drv.h"
#include "driver_path.h"
#include "pe_file.h"

namespace {

using pk::test::PeFacts;
using pk::test::ReadPeFacts;
using pk::test::ReadWholeFile;

struct Build {
    const wchar_t* path;
    WORD machine;
    SYSKIND sysKind;
};
const Build kX64 = {PK_DRIVER_DLL_PATH, IMAGE_FILE_MACHINE_AMD64, SYS_WIN64};
const Build kX86 = {PK_X86_DRIVER_DLL_PATH, IMAGE_FILE_MACHINE_I386, SYS_WIN32};

TEST(X86Build, BothImagesHaveTheirMachineAndTheSameUndecoratedExports)
{
    const PeFacts x64 = ReadPeFacts(ReadWholeFile(kX64.path));
    const PeFacts x86 = ReadPeFacts(ReadWholeFile(kX86.path));
    ASSERT_TRUE(x64.valid);
    ASSERT_TRUE(x86.valid) << "no readable x86 driver at " << std::string(kX86.path, kX86.path + wcslen(kX86.path));
    EXPECT_EQ(x64.machine, kX64.machine);
    EXPECT_EQ(x86.machine, kX86.machine);
    // Without --kill-at the x86 names would carry @N and regsvr32 would not find them.
    const std::vector<std::string> expected = {"DllCanUnloadNow", "DllGetClassObject", "DllInstall",
                                               "DllRegisterServer", "DllUnregisterServer"};
    EXPECT_EQ(x64.exports, expected);
    EXPECT_EQ(x86.exports, expected);
}

TEST(X86Build, BothImagesImportOnlySystemDlls)
{
    // A MinGW run-time DLL (libgcc_s_dw2-1, libstdc++-6, libwinpthread-1) is not on a
    // customer's machine: everything of it must be linked in.
    const std::vector<std::string> system = {"advapi32.dll", "comctl32.dll", "gdi32.dll", "kernel32.dll",
                                             "msvcrt.dll", "ole32.dll", "oleaut32.dll", "rpcrt4.dll", "user32.dll"};
    for (const Build& build : {kX64, kX86}) {
        const PeFacts facts = ReadPeFacts(ReadWholeFile(build.path));
        ASSERT_TRUE(facts.valid);
        for (const std::string& dll : facts.imports)
            EXPECT_NE(std::find(system.begin(), system.end(), dll), system.end()) << "imports " << dll;
    }
}

// Every member of every type in a type library, by type name, as text that covers DISPIDs,
// names, argument types, return types and flags.
std::map<std::wstring, std::vector<std::wstring>> Describe(ITypeLib* lib)
{
    std::map<std::wstring, std::vector<std::wstring>> types;
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        ITypeInfo* info = nullptr;
        if (FAILED(lib->GetTypeInfo(i, &info)))
            continue;
        BSTR typeName = nullptr;
        lib->GetDocumentation(INT(i), &typeName, nullptr, nullptr, nullptr);
        std::vector<std::wstring>& members = types[typeName ? typeName : L"?"];
        SysFreeString(typeName);
        TYPEATTR* attr = nullptr;
        info->GetTypeAttr(&attr);
        members.push_back(L"kind " + std::to_wstring(attr->typekind) + L" flags " + std::to_wstring(attr->wTypeFlags));
        for (WORD f = 0; f < attr->cFuncs; ++f) {
            FUNCDESC* func = nullptr;
            info->GetFuncDesc(f, &func);
            BSTR names[32] = {};
            UINT count = 0;
            info->GetNames(func->memid, names, 32, &count);
            std::wstring text = std::to_wstring(func->memid) + L" " + std::to_wstring(func->invkind) + L" ret " +
                                std::to_wstring(func->elemdescFunc.tdesc.vt);
            for (UINT n = 0; n < count; ++n) {
                text += L" " + std::wstring(names[n] ? names[n] : L"");
                SysFreeString(names[n]);
            }
            for (SHORT p = 0; p < func->cParams; ++p)
                text += L" vt" + std::to_wstring(func->lprgelemdescParam[p].tdesc.vt) + L"/" +
                        std::to_wstring(func->lprgelemdescParam[p].paramdesc.wParamFlags);
            members.push_back(text);
            info->ReleaseFuncDesc(func);
        }
        info->ReleaseTypeAttr(attr);
        info->Release();
    }
    return types;
}

TEST(X86Build, TypeLibraryIsTheSameForWin32)
{
    ITypeLib* x64 = nullptr;
    ITypeLib* x86 = nullptr;
    ASSERT_EQ(LoadTypeLibEx(kX64.path, REGKIND_NONE, &x64), S_OK);
    ASSERT_EQ(LoadTypeLibEx(kX86.path, REGKIND_NONE, &x86), S_OK);
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(x86->GetLibAttr(&attr), S_OK);
    EXPECT_TRUE(IsEqualGUID(attr->guid, LIBID_PeltaKestra17DrvLib));
    EXPECT_EQ(attr->syskind, kX86.sysKind);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    x86->ReleaseTLibAttr(attr);

    const auto x64Types = Describe(x64);
    EXPECT_GE(x64Types.size(), 3u);  // the events, the interface and the class at least
    EXPECT_EQ(Describe(x86), x64Types);
    x64->Release();
    x86->Release();
}

// Raw bytes of every resource of one type, by name or number.
std::map<std::wstring, std::vector<BYTE>> Resources(HMODULE module, LPCWSTR type)
{
    std::map<std::wstring, std::vector<BYTE>> found;
    EnumResourceNamesW(
        module, type,
        [](HMODULE m, LPCWSTR t, LPWSTR name, LONG_PTR context) -> BOOL {
            auto& out = *reinterpret_cast<std::map<std::wstring, std::vector<BYTE>>*>(context);
            const std::wstring key = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(ULONG_PTR(name)) : std::wstring(name);
            HRSRC resource = FindResourceW(m, name, t);
            HGLOBAL loaded = resource ? LoadResource(m, resource) : nullptr;
            const BYTE* bytes = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
            if (bytes != nullptr)
                out[key].assign(bytes, bytes + SizeofResource(m, resource));
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&found));
    return found;
}

TEST(X86Build, StringAndDialogResourcesEqualTheX64Ones)
{
    const DWORD asData = LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE;
    HMODULE x64 = LoadLibraryExW(kX64.path, nullptr, asData);
    HMODULE x86 = LoadLibraryExW(kX86.path, nullptr, asData);
    ASSERT_NE(x64, nullptr);
    ASSERT_NE(x86, nullptr);
    // RT_STRING and RT_DIALOG, in the wide form whatever UNICODE says.
    for (LPCWSTR type : {MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(5)}) {
        const auto x64Resources = Resources(x64, type);
        EXPECT_FALSE(x64Resources.empty()) << "resource type " << ULONG_PTR(type);
        EXPECT_EQ(Resources(x86, type), x64Resources) << "resource type " << ULONG_PTR(type);
    }
    FreeLibrary(x64);
    FreeLibrary(x86);
}

}  // namespace
