// The driver's registry entries under HKEY_CLASSES_ROOT: application, ProgIDs, class,
// type library and marshaling code.
#pragma once

#include <windows.h>

namespace pk::com {

HRESULT RegisterServer();
HRESULT UnregisterServer();

}  // namespace pk::com
