#include "comclient/event_sink.h"

#include <oleauto.h>

namespace pk::comclient {

CEventSinkBase::CEventSinkBase(REFIID events, ITypeInfo* typeInfo) : events_(events)
{
    SetTypeInfo(typeInfo);
}

CEventSinkBase::~CEventSinkBase()
{
    if (typeInfo_ != nullptr)
        typeInfo_->Release();
}

void CEventSinkBase::SetTypeInfo(ITypeInfo* typeInfo)
{
    if (typeInfo != nullptr)
        typeInfo->AddRef();
    if (typeInfo_ != nullptr)
        typeInfo_->Release();
    typeInfo_ = typeInfo;
}

HRESULT CEventSinkBase::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, events_) ||
        (IsEqualIID(riid, IID_IAgileObject) && Agile())) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CEventSinkBase::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
}

ULONG CEventSinkBase::Release()
{
    const LONG refs = InterlockedDecrement(&refs_);
    if (refs == 0)
        OnFinalRelease();
    return static_cast<ULONG>(refs);
}

HRESULT CEventSinkBase::GetTypeInfoCount(UINT* count)
{
    if (count == nullptr)
        return E_POINTER;
    *count = typeInfo_ != nullptr ? 1 : 0;
    return S_OK;
}

HRESULT CEventSinkBase::GetTypeInfo(UINT index, LCID, ITypeInfo** typeInfo)
{
    if (typeInfo == nullptr)
        return E_POINTER;
    *typeInfo = nullptr;
    if (index != 0 || typeInfo_ == nullptr)
        return DISP_E_BADINDEX;
    typeInfo_->AddRef();
    *typeInfo = typeInfo_;
    return S_OK;
}

// Without type information no name is known: every id is DISPID_UNKNOWN, as callers expect
// of a name that is not found.
HRESULT CEventSinkBase::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    if (names == nullptr || ids == nullptr)
        return E_POINTER;
    if (typeInfo_ != nullptr)
        return DispGetIDsOfNames(typeInfo_, names, count, ids);
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

ITypeInfo* LoadRegisteredTypeInfo(REFGUID library, WORD major, WORD minor, REFIID iid)
{
    ITypeLib* typeLibrary = nullptr;
    if (FAILED(LoadRegTypeLib(library, major, minor, LOCALE_NEUTRAL, &typeLibrary)))
        return nullptr;
    ITypeInfo* info = nullptr;
    if (FAILED(typeLibrary->GetTypeInfoOfGuid(iid, &info)))
        info = nullptr;
    typeLibrary->Release();
    return info;
}

}  // namespace pk::comclient
