// The driver's COM registration as data: every key and value below a classes root that makes
// the class creatable by its ProgIDs, describes its type library and interfaces and points
// IPeltaKestra17 at the driver's own proxy and stub. DllRegisterServer writes exactly these,
// DllUnregisterServer removes them, and the installer packages carry them as registry data
// (tools/msi_registry writes them in the installer's form), so the two cannot differ.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pk::registry {

// The platform the driver was built for: its type library is registered under "win64" or
// "win32" of the library's key.
enum class Platform { Win64, Win32 };

// The identifiers that the IDL declares, braced and in capitals, as the system spells them.
struct Identifiers {
    std::string classId;            // coclass PeltaKestra17
    std::string typeLibraryId;      // library PeltaKestra17DrvLib
    std::string driverInterfaceId;  // IPeltaKestra17, also the class of its proxy and stub
    std::string eventsInterfaceId;  // dispinterface _IPeltaKestra17Events
};

// One string value (REG_SZ); an empty name is the key's default value.
struct Value {
    std::string key;  // below the classes root
    std::string name;
    std::string data;
};

struct Entries {
    std::vector<Value> values;          // in the order they are written
    std::vector<std::string> bareKeys;  // keys that exist without a value of their own
};

// Everything a registration writes, for the driver file at `modulePath` (the full path as it
// goes into the registry; the installer passes its own reference to the installed file).
Entries ServerEntries(const Identifiers& ids, Platform platform, const std::string& modulePath);

// Whether `key` is one key for the x64 and the x86 driver on 64-bit Windows: below the classes
// root only CLSID and Interface have a 32-bit view of their own, and the type library keeps
// each platform's file in its own subkey. The installer packages hold the shared entries in
// a component that both packages install under one component code, so that Windows
// Installer counts its users and removing one package leaves them to the other.
bool SharedByPlatforms(const Identifiers& ids, const std::string& key);

// The class key, which a registration removes with everything below it before writing it
// anew, so that no stale entry survives.
std::string ClassKey(const Identifiers& ids);

// Removal: these trees go whole. The type library key is shared by the x64 and x86 driver,
// so only the platform's own key goes (TypeLibraryPlatformKey), and the library's key with
// it when no other platform is left below TypeLibraryLocaleKey.
std::vector<std::string> OwnedTrees(const Identifiers& ids);
std::string TypeLibraryKey(const Identifiers& ids);
std::string TypeLibraryLocaleKey(const Identifiers& ids);
std::string TypeLibraryPlatformKey(const Identifiers& ids, Platform platform);

// The identifiers as the IDL text declares them (the uuid attribute before each of the
// coclass, the library and the two interfaces); nothing when one is missing.
std::optional<Identifiers> IdentifiersFromIdl(const std::string& idlText);

}  // namespace pk::registry
