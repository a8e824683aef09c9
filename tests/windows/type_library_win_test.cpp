// The type library that the driver carries: identity, interfaces, DISPIDs, argument types
// and help strings, read from the built DLL itself.
#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>

#include <map>
#include <string>
#include <vector>

#include "PeltaKestra17Drv.h"
#include "driver_path.h"

namespace {

std::wstring DriverPath()
{
    return PK_DRIVER_DLL_PATH;
}

class TypeLibraryTest : public ::testing::Test {
protected:
    ITypeLib* lib_ = nullptr;
    // REGKIND_NONE reads the library without registering it, so the run leaves the registry as it
    // was.
    void SetUp() override { ASSERT_EQ(LoadTypeLibEx(DriverPath().c_str(), REGKIND_NONE, &lib_), S_OK); }
    void TearDown() override
    {
        // gtest runs TearDown even after SetUp failed, when lib_ may still be null.
        if (lib_)
            lib_->Release();
    }

    struct Member {
        std::wstring name;
        std::wstring help;
        std::vector<VARTYPE> params;
    };
    // Returns the interface's own methods by DISPID, or an empty map when the library lacks the
    // GUID. Should two functions share an id, they fall into one entry: the later name wins and
    // the parameters of both run on in one list.
    std::map<MEMBERID, Member> Members(REFGUID guid)
    {
        std::map<MEMBERID, Member> members;
        ITypeInfo* info = nullptr;
        // EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns
        // a value; the null test below does the stopping.
        EXPECT_EQ(lib_->GetTypeInfoOfGuid(guid, &info), S_OK);
        if (info == nullptr)
            return members;
        TYPEATTR* attr = nullptr;
        info->GetTypeAttr(&attr);
        for (WORD i = 0; i < attr->cFuncs; ++i) {
            FUNCDESC* func = nullptr;
            info->GetFuncDesc(i, &func);
            // The ids expected in these tests end at 37. A method numbered above 100 would be
            // skipped here without a word, so the bound has to grow with the ids.
            if (func->memid < 1 || func->memid > 100) {  // IUnknown and IDispatch members
                info->ReleaseFuncDesc(func);
                continue;
            }
            BSTR name = nullptr, help = nullptr;
            info->GetDocumentation(func->memid, &name, &help, nullptr, nullptr);
            Member& m = members[func->memid];
            // Either string may come back null, and std::wstring cannot be built from a null
            // pointer.
            m.name = name ? name : L"";
            m.help = help ? help : L"";
            // Takes the outermost type alone: a pointer parameter is recorded as VT_PTR whatever
            // it points to.
            for (SHORT p = 0; p < func->cParams; ++p)
                m.params.push_back(func->lprgelemdescParam[p].tdesc.vt);
            // The caller owns both BSTRs; SysFreeString accepts null.
            SysFreeString(name);
            SysFreeString(help);
            info->ReleaseFuncDesc(func);
        }
        // The attributes go back to the ITypeInfo that lent them, so this must come before its
        // Release.
        info->ReleaseTypeAttr(attr);
        info->Release();
        return members;
    }
};

TEST_F(TypeLibraryTest, LibraryIdentityVersionAndHelp)
{
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib_->GetLibAttr(&attr), S_OK);
    EXPECT_TRUE(IsEqualGUID(attr->guid, LIBID_PeltaKestra17DrvLib));
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    lib_->ReleaseTLibAttr(attr);

    BSTR name = nullptr, help = nullptr;
    // Member id -1 (MEMBERID_NIL) asks for the texts of the library itself.
    ASSERT_EQ(lib_->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
    EXPECT_STREQ(name, L"PeltaKestra17DrvLib");
    EXPECT_STREQ(help, L"PeltaKestra17Drv 1.0 Type Library");
    SysFreeString(name);
    SysFreeString(help);
}

TEST_F(TypeLibraryTest, CoclassNamesItsDefaultAndSourceInterfaces)
{
    ITypeInfo* coclass = nullptr;
    ASSERT_EQ(lib_->GetTypeInfoOfGuid(CLSID_PeltaKestra17, &coclass), S_OK);
    TYPEATTR* attr = nullptr;
    coclass->GetTypeAttr(&attr);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    ASSERT_EQ(attr->cImplTypes, 2);
    bool sawDefault = false, sawSource = false;
    for (UINT i = 0; i < attr->cImplTypes; ++i) {
        INT flags = 0;
        coclass->GetImplTypeFlags(i, &flags);
        HREFTYPE ref = 0;
        // An implemented interface is reached in two steps: its index gives a reference handle,
        // and the handle gives the ITypeInfo.
        coclass->GetRefTypeOfImplType(i, &ref);
        ITypeInfo* implemented = nullptr;
        coclass->GetRefTypeInfo(ref, &implemented);
        TYPEATTR* implAttr = nullptr;
        implemented->GetTypeAttr(&implAttr);
        // Compares the flags whole. The event interface carries FDEFAULT (1) and FSOURCE (2),
        // together 3; a test of the FDEFAULT bit alone would match it too and overwrite
        // sawDefault.
        if (flags == IMPLTYPEFLAG_FDEFAULT)
            sawDefault = IsEqualGUID(implAttr->guid, IID_IPeltaKestra17);
        if (flags == (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE))
            sawSource = IsEqualGUID(implAttr->guid, DIID__IPeltaKestra17Events);
        implemented->ReleaseTypeAttr(implAttr);
        implemented->Release();
    }
    EXPECT_TRUE(sawDefault);
    EXPECT_TRUE(sawSource);
    coclass->ReleaseTypeAttr(attr);
    BSTR help = nullptr;
    coclass->GetDocumentation(MEMBERID_NIL, nullptr, &help, nullptr, nullptr);
    EXPECT_STREQ(help, L"PeltaKestra17 Class");
    SysFreeString(help);
    coclass->Release();
}

TEST_F(TypeLibraryTest, InterfaceMethodsHaveTheirFixedDispids)
{
    // Late-bound callers may store these numbers, so they are fixed, gaps included: 13, 14, 17, 19
    // and 26 are not in the table.
    const std::map<MEMBERID, std::wstring> expected = {
        {1, L"Initialize"}, {2, L"Reset"}, {3, L"GetDeviceType"}, {4, L"GetDriverVersion"},
        {5, L"GetPortSettings"}, {6, L"SetPortSettings"}, {7, L"UploadFirmware"}, {8, L"GetDeviceMode"},
        {9, L"GetDump"}, {10, L"GetState"}, {11, L"ButtonsControl"}, {12, L"SetDeviceMode"},
        {15, L"GetTableStruct"}, {16, L"GetFieldStruct"}, {18, L"TableInit"}, {20, L"GetFieldValue"},
        {21, L"ReadMemory"}, {22, L"GetProgMemorySize"}, {23, L"GetDataMemorySize"},
        {24, L"GetEEPROMMemorySize"}, {25, L"SendCommonMessage"}, {27, L"SetFieldValue"},
        {28, L"FindDevice"}, {29, L"Uninitialize"}, {30, L"ShowPropertyDlg"}, {31, L"ClearQueue"},
        {32, L"ResetWatchDog"}, {33, L"GetDeviceErrorDescription"}, {34, L"GetDriverErrorDescription"},
        {35, L"PISetRelayState"}, {36, L"PIImpulseRelayState"}, {37, L"PIGetRelayState"},
    };
    const auto members = Members(IID_IPeltaKestra17);
    // Equal sizes, with each expected id found below, mean that the two sets of ids are the same,
    // so an added method fails the test just as a lost one does.
    ASSERT_EQ(members.size(), expected.size());
    for (const auto& [id, name] : expected) {
        ASSERT_EQ(members.count(id), 1u) << id;
        EXPECT_EQ(members.at(id).name, name);
        EXPECT_EQ(members.at(id).help, L"method " + name);
    }
    EXPECT_EQ(members.at(1).params, (std::vector<VARTYPE>{VT_UI1, VT_I4, VT_I4, VT_I4}));
    EXPECT_EQ(members.at(34).params, (std::vector<VARTYPE>{VT_UI4, VT_PTR}));
}

TEST_F(TypeLibraryTest, EventsHaveTheirDispidsTypesAndHelpStrings)
{
    struct Expected {
        MEMBERID id;
        const wchar_t* name;
        std::vector<VARTYPE> params;
    };
    const Expected events[] = {
        {1, L"OnError", {VT_UI4, VT_UI4, VT_UI4, VT_UI1}},
        {2, L"OnResponseReceived", {VT_UI1, VT_PTR}},
        {3, L"OnGetDeviceMode", {VT_UI1, VT_UI1, VT_UI1}},
        {4, L"OnCommandSent", {VT_PTR}},
        {5, L"OnGetFieldValue", {VT_UI1, VT_UI1, VT_I4, VT_PTR}},
        {6, L"OnGetMemorySize", {VT_UI1, VT_I4}},
        {7, L"OnGetTableStruct", {VT_UI1, VT_BSTR, VT_UI1, VT_I4}},
        {8, L"OnGetFieldStruct", {VT_UI1, VT_UI1, VT_BSTR, VT_UI1, VT_UI1, VT_I8, VT_I8}},
        {9, L"OnTableNotDefined", {VT_UI1}},
        {10, L"OnGetRelayState", {VT_UI1, VT_UI1, VT_UI1, VT_UI1, VT_UI1}},
    };
    const auto members = Members(DIID__IPeltaKestra17Events);
    ASSERT_EQ(members.size(), 10u);
    for (const Expected& e : events) {
        ASSERT_EQ(members.count(e.id), 1u) << e.id;
        EXPECT_EQ(members.at(e.id).name, e.name);
        EXPECT_EQ(members.at(e.id).params, e.params) << e.id;
        // Event 4 is named OnCommandSent, but its help string says OnCommandSend. The test holds
        // both spellings, so aligning one with the other makes it fail.
        const std::wstring help = e.id == 4 ? L"method OnCommandSend" : std::wstring(L"method ") + e.name;
        EXPECT_EQ(members.at(e.id).help, help);
    }
}

}  // namespace
