#include "driver/server/connection_point.h"

#include <olectl.h>

#include <new>
#include <string>
#include <utility>

#include "driver/server/apartment_sink.h"
#include "driver/server/com_enumerator.h"

namespace pk::com {

CConnectionPoint::CConnectionPoint(IConnectionPointContainer* owner, const IID& eventsIid, Note note)
    : owner_(owner), eventsIid_(eventsIid), note_(std::move(note))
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
    // Decided here, on the advising thread: its apartment is the sink's.
    const bool throughItsApartment = SinkNeedsItsApartment(sink);
    if (throughItsApartment) {
        CApartmentSink* standIn = nullptr;
        const HRESULT made = CApartmentSink::Create(events, note_, &standIn);
        events->Release();
        if (FAILED(made))
            return CONNECT_E_CANNOTCONNECT;
        events = standIn;
    }
    *cookie = sinks_.Connect(events);
    if (*cookie == 0)
        return CONNECT_E_ADVISELIMIT;
    if (throughItsApartment && note_)
        note_("sink " + std::to_string(*cookie) + " advised from a single-threaded apartment: its events go to its " +
              "own thread, through a backlog of " + std::to_string(CApartmentSink::kBacklogCapacity) + " events");
    return S_OK;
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
    // A stand-in is listed as the sink it stands in for, which lives on the caller's thread.
    std::vector<IDispatch*> entries;
    std::vector<uint32_t> cookies;
    sinks_.ForEachConnected([&](IDispatch* sink, uint32_t cookie) {
        sink->AddRef();
        entries.push_back(sink);
        cookies.push_back(cookie);
    });
    for (size_t i = 0; i < entries.size(); ++i) {
        IDispatch* listed = entries[i];
        if (CApartmentSink* standIn = CApartmentSink::Of(entries[i]))
            listed = standIn->ClientSink();
        listed->AddRef();
        entries[i]->Release();
        items.push_back(CONNECTDATA{listed, cookies[i]});
    }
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
