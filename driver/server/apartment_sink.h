// A sink that must be called on its own apartment's thread: the sinks that VBA, VB6, Delphi
// and script hosts make live in a single-threaded apartment, and COM forbids calling them
// from the worker. The connection point holds this stand-in instead: its Invoke, on the
// worker, copies the event with its arguments into a bounded backlog and returns at once; a
// dispatcher thread of its own, in the multithreaded apartment, takes the events in order
// and calls the sink through a marshaled pointer, so that COM carries each call to the
// sink's thread, which runs it when it next takes messages. The worker never waits for it:
// a thread that stops taking messages, or a handler that takes long, costs backlog, not
// requests (see event_backlog.h for what happens when the backlog is full).
//
// Nothing waits for the dispatcher either. Unadvise and the driver's release close the
// backlog and return; a dispatcher held in a call to an apartment that is busy, perhaps with
// that very release, ends when the call returns. The call it was making is then dropped on
// arrival (the apartment's side sees the connection closed), so that no event reaches a
// sink after its Unadvise returned.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <functional>
#include <memory>
#include <string>

namespace pk::com {

// True when a sink advised on this thread must be called on it: the thread is in a
// single-threaded apartment and the sink is not agile (it neither answers IAgileObject nor
// aggregates the free-threaded marshaler). Sinks in the multithreaded apartment, agile
// sinks, and threads without COM are called directly on the worker.
bool SinkNeedsItsApartment(IUnknown* sink);

class CApartmentSink final : public IDispatch {
public:
    // Events that may wait for one sink; the oldest are dropped beyond this.
    static constexpr size_t kBacklogCapacity = 4096;

    using Note = std::function<void(const std::string&)>;

    // On the advising thread, which is the sink's apartment. Takes its own reference to
    // `sink`; `note` (may be empty) tells the frame log about overflows, on the worker.
    static HRESULT Create(IDispatch* sink, Note note, CApartmentSink** made);
    // The stand-in behind an entry of the sink list, or null for a sink called directly.
    static CApartmentSink* Of(IDispatch* entry);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** typeInfo) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    // Queues the event for the sink's thread; S_OK unless it cannot be copied.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

    // The sink as it was advised, for listing the connections on its own thread; valid
    // while this stand-in lives.
    IDispatch* ClientSink() const;

    struct Channel;
    class Forwarder;

private:
    CApartmentSink(std::shared_ptr<Channel> channel, Forwarder* forwarder, Note note);
    ~CApartmentSink();

    LONG refs_ = 1;
    std::shared_ptr<Channel> channel_;
    Forwarder* forwarder_;
    Note note_;
};

}  // namespace pk::com
