// The driver's registry entries in the form of the installer's descriptor: a WiX include of
// RegistryValue elements under HKEY_CLASSES_ROOT, for the component that installs the driver.
#pragma once

#include <string>

#include "driver/interface/registry_entries.h"

namespace pk::msi {

// `driverFileId` is the installer's file key of the driver: its values name the installed
// file as "[#driverFileId]", which the installer replaces with the file's full path.
std::string RegistryInclude(const registry::Identifiers& ids, registry::Platform platform,
                            const std::string& driverFileId);

// Installer-formatted text that stands for `text` itself: brackets and a leading number
// sign would otherwise be read as references or as a number.
std::string LiteralFormatted(const std::string& text);

}  // namespace pk::msi
