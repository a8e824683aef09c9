// IUnknown and IDispatch for a sink of one event interface (a dispinterface), so that each
// sink only says what it does with a firing (Invoke). References are counted atomically:
// the source fires on a thread of its own. The sink says so by answering IAgileObject, so
// that a source that carries events to a single-threaded apartment's own thread (as the
// driver does for sinks that are not agile) calls it directly on its thread instead, with
// nothing waiting for that apartment. With the interface's type information the sink
// answers GetTypeInfo and GetIDsOfNames from it; without, it says it has none.
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace pk::comclient {

class CEventSinkBase : public IDispatch {
public:
    // Reference count 1, held by the creator. `events` is the event interface's IID, which
    // QueryInterface answers besides IUnknown and IDispatch; `typeInfo` (AddRef'd, may be
    // null) describes it.
    explicit CEventSinkBase(REFIID events, ITypeInfo* typeInfo = nullptr);
    CEventSinkBase(const CEventSinkBase&) = delete;
    CEventSinkBase& operator=(const CEventSinkBase&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** typeInfo) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;

protected:
    virtual ~CEventSinkBase();
    // The last reference went: deletes the sink. A sink owned otherwise (a test's member)
    // overrides it to do nothing.
    virtual void OnFinalRelease() { delete this; }
    // Whether the sink answers IAgileObject. A sink that must run on the thread that made it
    // (a test of what a single-threaded apartment's client gets) says no.
    virtual bool Agile() const { return true; }
    ITypeInfo* TypeInfo() const { return typeInfo_; }
    // The references held now: for a sink owned by its creator, which checks that a source
    // gave back every reference it took.
    LONG References() const { return refs_; }
    // For a sink that learns its type information after construction.
    void SetTypeInfo(ITypeInfo* typeInfo);

private:
    const IID events_;
    ITypeInfo* typeInfo_ = nullptr;
    LONG refs_ = 1;
};

// The type information of interface `iid` from the registered type library `library`
// (version major.minor); null when it is not registered.
ITypeInfo* LoadRegisteredTypeInfo(REFGUID library, WORD major, WORD minor, REFIID iid);

}  // namespace pk::comclient
