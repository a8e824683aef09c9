#include "comclient/advise.h"

namespace pk::comclient {

HRESULT CAdvise::Connect(IUnknown* source, REFIID events, IUnknown* sink)
{
    Disconnect();
    if (source == nullptr || sink == nullptr)
        return E_POINTER;
    IConnectionPointContainer* container = nullptr;
    HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (FAILED(hr))
        return hr;
    IConnectionPoint* point = nullptr;
    hr = container->FindConnectionPoint(events, &point);
    container->Release();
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

void CAdvise::Disconnect()
{
    if (point_ == nullptr)
        return;
    point_->Unadvise(cookie_);
    point_->Release();
    point_ = nullptr;
    cookie_ = 0;
}

}  // namespace pk::comclient
