// Byte arrays in VARIANTs, as the driver takes and gives them.
#pragma once

#include <oaidl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pk::testapp {

// A one-dimensional SAFEARRAY of VT_UI1 with lower bound 0 holding the `count` bytes, set
// into `variant` as VT_ARRAY|VT_UI1. S_OK; E_FAIL with `variant` untouched when the array
// cannot be created, locked or unlocked. The caller destroys the array (VariantClear).
HRESULT MakeByteArrayVariant(const uint8_t* bytes, size_t count, VARIANT* variant);

// Copies the bytes of a one-dimensional VT_UI1 array held by `value`, by value or through
// VT_BYREF (also a VARIANT reached through VT_BYREF|VT_VARIANT). False when it holds none.
bool CopyByteArray(const VARIANT* value, std::vector<uint8_t>* bytes);

}  // namespace pk::testapp
