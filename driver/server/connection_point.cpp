#include "driver/server/connection_point.h"

#include <olectl.h>

#include <new>

#include "driver/server/com_enumerator.h"

namespace pk::com {

CConnectionPoint::CConnectionPoint(IConnectionPointContainer* owner, const IID& eventsIid)
    : owner_(owner), eventsIid_(eventsIid)
{
}

HRESULT CConnectionPoint::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IConnectionPoint)) {
        *object = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CConnectionPoint::AddRef()
{
    return owner_->AddRef();
}

ULONG CConnectionPoint::Release()
{
    return owner_->Release();
}

HRESULT CConnectionPoint::GetConnectionInterface(IID* iid)
{
    if (iid == nullptr)
        return E_POINTER;
    *iid = eventsIid_;
    return S_OK;
}

HRESULT CConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container)
{
    if (container == nullptr)
        return E_POINTER;
    owner_->AddRef();
    *container = owner_;
    return S_OK;
}

HRESULT CConnectionPoint::Advise(IUnknown* sink, DWORD* cookie)
{
    if (cookie == nullptr)
        return E_POINTER;
    *cookie = 0;
    if (sink == nullptr)
        return E_POINTER;
    IDispatch* events = nullptr;
    if (FAILED(sink->QueryInterface(eventsIid_, reinterpret_cast<void**>(&events))) || events == nullptr)
        return CONNECT_E_CANNOTCONNECT;
    *cookie = sinks_.Connect(events);
    return *cookie != 0 ? S_OK : CONNECT_E_ADVISELIMIT;
}

HRESULT CConnectionPoint::Unadvise(DWORD cookie)
{
    return sinks_.Disconnect(cookie) ? S_OK : CONNECT_E_NOCONNECTION;
}

HRESULT CConnectionPoint::EnumConnections(IEnumConnections** connections)
{
    if (connections == nullptr)
        return E_POINTER;
    // Each sink is held while the enumerator takes its own references.
    std::vector<CONNECTDATA> items;
    sinks_.ForEachConnected([&](IDispatch* sink, uint32_t cookie) {
        sink->AddRef();
        items.push_back(CONNECTDATA{sink, cookie});
    });
    *connections = new (std::nothrow) CEnumerator<IEnumConnections, CONNECTDATA>(items, IID_IEnumConnections);
    for (const CONNECTDATA& item : items)
        item.pUnk->Release();
    return *connections != nullptr ? S_OK : E_OUTOFMEMORY;
}

std::vector<IDispatch*> CConnectionPoint::SnapshotSinks()
{
    return sinks_.Snapshot();
}

void CConnectionPoint::DisconnectAll()
{
    sinks_.DisconnectAll();
}

}  // namespace pk::com
