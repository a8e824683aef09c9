#include "comclient/byte_array.h"

#include <oleauto.h>

#include <cstring>

namespace pk::comclient {

HRESULT MakeByteArrayVariant(const uint8_t* bytes, size_t count, VARIANT* variant)
{
    if (variant == nullptr || count > 0xFFFFFFFFu)
        return E_FAIL;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(count));
    if (array == nullptr)
        return E_FAIL;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
        SafeArrayDestroy(array);
        return E_FAIL;
    }
    if (count != 0)
        std::memcpy(data, bytes, count);
    if (FAILED(SafeArrayUnaccessData(array))) {
        SafeArrayDestroy(array);
        return E_FAIL;
    }
    V_VT(variant) = VT_ARRAY | VT_UI1;
    V_ARRAY(variant) = array;
    return S_OK;
}

bool CopyByteArray(const VARIANT* value, std::vector<uint8_t>* bytes)
{
    bytes->clear();
    if (value != nullptr && V_VT(value) == (VT_BYREF | VT_VARIANT))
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
    if (upper < lower)
        return true;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data)))
        return false;
    bytes->resize(static_cast<size_t>(int64_t(upper) - lower + 1));
    std::memcpy(bytes->data(), data, bytes->size());
    SafeArrayUnaccessData(array);
    return true;
}

}  // namespace pk::comclient
