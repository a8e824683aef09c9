/*
 * Joins a sink that ignores every event to a source's event connection point, and ends that link
 * when the connection object is destroyed.
 */
#include "driver/dialogs/event_sink.h"

#include "PeltaKestra17Drv.h"

namespace pk::dialogs {

CEventSink::CEventSink() : CEventSinkBase(DIID__IPeltaKestra17Events)
{
}

HRESULT CEventSink::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return S_OK;
}

CEventSinkConnection::CEventSinkConnection(IUnknown* source) : sink_(new CEventSink)
{
    // With a null source the sink is still created, but nothing is advised.
    if (source != nullptr)
        advise_.Connect(source, DIID__IPeltaKestra17Events, static_cast<IDispatch*>(sink_));
}

// The connection ends before the sink's own reference goes.
CEventSinkConnection::~CEventSinkConnection()
{
    advise_.Disconnect();
    sink_->Release();
}

}  // namespace pk::dialogs
