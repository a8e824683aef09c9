// The driver's event connection point itself, for tests that check it (cookies, what is
// connected) or that leave a sink connected to an object they release. Clients, tests
// included, advise through comclient::CAdvise.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include "PeltaKestra17Drv.h"
#include "comclient/advise.h"

namespace pk::test {

// AddRef'd for the caller; null when the object has no such point.
inline IConnectionPoint* EventsPoint(IUnknown* driver)
{
    IConnectionPoint* point = nullptr;
    comclient::FindConnectionPoint(driver, DIID__IPeltaKestra17Events, &point);
    return point;
}

// The sinks connected to `point` now; 99 when they cannot be enumerated.
inline ULONG CountConnections(IConnectionPoint* point)
{
    IEnumConnections* connections = nullptr;
    if (point == nullptr || FAILED(point->EnumConnections(&connections)))
        return 99;
    ULONG count = 0;
    CONNECTDATA data{};
    ULONG fetched = 0;
    while (connections->Next(1, &data, &fetched) == S_OK) {
        data.pUnk->Release();
        ++count;
    }
    connections->Release();
    return count;
}

// Advise on the point, keeping no reference to it: the connection lasts until Unadvise
// or until the object goes. The cookie, 0 on failure.
inline DWORD AdviseSink(IUnknown* driver, IUnknown* sink, HRESULT* result = nullptr)
{
    IConnectionPoint* point = nullptr;
    DWORD cookie = 0;
    HRESULT hr = comclient::FindConnectionPoint(driver, DIID__IPeltaKestra17Events, &point);
    if (SUCCEEDED(hr)) {
        hr = point->Advise(sink, &cookie);
        point->Release();
    }
    if (result)
        *result = hr;
    return cookie;
}

inline HRESULT UnadviseSink(IUnknown* driver, DWORD cookie)
{
    IConnectionPoint* point = nullptr;
    HRESULT hr = comclient::FindConnectionPoint(driver, DIID__IPeltaKestra17Events, &point);
    if (SUCCEEDED(hr)) {
        hr = point->Unadvise(cookie);
        point->Release();
    }
    return hr;
}

}  // namespace pk::test
