// The driver's registry entries in the form of the installer's descriptor: WiX includes of
// RegistryValue elements under HKEY_CLASSES_ROOT, one for the component that installs the
// driver (the platform's own keys) and one for the component that the x64 and x86 packages
// share (the keys both drivers write alike; see registry::SharedByPlatforms).
#pragma once

#include <string>

#include "driver/interface/registry_entries.h"

namespace pk::msi {

enum class RegistryPart { Platform, Shared };

// `driverFileId` is the installer's file key of the driver: its values name the installed
// file as "[#driverFileId]", which the installer replaces with the file's full path. The
// shared part names no file, is the same for both platforms, and its first value is the
// key path of its component.
std::string RegistryInclude(const registry::Identifiers& ids, registry::Platform platform,
                            const std::string& driverFileId, RegistryPart part);

// Installer-formatted text that stands for `text` itself: brackets and a leading number
// sign would otherwise be read as references or as a number.
std::string LiteralFormatted(const std::string& text);

}  // namespace pk::msi
