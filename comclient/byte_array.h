// Byte arrays in VARIANTs, as the driver takes and gives them: one-dimensional SAFEARRAYs of
// VT_UI1 with lower bound 0.
#pragma once

#include <oaidl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pk::comclient {

// The `count` bytes as a new array, set into `variant` as VT_ARRAY|VT_UI1. S_OK; E_FAIL with
// `variant` untouched when the array cannot be created, locked or unlocked. The caller
// destroys the array (VariantClear).
HRESULT MakeByteArrayVariant(const uint8_t* bytes, size_t count, VARIANT* variant);
inline HRESULT MakeByteArrayVariant(const std::vector<uint8_t>& bytes, VARIANT* variant)
{
    return MakeByteArrayVariant(bytes.data(), bytes.size(), variant);
}

// Copies the elements, from the lower bound on, of a one-dimensional array of bytes held by
// `value`: by value, through VT_BYREF, or in a VARIANT reached through VT_BYREF|VT_VARIANT
// (as script hosts and event firings pass it). `bytes` is emptied first; false when `value`
// holds no such array.
bool CopyByteArray(const VARIANT* value, std::vector<uint8_t>* bytes);

}  // namespace pk::comclient
