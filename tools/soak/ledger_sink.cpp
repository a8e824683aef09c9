#include "ledger_sink.h"

#include <vector>

#include "PeltaKestra17Drv.h"

namespace pk::soak {

namespace {

// The bytes of an event's byte array argument (a VARIANT by reference holding VT_ARRAY|VT_UI1).
std::vector<uint8_t> BytesOf(const VARIANT& argument)
{
    std::vector<uint8_t> bytes;
    if (V_VT(&argument) != (VT_BYREF | VT_VARIANT))
        return bytes;
    const VARIANT* inner = V_VARIANTREF(&argument);
    if (V_VT(inner) != (VT_ARRAY | VT_UI1))
        return bytes;
    SAFEARRAY* array = V_ARRAY(inner);
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    void* data = nullptr;
    if (upper >= lower && SUCCEEDED(SafeArrayAccessData(array, &data))) {
        const uint8_t* first = static_cast<const uint8_t*>(data);
        bytes.assign(first, first + (upper - lower + 1));
        SafeArrayUnaccessData(array);
    }
    return bytes;
}

}  // namespace

bool LookUpLedgerEventIds(LedgerEventIds* ids)
{
    ITypeLib* library = nullptr;
    if (FAILED(LoadRegTypeLib(LIBID_PeltaKestra17DrvLib, 1, 0, LOCALE_NEUTRAL, &library)))
        return false;
    ITypeInfo* events = nullptr;
    const HRESULT found = library->GetTypeInfoOfGuid(DIID__IPeltaKestra17Events, &events);
    library->Release();
    if (FAILED(found))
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
        all = all && SUCCEEDED(events->GetIDsOfNames(&text, 1, name.id));
    }
    events->Release();
    return all;
}

HRESULT CLedgerSink::QueryInterface(REFIID riid, void** object)
{
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
        IsEqualIID(riid, DIID__IPeltaKestra17Events)) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CLedgerSink::GetTypeInfoCount(UINT* count)
{
    *count = 0;
    return S_OK;
}

HRESULT CLedgerSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*)
{
    // Arguments arrive last first.
    const UINT count = params != nullptr ? params->cArgs : 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (id == ids_.commandSent && count == 1) {
            const std::vector<uint8_t> frame = BytesOf(params->rgvarg[0]);
            ledger_.OnSent(frame.data(), frame.size());
        } else if (id == ids_.responseReceived && count == 2) {
            const std::vector<uint8_t> answer = BytesOf(params->rgvarg[0]);
            ledger_.OnAnswer(answer.data(), answer.size());
        } else if (id == ids_.error && count == 4 && V_VT(&params->rgvarg[0]) == VT_UI1) {
            ledger_.OnError(V_UI1(&params->rgvarg[0]));
        } else {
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
        if (!changed_.wait_for(lock, stall, [&] { return ledger_.Totals().Outcomes() != seen; }))
            return;
        seen = ledger_.Totals().Outcomes();
    }
}

CRequestLedger CLedgerSink::Ledger() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ledger_;
}

}  // namespace pk::soak
