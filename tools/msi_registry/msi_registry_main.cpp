// pk_msi_registry IDL x64|x86 DRIVER_FILE_ID PLATFORM_OUTPUT SHARED_OUTPUT
// Writes the driver's registry entries, with the identifiers the IDL declares, as the WiX
// includes of the installer package of that platform: the platform's own entries and those
// that both packages share.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>

#include "tools/msi_registry/msi_registry_text.h"

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::cerr << "usage: pk_msi_registry IDL x64|x86 DRIVER_FILE_ID PLATFORM_OUTPUT SHARED_OUTPUT\n";
        return 2;
    }
    const std::string platformName = argv[2];
    if (platformName != "x64" && platformName != "x86") {
        std::cerr << "pk_msi_registry: the platform is x64 or x86, not " << platformName << "\n";
        return 2;
    }
    std::ifstream idl(argv[1]);
    std::stringstream idlText;
    idlText << idl.rdbuf();
    const auto ids = pk::registry::IdentifiersFromIdl(idlText.str());
    if (!idl || !ids) {
        std::cerr << "pk_msi_registry: " << argv[1] << " does not declare the class, library and interfaces\n";
        return 1;
    }
    const auto platform = platformName == "x64" ? pk::registry::Platform::Win64 : pk::registry::Platform::Win32;
    const std::pair<const char*, pk::msi::RegistryPart> outputs[] = {{argv[4], pk::msi::RegistryPart::Platform},
                                                                     {argv[5], pk::msi::RegistryPart::Shared}};
    for (const auto& [path, part] : outputs) {
        std::ofstream out(path, std::ios::binary);
        out << pk::msi::RegistryInclude(*ids, platform, argv[3], part);
        out.close();
        if (!out) {
            std::cerr << "pk_msi_registry: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
