// The connection dialog listens to its driver object's events for as long as it is open,
// so that the object's connection point sees one more client; the events themselves are
// of no interest to it and are dropped.
#pragma once

#include <windows.h>

#include "comclient/advise.h"
#include "comclient/event_sink.h"

namespace pk::dialogs {

// Drops every event. It has no type information: names it is asked for are unknown.
class CEventSink final : public comclient::CEventSinkBase {
public:
    // Reference count 1: the creator holds the first reference.
    CEventSink();

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

private:
    ~CEventSink() override = default;
};

// A CEventSink advised to a source's event connection point for the lifetime of this
// object. When the source has no such point, nothing is connected and nothing fails.
class CEventSinkConnection {
public:
    explicit CEventSinkConnection(IUnknown* source);
    ~CEventSinkConnection();
    CEventSinkConnection(const CEventSinkConnection&) = delete;
    CEventSinkConnection& operator=(const CEventSinkConnection&) = delete;

    bool IsConnected() const { return advise_.IsConnected(); }

private:
    CEventSink* sink_;
    comclient::CAdvise advise_;
};

}  // namespace pk::dialogs
