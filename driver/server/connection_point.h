// The one connection point of the driver object, for its event interface: the COM face of
// a sink list (cookies are positions, reused; firing works on a snapshot of AddRef'ed sinks).
#pragma once

#include <ocidl.h>

#include <vector>

#include "driver/server/sink_list.h"

namespace pk::com {

class CConnectionPoint final : public IConnectionPoint {
public:
    // `owner` is the container: it carries the reference count and answers
    // GetConnectionPointContainer.
    CConnectionPoint(IConnectionPointContainer* owner, const IID& eventsIid);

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
    IConnectionPointContainer* owner_;
    IID eventsIid_;
    CSinkList<IDispatch> sinks_;
};

}  // namespace pk::com
