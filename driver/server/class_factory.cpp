#include "driver/server/class_factory.h"

#include "driver/server/com_module.h"
#include "driver/server/peltakestra17.h"

namespace pk::com {

CClassFactory& DriverClassFactory()
{
    static CClassFactory factory;
    return factory;
}

HRESULT CClassFactory::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// A handed-out class object keeps the module loaded, as a server lock does.
ULONG CClassFactory::AddRef()
{
    LockModule();
    return 2;
}

ULONG CClassFactory::Release()
{
    UnlockModule();
    return 1;
}

HRESULT CClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object)
{
    return CPeltaKestra17::Create(outer, riid, object);
}

HRESULT CClassFactory::LockServer(BOOL lock)
{
    if (lock)
        LockModule();
    else
        UnlockModule();
    return S_OK;
}

}  // namespace pk::com
