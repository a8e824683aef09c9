#include "driver/interface/registry_entries.h"

#include <cctype>

#include "driver/interface/driver_names.h"
#include "driver/interface/method_catalogue.h"

namespace pk::registry {

namespace {

// The application identifier is the registration's own; the other identifiers live in the IDL.
constexpr char kAppId[] = "{D12AB8E3-4542-41E0-ABF3-75DCCD161610}";
constexpr char kAppName[] = "PeltaKestra17Drv";
constexpr char kAppModuleKey[] = "AppID\\PeltaKestra17Drv.DLL";
constexpr char kClassName[] = "PeltaKestra17 Class";
constexpr const char* kProgId = com::kVersionedProgIdText;
constexpr const char* kIndependentProgId = com::kProgIdText;

// The type library and its interfaces, as the IDL names them.
constexpr char kClassTypeName[] = "PeltaKestra17";
constexpr char kLibraryName[] = "PeltaKestra17DrvLib";
constexpr char kLibraryHelp[] = "PeltaKestra17Drv 1.0 Type Library";
const std::string kLibraryVersion = std::to_string(com::kTypeLibraryMajor) + "." + std::to_string(com::kTypeLibraryMinor);
constexpr char kLibraryFlags[] = "8";  // LIBFLAG_FHASDISKIMAGE, as the library itself says
constexpr char kDriverInterfaceName[] = "IPeltaKestra17";
constexpr char kEventsInterfaceName[] = "_IPeltaKestra17Events";

// The system's marshalers: the type-library marshaler for a dual interface, the dispatch
// marshaler for a dispinterface. IPeltaKestra17's 32-bit entry names the driver's own proxy.
constexpr char kTypeLibraryMarshaler[] = "{00020424-0000-0000-C000-000000000046}";
constexpr char kDispatchMarshaler[] = "{00020420-0000-0000-C000-000000000046}";
constexpr char kProxyClassName[] = "PSFactoryBuffer";
constexpr int kDispatchMethods = 7;  // IUnknown and IDispatch before the interface's own

std::string InterfaceKey(const std::string& iid)
{
    return "Interface\\" + iid;
}

std::string ProxyClassKey(const Identifiers& ids)
{
    return "CLSID\\" + ids.driverInterfaceId;
}

}  // namespace

std::string ClassKey(const Identifiers& ids)
{
    return "CLSID\\" + ids.classId;
}

std::string TypeLibraryKey(const Identifiers& ids)
{
    return "TypeLib\\" + ids.typeLibraryId;
}

std::string TypeLibraryLocaleKey(const Identifiers& ids)
{
    return TypeLibraryKey(ids) + "\\" + kLibraryVersion + "\\0";
}

std::string TypeLibraryPlatformKey(const Identifiers& ids, Platform platform)
{
    return TypeLibraryLocaleKey(ids) + (platform == Platform::Win64 ? "\\win64" : "\\win32");
}

Entries ServerEntries(const Identifiers& ids, Platform platform, const std::string& modulePath)
{
    Entries entries;
    auto& values = entries.values;
    const std::string progId = kProgId;
    const std::string independentProgId = kIndependentProgId;
    const std::string classKey = ClassKey(ids);

    // The application.
    values.push_back({std::string("AppID\\") + kAppId, "", kAppName});
    values.push_back({kAppModuleKey, "AppID", kAppId});

    // The class and its ProgIDs.
    values.push_back({progId, "", kClassName});
    values.push_back({progId + "\\CLSID", "", ids.classId});
    values.push_back({independentProgId, "", kClassName});
    values.push_back({independentProgId + "\\CLSID", "", ids.classId});
    values.push_back({independentProgId + "\\CurVer", "", progId});
    values.push_back({classKey, "", kClassName});
    values.push_back({classKey, "AppID", kAppId});
    values.push_back({classKey + "\\ProgID", "", progId});
    values.push_back({classKey + "\\VersionIndependentProgID", "", independentProgId});
    entries.bareKeys.push_back(classKey + "\\Programmable");
    values.push_back({classKey + "\\InprocServer32", "", modulePath});
    values.push_back({classKey + "\\InprocServer32", "ThreadingModel", "Apartment"});
    values.push_back({classKey + "\\TypeLib", "", ids.typeLibraryId});

    // The type library inside the driver file.
    const std::string libraryKey = TypeLibraryKey(ids) + "\\" + kLibraryVersion;
    values.push_back({libraryKey, "", kLibraryHelp});
    values.push_back({TypeLibraryPlatformKey(ids, platform), "", modulePath});
    values.push_back({libraryKey + "\\FLAGS", "", kLibraryFlags});

    // Its interfaces: the dual one with the driver's proxy, the events through IDispatch.
    const std::string driverKey = InterfaceKey(ids.driverInterfaceId);
    values.push_back({driverKey, "", kDriverInterfaceName});
    values.push_back({driverKey + "\\ProxyStubClsid", "", kTypeLibraryMarshaler});
    values.push_back({driverKey + "\\ProxyStubClsid32", "", ids.driverInterfaceId});
    values.push_back({driverKey + "\\NumMethods", "",
                      std::to_string(kDispatchMethods + static_cast<int>(MethodCatalogue().size()))});
    values.push_back({driverKey + "\\TypeLib", "", ids.typeLibraryId});
    values.push_back({driverKey + "\\TypeLib", "Version", kLibraryVersion});
    const std::string eventsKey = InterfaceKey(ids.eventsInterfaceId);
    values.push_back({eventsKey, "", kEventsInterfaceName});
    values.push_back({eventsKey + "\\ProxyStubClsid", "", kDispatchMarshaler});
    values.push_back({eventsKey + "\\ProxyStubClsid32", "", kDispatchMarshaler});
    values.push_back({eventsKey + "\\TypeLib", "", ids.typeLibraryId});
    values.push_back({eventsKey + "\\TypeLib", "Version", kLibraryVersion});

    // The proxy and stub, served by the driver file under the interface's identifier.
    values.push_back({ProxyClassKey(ids), "", kProxyClassName});
    values.push_back({ProxyClassKey(ids) + "\\InProcServer32", "", modulePath});
    values.push_back({ProxyClassKey(ids) + "\\InProcServer32", "ThreadingModel", "Both"});
    return entries;
}

bool SharedByPlatforms(const Identifiers& ids, const std::string& key)
{
    const auto below = [&key](const std::string& root) { return key.compare(0, root.size(), root) == 0; };
    return !below("CLSID\\") && !below("Interface\\") && key != TypeLibraryPlatformKey(ids, Platform::Win64) &&
           key != TypeLibraryPlatformKey(ids, Platform::Win32);
}

std::vector<std::string> OwnedTrees(const Identifiers& ids)
{
    return {ClassKey(ids),
            kProgId,
            kIndependentProgId,
            std::string("AppID\\") + kAppId,
            kAppModuleKey,
            InterfaceKey(ids.driverInterfaceId),
            InterfaceKey(ids.eventsInterfaceId),
            ProxyClassKey(ids)};
}

namespace {

void SkipSpace(const std::string& text, size_t* at)
{
    while (*at < text.size() && std::isspace(static_cast<unsigned char>(text[*at])))
        ++*at;
}

std::string Word(const std::string& text, size_t* at)
{
    SkipSpace(text, at);
    const size_t start = *at;
    while (*at < text.size() && (std::isalnum(static_cast<unsigned char>(text[*at])) || text[*at] == '_'))
        ++*at;
    return text.substr(start, *at - start);
}

bool IsGuidText(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

}  // namespace

std::optional<Identifiers> IdentifiersFromIdl(const std::string& idlText)
{
    Identifiers ids;
    for (size_t at = idlText.find("uuid("); at != std::string::npos; at = idlText.find("uuid(", at)) {
        at += 5;
        const size_t close = idlText.find(')', at);
        const size_t attributesEnd = idlText.find(']', at);
        if (close == std::string::npos || attributesEnd == std::string::npos)
            break;
        std::string guid = idlText.substr(at, close - at);
        if (!IsGuidText(guid))
            continue;
        for (char& c : guid)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        guid = "{" + guid + "}";
        size_t after = attributesEnd + 1;
        const std::string kind = Word(idlText, &after);
        const std::string name = Word(idlText, &after);
        if (kind == "coclass" && name == kClassTypeName)
            ids.classId = guid;
        else if (kind == "library" && name == kLibraryName)
            ids.typeLibraryId = guid;
        else if (kind == "interface" && name == kDriverInterfaceName)
            ids.driverInterfaceId = guid;
        else if (kind == "dispinterface" && name == kEventsInterfaceName)
            ids.eventsInterfaceId = guid;
    }
    if (ids.classId.empty() || ids.typeLibraryId.empty() || ids.driverInterfaceId.empty() ||
        ids.eventsInterfaceId.empty())
        return std::nullopt;
    return ids;
}

}  // namespace pk::registry
