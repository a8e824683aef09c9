// docs/api-reference.md against the type library the driver carries: every method and
// property of IPeltaKestra17 and every event of _IPeltaKestra17Events stands in the
// reference with its name, DISPID and arguments (names, types, [out]), and the reference
// names nothing the type library does not have. The reference is written from the driver's
// catalogues; a native test keeps the committed copy equal to what the build writes.
#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "PeltaKestra17Drv.h"
#include "api_reference_path.h"
#include "driver_path.h"

namespace {

// A member as "Name(TYPE name, ...)", the form both sides are brought to.
using Members = std::map<MEMBERID, std::string>;

// The first call, given length -1, returns the UTF-8 size with the terminating null counted; the
// second writes that many bytes, and the last resize drops the null. L"ab" gives size 3 and a
// string of 2. A conversion that fails gives size 0 and so an empty string.
std::string Narrow(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size > 0 ? size - 1 : 0));
    return out;
}

std::string Trim(const std::string& text)
{
    // Only spaces are trimmed; tabs and a carriage return stay. Text of nothing but spaces has no
    // first character to start from, so it returns early as empty.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string WithoutBackticks(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '`'), text.end());
    return text;
}

// ---- the reference -------------------------------------------------------------------------

std::vector<std::string> Cells(const std::string& row)
{
    std::vector<std::string> cells;
    std::stringstream in(row);
    std::string cell;
    // "| 1 | `Open` | – |" splits into "", "1", "`Open`" and "–". No empty cell follows the
    // closing '|', because getline stops at the end of the text. A cell must hold no '|' of its
    // own, as it would be split there.
    while (std::getline(in, cell, '|'))
        cells.push_back(Trim(cell));
    if (!cells.empty())
        cells.erase(cells.begin());  // before the first '|'
    return cells;
}

// "BYTE `portNumber`, [out] BSTR* `version`" or "–".
std::string ArgumentList(const std::string& cell)
{
    // Argument names stand in backticks, so a cell without any has no arguments. The member then
    // reads "Name()", as Signature writes a function without parameters.
    if (cell.find('`') == std::string::npos)
        return "";
    std::string list;
    size_t from = 0;
    // For the example above, the first pass cuts "BYTE `portNumber`" and appends "BYTE
    // portNumber"; the second appends ", [out] BSTR* version". The last argument sets `end` to the
    // cell's size, and `from` then passes it and ends the loop.
    while (from < cell.size()) {
        size_t end = cell.find(", ", from);
        if (end == std::string::npos)
            end = cell.size();
        const std::string argument = cell.substr(from, end - from);
        const size_t name = argument.find(" `");
        // An argument without a backticked name keeps its whole text and gets an empty name.
        // Signature writes "?" for a missing name, so the two texts still differ and the
        // comparison reports it.
        list += (list.empty() ? "" : ", ") + argument.substr(0, name) + " " +
                WithoutBackticks(argument.substr(name == std::string::npos ? argument.size() : name + 1));
        from = end + 2;
    }
    return list;
}

// The rows of the table under the heading that begins with `heading`, up to the next heading.
Members ReferenceMembers(const std::string& text, const std::string& heading)
{
    Members members;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        // Only a second-level heading opens or closes the section: "### " has '#' where the space
        // must be, so subheadings and their tables stay inside. The match is by prefix, so the
        // heading may go on after `heading`.
        if (line.rfind("## ", 0) == 0) {
            inside = line.rfind(heading, 0) == 0;
            continue;
        }
        if (!inside || line.rfind("| ", 0) != 0)
            continue;
        const std::vector<std::string> cells = Cells(line);
        // The empty check must come before cells[0][0] is read. The cast is needed because isdigit
        // is undefined for a negative char, such as a byte of a UTF-8 dash.
        if (cells.size() < 3 || cells[0].empty() || !isdigit(static_cast<unsigned char>(cells[0][0])))
            continue;  // the header row and its rule
        const MEMBERID id = std::stol(cells[0]);
        // The map keeps one text per DISPID and the later row replaces the earlier, so a repeated
        // row has to be reported here; the comparison could no longer see it.
        EXPECT_EQ(members.count(id), 0u) << "DISPID " << id << " twice in the reference";
        members[id] = WithoutBackticks(cells[1]) + "(" + ArgumentList(cells[2]) + ")";
    }
    return members;
}

std::string ReadReference()
{
    const std::wstring path = PK_API_REFERENCE_PATH;
    // Binary mode keeps the '\r' of a CRLF line. In a row closed by '|' it lands in an extra last
    // cell, which ReferenceMembers does not read. A file that cannot be opened gives an empty
    // string, which SetUp turns into a failure.
    std::ifstream in(Narrow(path.c_str()), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- the type library ----------------------------------------------------------------------

std::string TypeText(const TYPEDESC& type)
{
    // These words must be spelled as the reference spells them, since the signatures are compared
    // as text. Pointers recurse: VT_PTR to VT_BSTR gives "BSTR*". A type not listed becomes its
    // number, VT_BOOL for instance "VT11", and so shows up as a difference.
    switch (type.vt) {
    case VT_UI1:
        return "BYTE";
    case VT_I4:
        return "LONG";
    case VT_UI4:
        return "ULONG";
    case VT_I8:
        return "hyper";
    case VT_BSTR:
        return "BSTR";
    case VT_VARIANT:
        return "VARIANT";
    case VT_PTR:
        return TypeText(*type.lptdesc) + "*";
    default:
        return "VT" + std::to_string(type.vt);
    }
}

std::string Signature(ITypeInfo* info, const FUNCDESC& func)
{
    // GetNames puts the member's own name in slot 0 and the parameters' names after it, hence one
    // slot more than cParams.
    std::vector<BSTR> names(static_cast<size_t>(func.cParams) + 1, nullptr);
    UINT count = 0;
    info->GetNames(func.memid, names.data(), static_cast<UINT>(names.size()), &count);
    std::string text = names[0] != nullptr ? Narrow(names[0]) : "?";
    text += "(";
    for (SHORT p = 0; p < func.cParams; ++p) {
        const ELEMDESC& element = func.lprgelemdescParam[p];
        const bool out = (element.paramdesc.wParamFlags & PARAMFLAG_FOUT) != 0;
        // GetNames may fill fewer slots than it is given, so parameter p has a name only if slot p
        // + 1 is below `count`; otherwise it is written as "?".
        const BSTR name = static_cast<UINT>(p) + 1 < count ? names[static_cast<size_t>(p) + 1] : nullptr;
        text += (p > 0 ? ", " : "") + std::string(out ? "[out] " : "") + TypeText(element.tdesc) + " " +
                (name != nullptr ? Narrow(name) : "?");
    }
    // The caller owns the names GetNames returns. Slots left null may be passed too, as
    // SysFreeString ignores null.
    for (BSTR name : names)
        SysFreeString(name);
    return text + ")";
}

// The members `info` declares itself; for a dual interface those of its vtable interface,
// which leaves out what IUnknown and IDispatch bring.
Members LibraryMembers(ITypeLib* lib, REFGUID guid)
{
    Members members;
    ITypeInfo* info = nullptr;
    // An interface the library lacks fails here and gives an empty map, at which the calling test
    // stops.
    EXPECT_EQ(lib->GetTypeInfoOfGuid(guid, &info), S_OK);
    if (info == nullptr)
        return members;
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    // The dispatch view of a dual interface also turns an [out, retval] parameter into the return
    // type, so it would lose arguments that the reference lists. Index -1 asks for the vtable
    // interface behind it.
    if (attr->typekind == TKIND_DISPATCH && (attr->wTypeFlags & TYPEFLAG_FDUAL) != 0) {
        HREFTYPE vtable = 0;
        ITypeInfo* own = nullptr;
        if (SUCCEEDED(info->GetRefTypeOfImplType(-1, &vtable)) && SUCCEEDED(info->GetRefTypeInfo(vtable, &own))) {
            // The attributes must go back to the ITypeInfo that gave them before it is released.
            // After that `info` takes over the reference in `own`, and the single release at the
            // end covers either case.
            info->ReleaseTypeAttr(attr);
            info->Release();
            info = own;
            info->GetTypeAttr(&attr);
        }
    }
    for (WORD i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* func = nullptr;
        if (FAILED(info->GetFuncDesc(i, &func)))
            continue;
        // A property's get and put functions share a DISPID, so an interface with both would be
        // reported here as well.
        EXPECT_EQ(members.count(func->memid), 0u) << "DISPID " << func->memid << " twice in the type library";
        members[func->memid] = Signature(info, *func);
        info->ReleaseFuncDesc(func);
    }
    for (WORD i = 0; i < attr->cVars; ++i) {  // dispinterface properties
        VARDESC* var = nullptr;
        if (FAILED(info->GetVarDesc(i, &var)))
            continue;
        BSTR name = nullptr;
        info->GetDocumentation(var->memid, &name, nullptr, nullptr, nullptr);
        members[var->memid] = (name != nullptr ? Narrow(name) : "?") + "()";
        SysFreeString(name);
        info->ReleaseVarDesc(var);
    }
    info->ReleaseTypeAttr(attr);
    info->Release();
    return members;
}

// Each side's members, DISPID by DISPID, with the name, argument count and arguments.
void ExpectSameMembers(const Members& library, const Members& reference, const char* what)
{
    // The first loop finds members that are missing or written differently, the second those only
    // the reference has. Differences do not stop the loops, so one run lists them all.
    for (const auto& [id, signature] : library) {
        const auto found = reference.find(id);
        if (found == reference.end()) {
            ADD_FAILURE() << what << ": DISPID " << id << " " << signature << " is missing from the reference";
            continue;
        }
        EXPECT_EQ(found->second, signature) << what << ", DISPID " << id << ": the reference differs";
    }
    for (const auto& [id, signature] : reference)
        EXPECT_EQ(library.count(id), 1u) << what << ": DISPID " << id << " " << signature
                                          << " of the reference is not in the type library";
}

class ApiReferenceTest : public ::testing::Test {
protected:
    ITypeLib* lib_ = nullptr;
    std::string reference_;

    void SetUp() override
    {
        // REGKIND_NONE reads the library straight from the driver file and registers nothing. If
        // an ASSERT here fails, the test body is skipped but TearDown still runs, hence its null
        // check.
        ASSERT_EQ(LoadTypeLibEx(PK_DRIVER_DLL_PATH, REGKIND_NONE, &lib_), S_OK);
        reference_ = ReadReference();
        ASSERT_FALSE(reference_.empty()) << "cannot read " << Narrow(PK_API_REFERENCE_PATH);
    }
    void TearDown() override
    {
        if (lib_ != nullptr)
            lib_->Release();
    }
};

TEST_F(ApiReferenceTest, MethodsAreThoseOfTheTypeLibrary)
{
    const Members library = LibraryMembers(lib_, IID_IPeltaKestra17);
    // Without this check, an empty library and an empty table would agree and the test would pass
    // having compared nothing.
    ASSERT_FALSE(library.empty());
    ExpectSameMembers(library, ReferenceMembers(reference_, "## Methods"), "IPeltaKestra17");
}

TEST_F(ApiReferenceTest, EventsAreThoseOfTheSourceInterface)
{
    const Members library = LibraryMembers(lib_, DIID__IPeltaKestra17Events);
    ASSERT_FALSE(library.empty());
    ExpectSameMembers(library, ReferenceMembers(reference_, "## Events"), "_IPeltaKestra17Events");
}

}  // namespace
