// Type information of the driver's own interfaces, read once from the type library that
// the driver carries as a resource (no registration needed).
#pragma once

#include <oaidl.h>

namespace pk::com {

// Returns an AddRef'ed ITypeInfo for an interface of the driver's type library.
HRESULT GetDriverTypeInfo(REFGUID interfaceId, ITypeInfo** typeInfo);
// The type library itself, AddRef'ed.
HRESULT GetDriverTypeLib(ITypeLib** typeLib);

}  // namespace pk::com
