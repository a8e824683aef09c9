// The names by which clients find the driver: its ProgIDs and the version of its type
// library. The server registers these; clients create and bind by them.
#pragma once

#include <cstdint>

namespace pk::com {

// What clients create the driver by; the registry points it at the versioned one (CurVer).
// Each is spelled once and given both as UTF-8 (the registry table) and as UTF-16 (COM calls).
#define PK_DRIVER_PROG_ID "PeltaKestra17Drv.PeltaKestra17"
#define PK_DRIVER_VERSIONED_PROG_ID PK_DRIVER_PROG_ID ".1"
inline constexpr char kProgIdText[] = PK_DRIVER_PROG_ID;
inline constexpr char kVersionedProgIdText[] = PK_DRIVER_VERSIONED_PROG_ID;
inline constexpr wchar_t kProgId[] = L"" PK_DRIVER_PROG_ID;
inline constexpr wchar_t kVersionedProgId[] = L"" PK_DRIVER_VERSIONED_PROG_ID;

// The version of the type library PeltaKestra17DrvLib, as the IDL declares it.
inline constexpr uint16_t kTypeLibraryMajor = 1;
inline constexpr uint16_t kTypeLibraryMinor = 0;

}  // namespace pk::com
