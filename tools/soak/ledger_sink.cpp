/*
 * Turns the driver's events into ledger entries and lets another thread wait until the requests
 * have ended. The event ids are looked up first and handed to the sink. Invoke then feeds the
 * ledger under the mutex and signals, while WaitForOutcomes and Ledger read it under the same
 * mutex.
 */
#include "ledger_sink.h"

#include <vector>

#include "PeltaKestra17Drv.h"
#include "comclient/byte_array.h"
#include "driver/interface/driver_names.h"

namespace pk::soak {

bool LookUpLedgerEventIds(LedgerEventIds* ids)
{
    ITypeInfo* events = comclient::LoadRegisteredTypeInfo(LIBID_PeltaKestra17DrvLib, com::kTypeLibraryMajor,
                                                          com::kTypeLibraryMinor, DIID__IPeltaKestra17Events);
    if (events == nullptr)
        return false;
    struct Name {
        const wchar_t* text;
        DISPID* id;
    } names[] = {{L"OnCommandSent", &ids->commandSent},
                 {L"OnResponseReceived", &ids->responseReceived},
                 {L"OnError", &ids->error}};
    bool all = true;
    for (const Name& name : names) {
        LPOLESTR text = const_cast<LPOLESTR>(name.text);
        // After the first name that fails, && skips the remaining lookups, so their ids keep the
        // values they came in with.
        all = all && SUCCEEDED(events->GetIDsOfNames(&text, 1, name.id));
    }
    events->Release();
    return all;
}

CLedgerSink::CLedgerSink(const LedgerEventIds& ids) : CEventSinkBase(DIID__IPeltaKestra17Events), ids_(ids)
{
}

HRESULT CLedgerSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*)
{
    // Arguments arrive last first.
    const UINT count = params != nullptr ? params->cArgs : 0;
    std::vector<uint8_t> bytes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (id == ids_.commandSent && count == 1) {
            comclient::CopyByteArray(&params->rgvarg[0], &bytes);
            ledger_.OnSent(bytes.data(), bytes.size());
        } else if (id == ids_.responseReceived && count == 2) {
            comclient::CopyByteArray(&params->rgvarg[0], &bytes);
            ledger_.OnAnswer(bytes.data(), bytes.size());
        } else if (id == ids_.error && count == 4 && V_VT(&params->rgvarg[0]) == VT_UI1) {
            ledger_.OnError(V_UI1(&params->rgvarg[0]));
        } else {
            // Other events, and known ones with an unexpected argument count, leave the ledger
            // alone, so no waiter is woken.
            return S_OK;
        }
    }
    changed_.notify_all();
    return S_OK;
}

void CLedgerSink::WaitForOutcomes(uint64_t count, std::chrono::milliseconds stall)
{
    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t seen = ledger_.Totals().Outcomes();
    while (seen < count) {
        // The stall time starts afresh with each new outcome, so it limits silence and not the
        // whole run: with 60 s, a run may take an hour if outcomes keep coming. A written frame
        // also wakes the wait, but the predicate stays false and the deadline stands.
        if (!changed_.wait_for(lock, stall, [&] { return ledger_.Totals().Outcomes() != seen; }))
            return;
        seen = ledger_.Totals().Outcomes();
    }
}

CRequestLedger CLedgerSink::Ledger() const
{
    // The copy is made under the lock, so the caller can read it while events still arrive.
    std::lock_guard<std::mutex> lock(mutex_);
    return ledger_;
}

}  // namespace pk::soak
