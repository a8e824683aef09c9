// The driver's registry entries (driver/interface/registry_entries.h) written to and removed
// from HKEY_CLASSES_ROOT: application, ProgIDs, class, type library, interfaces and the
// driver's own proxy and stub. For the user scope HKEY_CLASSES_ROOT is pointed at the user's
// classes (CUserClassesRoot) first.
#pragma once

#include <windows.h>

#include "driver/server/install_scope.h"

namespace pk::com {

HRESULT RegisterServer();
HRESULT UnregisterServer();

// DllInstall: registers (install) or unregisters for the scope its command line names.
HRESULT InstallServer(bool install, const wchar_t* commandLine);

}  // namespace pk::com
