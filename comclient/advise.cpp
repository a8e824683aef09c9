#include "comclient/advise.h"

namespace pk::comclient {

HRESULT FindConnectionPoint(IUnknown* source, REFIID events, IConnectionPoint** point)
{
    if (point == nullptr)
        return E_POINTER;
    *point = nullptr;
    if (source == nullptr)
        return E_POINTER;
    IConnectionPointContainer* container = nullptr;
    HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (FAILED(hr))
        return hr;
    hr = container->FindConnectionPoint(events, point);
    container->Release();
    if (FAILED(hr))
        *point = nullptr;
    return hr;
}

HRESULT CAdvise::Connect(IUnknown* source, REFIID events, IUnknown* sink)
{
    Disconnect();
    if (sink == nullptr)
        return E_POINTER;
    IConnectionPoint* point = nullptr;
    HRESULT hr = FindConnectionPoint(source, events, &point);
    if (FAILED(hr))
        return hr;
    DWORD cookie = 0;
    hr = point->Advise(sink, &cookie);
    if (FAILED(hr)) {
        point->Release();
        return hr;
    }
    point_ = point;
    cookie_ = cookie;
    return S_OK;
}

HRESULT CAdvise::Disconnect()
{
    if (point_ == nullptr)
        return S_FALSE;
    const HRESULT hr = point_->Unadvise(cookie_);
    point_->Release();
    point_ = nullptr;
    cookie_ = 0;
    return hr;
}

}  // namespace pk::comclient
