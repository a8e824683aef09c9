/*
 * Keeps the list of event sinks for the driver object and hands it out in the forms COM and the
 * event code need. The point has no reference count of its own: AddRef and Release go to the
 * owner, so a client holding only this interface still keeps the owner alive. Advise fills the
 * list, Unadvise empties single positions and SnapshotSinks copies what is left for firing, all
 * under one lock.
 */
#include "connection_point.h"

#include <olectl.h>

#include <new>

#include "com_enumerator.h"

namespace pk::com {

CConnectionPoint::CConnectionPoint(IConnectionPointContainer* owner, const IID& eventsIid)
    : owner_(owner), eventsIid_(eventsIid)
{
    sinks_.reserve(kInitialRoom);
}

CConnectionPoint::~CConnectionPoint()
{
    // Finds an empty list when the owner has already called DisconnectAll, so the second call does
    // no harm.
    DisconnectAll();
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
    // The sink is asked for its event interface before the lock is taken, because QueryInterface
    // runs client code. The reference it yields is the one the list keeps.
    IDispatch* events = nullptr;
    if (FAILED(sink->QueryInterface(eventsIid_, reinterpret_cast<void**>(&events))) || events == nullptr)
        return CONNECT_E_CANNOTCONNECT;

    std::lock_guard<std::mutex> lock(lock_);
    for (size_t i = 0; i < sinks_.size(); ++i) {
        if (sinks_[i] == nullptr) {
            // With cookies 1, 2 and 3 given out, Unadvise(2) leaves index 1 null, and the next
            // sink lands there and gets cookie 2.
            sinks_[i] = events;
            *cookie = DWORD(i + 1);
            return S_OK;
        }
    }
    try {
        // After DisconnectAll the capacity can be 0; doubling then reserves nothing and push_back
        // allocates by itself.
        if (sinks_.size() == sinks_.capacity())
            sinks_.reserve(sinks_.capacity() * 2);
        sinks_.push_back(events);
    } catch (const std::bad_alloc&) {
        events->Release();
        return CONNECT_E_ADVISELIMIT;
    }
    *cookie = DWORD(sinks_.size());
    return S_OK;
}

HRESULT CConnectionPoint::Unadvise(DWORD cookie)
{
    IDispatch* sink = nullptr;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Zero is tested first, since cookie - 1 would wrap around, and the size before the
        // element is read.
        if (cookie == 0 || cookie > sinks_.size() || sinks_[cookie - 1] == nullptr)
            return CONNECT_E_NOCONNECTION;
        sink = sinks_[cookie - 1];
        // Nulled, not erased: erasing would shift the later sinks and make their cookies wrong.
        sinks_[cookie - 1] = nullptr;
    }
    sink->Release();  // outside the lock: a sink's release may call back into us
    return S_OK;
}

HRESULT CConnectionPoint::EnumConnections(IEnumConnections** connections)
{
    if (connections == nullptr)
        return E_POINTER;
    std::vector<CONNECTDATA> items;
    std::lock_guard<std::mutex> lock(lock_);  // the enumerator takes its references under it
    for (size_t i = 0; i < sinks_.size(); ++i)
        if (sinks_[i] != nullptr)
            items.push_back(CONNECTDATA{sinks_[i], DWORD(i + 1)});
    *connections = new (std::nothrow) CEnumerator<IEnumConnections, CONNECTDATA>(items, IID_IEnumConnections);
    return *connections != nullptr ? S_OK : E_OUTOFMEMORY;
}

std::vector<IDispatch*> CConnectionPoint::SnapshotSinks()
{
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<IDispatch*> sinks;
    for (IDispatch* sink : sinks_) {
        if (sink != nullptr) {
            // Taken under the lock, so an Unadvise on another thread cannot drop the last
            // reference before the caller uses the sink.
            sink->AddRef();
            sinks.push_back(sink);
        }
    }
    return sinks;
}

void CConnectionPoint::DisconnectAll()
{
    std::vector<IDispatch*> released;
    {
        std::lock_guard<std::mutex> lock(lock_);
        released.swap(sinks_);
    }
    for (IDispatch* sink : released)
        if (sink != nullptr)
            sink->Release();
}

}  // namespace pk::com
