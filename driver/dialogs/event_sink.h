// The connection dialog listens to its driver object's events for as long as it is open,
// so that the object's connection point sees one more client; the events themselves are
// of no interest to it and are dropped.
#pragma once

#include <windows.h>
#include <ocidl.h>

namespace pk::dialogs {

class CEventSink final : public IDispatch {
public:
    // Reference count 1: the creator holds the first reference.
    CEventSink() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** typeInfo) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

private:
    ~CEventSink() = default;
    LONG refs_ = 1;
};

// A CEventSink advised to a source's event connection point for the lifetime of this
// object. When the source has no such point, nothing is connected and nothing fails.
class CEventSinkConnection {
public:
    explicit CEventSinkConnection(IUnknown* source);
    ~CEventSinkConnection();
    CEventSinkConnection(const CEventSinkConnection&) = delete;
    CEventSinkConnection& operator=(const CEventSinkConnection&) = delete;

    bool IsConnected() const { return point_ != nullptr; }

private:
    CEventSink* sink_;
    IConnectionPoint* point_ = nullptr;
    DWORD cookie_ = 0;
};

}  // namespace pk::dialogs
