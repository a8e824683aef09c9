// An event sink for the driver object that feeds the request ledger: each OnCommandSent,
// OnResponseReceived and OnError as the worker thread fires them. The event numbers are
// looked up by name in the driver's registered type library, as a client binding by name
// would.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "request_ledger.h"

namespace pk::soak {

struct LedgerEventIds {
    DISPID commandSent = DISPID_UNKNOWN;
    DISPID responseReceived = DISPID_UNKNOWN;
    DISPID error = DISPID_UNKNOWN;
};

// From the registered type library of the driver; false when it or a name is missing.
bool LookUpLedgerEventIds(LedgerEventIds* ids);

class CLedgerSink final : public IDispatch {
public:
    explicit CLedgerSink(const LedgerEventIds& ids) : ids_(ids) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override { return InterlockedDecrement(&refs_); }  // owned by its creator
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) override;

    // Waits until `count` requests have ended, or until none has ended for `stall`.
    void WaitForOutcomes(uint64_t count, std::chrono::milliseconds stall);
    CRequestLedger Ledger() const;

private:
    LedgerEventIds ids_;
    LONG refs_ = 1;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    CRequestLedger ledger_;
};

}  // namespace pk::soak
