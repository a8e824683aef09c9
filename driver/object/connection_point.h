// The one connection point of the driver object, for its event interface. Sinks sit at
// positions 1, 2, ...; a sink's cookie is its position, and a freed position is reused by
// the next Advise. Advise and Unadvise run on the client's thread while the worker fires
// events, so the list is guarded and firing works on a snapshot of AddRef'ed sinks.
#pragma once

#include <ocidl.h>

#include <mutex>
#include <vector>

namespace pk::com {

class CConnectionPoint final : public IConnectionPoint {
public:
    // `owner` is the container: it carries the reference count and answers
    // GetConnectionPointContainer.
    CConnectionPoint(IConnectionPointContainer* owner, const IID& eventsIid);
    ~CConnectionPoint();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override;

    // The connected sinks in position order, each AddRef'ed for the caller.
    std::vector<IDispatch*> SnapshotSinks();
    // Releases every sink (the object is going away).
    void DisconnectAll();

private:
    static constexpr size_t kInitialRoom = 4;

    IConnectionPointContainer* owner_;
    IID eventsIid_;
    std::mutex lock_;
    std::vector<IDispatch*> sinks_;  // index = cookie - 1; nullptr = free position
};

}  // namespace pk::com
