// The driver's registry entries under HKEY_CLASSES_ROOT: application, ProgIDs, class,
// type library and marshaling code. For the user scope the caller has pointed
// HKEY_CLASSES_ROOT at the user's classes (CUserClassesRoot) first.
#pragma once

#include <windows.h>

#include "driver/server/install_scope.h"

namespace pk::com {

HRESULT RegisterServer(InstallScope scope = InstallScope::Machine);
HRESULT UnregisterServer(InstallScope scope = InstallScope::Machine);

// DllInstall: registers (install) or unregisters for the scope its command line names.
HRESULT InstallServer(bool install, const wchar_t* commandLine);

}  // namespace pk::com
