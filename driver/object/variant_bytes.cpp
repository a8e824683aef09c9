/*
 * Copies a one-dimensional byte array out of a VARIANT, passed directly or by reference, into a
 * vector; other contents give false and an empty vector.
 */
#include "variant_bytes.h"

#include <oleauto.h>

#include <cstring>

namespace pk::com {

bool CopyByteArray(const VARIANT* value, std::vector<uint8_t>* bytes)
{
    bytes->clear();
    if (value == nullptr)
        return false;
    // Script clients may wrap the argument in a reference to another VARIANT; one such level is
    // removed.
    if (V_VT(value) == (VT_BYREF | VT_VARIANT))
        value = V_VARIANTREF(value);
    if (value == nullptr)
        return false;

    SAFEARRAY* array = nullptr;
    if (V_VT(value) == (VT_ARRAY | VT_UI1))
        array = V_ARRAY(value);
    else if (V_VT(value) == (VT_BYREF | VT_ARRAY | VT_UI1) && V_ARRAYREF(value) != nullptr)
        array = *V_ARRAYREF(value);
    if (array == nullptr || SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 1)
        return false;

    LONG lower = 0, upper = -1;
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
        return false;
    // An empty array is valid and yields no bytes.
    if (upper < lower)
        return true;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data)))
        return false;
    // Bounds 1 to 3 give 3 bytes; 64-bit arithmetic keeps extreme bounds from overflowing LONG.
    bytes->resize(size_t(int64_t(upper) - lower + 1));
    std::memcpy(bytes->data(), data, bytes->size());
    SafeArrayUnaccessData(array);
    return true;
}

}  // namespace pk::com
