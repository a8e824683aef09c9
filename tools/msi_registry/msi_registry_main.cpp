// pk_msi_registry IDL x64|x86 DRIVER_FILE_ID OUTPUT
// Writes the driver's registry entries, with the identifiers the IDL declares, as a WiX
// include for the installer package of that platform.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/msi_registry/msi_registry_text.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: pk_msi_registry IDL x64|x86 DRIVER_FILE_ID OUTPUT\n";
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
    std::ofstream out(argv[4], std::ios::binary);
    out << pk::msi::RegistryInclude(*ids, platform, argv[3]);
    out.close();
    if (!out) {
        std::cerr << "pk_msi_registry: cannot write " << argv[4] << "\n";
        return 1;
    }
    return 0;
}
