// The class object of the driver's creatable class.
#pragma once

#include <unknwn.h>

namespace pk::com {

class CClassFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;
};

// The one class object of the module; it lives as long as the module.
CClassFactory& DriverClassFactory();

}  // namespace pk::com
