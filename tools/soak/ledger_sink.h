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

#include "comclient/event_sink.h"
#include "request_ledger.h"

namespace pk::soak {

struct LedgerEventIds {
    DISPID commandSent = DISPID_UNKNOWN;
    DISPID responseReceived = DISPID_UNKNOWN;
    DISPID error = DISPID_UNKNOWN;
};

// From the registered type library of the driver; false when it or a name is missing.
bool LookUpLedgerEventIds(LedgerEventIds* ids);

// Owned by its creator, which keeps it until the driver has let it go.
class CLedgerSink final : public comclient::CEventSinkBase {
public:
    explicit CLedgerSink(const LedgerEventIds& ids);

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) override;

    // Waits until `count` requests have ended, or until none has ended for `stall`.
    void WaitForOutcomes(uint64_t count, std::chrono::milliseconds stall);
    CRequestLedger Ledger() const;

private:
    void OnFinalRelease() override {}

    LedgerEventIds ids_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    CRequestLedger ledger_;
};

}  // namespace pk::soak
