#include "driver/dialogs/event_sink.h"

#include "PeltaKestra17Drv.h"

namespace pk::dialogs {

HRESULT CEventSink::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
        IsEqualIID(riid, DIID__IPeltaKestra17Events)) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// The driver fires events on its worker thread while the dialog's thread holds the sink.
ULONG CEventSink::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
}

ULONG CEventSink::Release()
{
    const LONG refs = InterlockedDecrement(&refs_);
    if (refs == 0)
        delete this;
    return static_cast<ULONG>(refs);
}

HRESULT CEventSink::GetTypeInfoCount(UINT*)
{
    return E_NOTIMPL;
}

HRESULT CEventSink::GetTypeInfo(UINT, LCID, ITypeInfo**)
{
    return E_NOTIMPL;
}

HRESULT CEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)
{
    return S_OK;
}

HRESULT CEventSink::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return S_OK;
}

CEventSinkConnection::CEventSinkConnection(IUnknown* source) : sink_(new CEventSink)
{
    if (source == nullptr)
        return;
    IConnectionPointContainer* container = nullptr;
    if (FAILED(source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))))
        return;
    IConnectionPoint* point = nullptr;
    if (SUCCEEDED(container->FindConnectionPoint(DIID__IPeltaKestra17Events, &point))) {
        if (SUCCEEDED(point->Advise(sink_, &cookie_)))
            point_ = point;
        else
            point->Release();
    }
    container->Release();
}

CEventSinkConnection::~CEventSinkConnection()
{
    if (point_ != nullptr) {
        point_->Unadvise(cookie_);
        point_->Release();
    }
    sink_->Release();
}

}  // namespace pk::dialogs
