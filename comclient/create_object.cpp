#include "comclient/create_object.h"

namespace pk::comclient {

HRESULT CreateByProgId(const wchar_t* progId, REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    CLSID classId{};
    const HRESULT hr = CLSIDFromProgID(progId, &classId);
    if (FAILED(hr))
        return hr;
    return CoCreateInstance(classId, nullptr, CLSCTX_ALL, iid, object);
}

}  // namespace pk::comclient
