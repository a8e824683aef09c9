// The names by which clients find the driver: its ProgIDs and the version of its type
// library. The server registers these; clients create and bind by them.
#pragma once

#include <cstdint>

namespace pk::com {

// What clients create the driver by; the registry points it at the versioned one (CurVer).
inline constexpr wchar_t kProgId[] = L"PeltaKestra17Drv.PeltaKestra17";
inline constexpr wchar_t kVersionedProgId[] = L"PeltaKestra17Drv.PeltaKestra17.1";

// The version of the type library PeltaKestra17DrvLib, as the IDL declares it.
inline constexpr uint16_t kTypeLibraryMajor = 1;
inline constexpr uint16_t kTypeLibraryMinor = 0;

}  // namespace pk::com
