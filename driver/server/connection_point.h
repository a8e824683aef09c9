// The one connection point of the driver object, for its event interface: the COM face of
// a sink list (cookies are positions, reused; firing works on a snapshot of AddRef'ed sinks).
// A sink that must be called on its own apartment's thread is held through a stand-in that
// carries the events there (apartment_sink.h); every other sink is called directly.
#pragma once

#include <ocidl.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/server/sink_list.h"

namespace pk::com {

class CConnectionPoint final : public IConnectionPoint {
public:
    // `owner` is the container: it carries the reference count and answers
    // GetConnectionPointContainer. `note` (may be empty) takes lines for the frame log: how
    // each sink is called, and the overflows of stand-ins' backlogs.
    using Note = std::function<void(const std::string&)>;
    CConnectionPoint(IConnectionPointContainer* owner, const IID& eventsIid, Note note = {});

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
    Note note_;
    CSinkList<IDispatch> sinks_;
};

}  // namespace pk::com
