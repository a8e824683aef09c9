/*
 * Loads the type library from the driver's own module on first use and serves type infos from it.
 * g_lock guards the shared pointer, so simultaneous first callers load it once.
 */
#include "type_info_cache.h"

#include <mutex>

#include "com_module.h"

namespace pk::com {

namespace {
std::mutex g_lock;
ITypeLib* g_typeLib = nullptr;  // kept for the life of the process, as the OLE cache does
}  // namespace

HRESULT GetDriverTypeLib(ITypeLib** typeLib)
{
    if (typeLib == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_typeLib == nullptr) {
        // REGKIND_NONE loads without registering anything.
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
    ITypeLib* lib = nullptr;
    HRESULT hr = GetDriverTypeLib(&lib);
    if (FAILED(hr))
        return hr;
    hr = lib->GetTypeInfoOfGuid(interfaceId, typeInfo);
    // The type info keeps its library alive by itself.
    lib->Release();
    return hr;
}

}  // namespace pk::com
