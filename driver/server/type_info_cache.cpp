#include "driver/server/type_info_cache.h"

#include <mutex>

#include "driver/server/com_module.h"

namespace pk::com {

namespace {
std::mutex g_lock;
ITypeLib* g_typeLib = nullptr;  // kept for the life of the process, as the OLE cache does

// The type information of the few interfaces the driver describes, looked up once: every
// IDispatch::Invoke of a script needs it, and the library's look-up searches all its types.
struct CachedTypeInfo {
    GUID interfaceId;
    ITypeInfo* info;
};
CachedTypeInfo g_typeInfos[4];
size_t g_typeInfoCount = 0;
}  // namespace

HRESULT GetDriverTypeLib(ITypeLib** typeLib)
{
    if (typeLib == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_typeLib == nullptr) {
        const HRESULT hr = LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, &g_typeLib);
        if (FAILED(hr))
            return hr;
    }
    g_typeLib->AddRef();
    *typeLib = g_typeLib;
    return S_OK;
}

HRESULT GetDriverTypeInfo(REFGUID interfaceId, ITypeInfo** typeInfo)
{
    if (typeInfo == nullptr)
        return E_POINTER;
    *typeInfo = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        for (size_t i = 0; i < g_typeInfoCount; ++i) {
            if (IsEqualGUID(g_typeInfos[i].interfaceId, interfaceId)) {
                g_typeInfos[i].info->AddRef();
                *typeInfo = g_typeInfos[i].info;
                return S_OK;
            }
        }
    }
    ITypeLib* lib = nullptr;
    HRESULT hr = GetDriverTypeLib(&lib);
    if (FAILED(hr))
        return hr;
    hr = lib->GetTypeInfoOfGuid(interfaceId, typeInfo);
    lib->Release();
    if (FAILED(hr))
        return hr;
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_typeInfoCount < sizeof g_typeInfos / sizeof g_typeInfos[0]) {
        (*typeInfo)->AddRef();  // the cache's own reference, never released
        g_typeInfos[g_typeInfoCount++] = {interfaceId, *typeInfo};
    }
    return hr;
}

}  // namespace pk::com
