// Creating a COM object by its ProgID.
#pragma once

#include <windows.h>
#include <objbase.h>

namespace pk::comclient {

// Looks the class up by `progId` and creates an object of it asking for `iid` (any context).
// The failing call's HRESULT; `*object` is null then.
HRESULT CreateByProgId(const wchar_t* progId, REFIID iid, void** object);

template <typename Interface>
HRESULT CreateByProgId(const wchar_t* progId, REFIID iid, Interface** object)
{
    return CreateByProgId(progId, iid, reinterpret_cast<void**>(object));
}

}  // namespace pk::comclient
