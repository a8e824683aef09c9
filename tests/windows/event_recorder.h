// A sink for the driver's events that records each firing with its arguments as they
// arrived (types included) and lets a test wait for them. The driver calls it directly on
// its worker thread.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "PeltaKestra17Drv.h"

namespace pk::test {

struct RecordedArg {
    VARTYPE type = VT_EMPTY;       // as passed
    int64_t number = 0;            // integers
    std::wstring text;             // VT_BSTR
    std::vector<uint8_t> bytes;    // byte arrays reached through VT_BYREF|VT_VARIANT
    VARTYPE innerType = VT_EMPTY;  // the referenced VARIANT's type
    LONG lowerBound = -1;
};

struct RecordedEvent {
    DISPID id = 0;
    std::vector<RecordedArg> args;  // in declaration order
    LCID lcid = 0;
    WORD flags = 0;
    DWORD thread = 0;
};

class EventRecorder final : public IDispatch {
public:
    explicit EventRecorder(const IID& answerFor = DIID__IPeltaKestra17Events) : answerFor_(answerFor) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, answerFor_)) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override { return InterlockedDecrement(&refs_); }  // owned by the test
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT*,
                                     EXCEPINFO*, UINT*) override
    {
        RecordedEvent event;
        event.id = id;
        event.lcid = lcid;
        event.flags = flags;
        event.thread = GetCurrentThreadId();
        for (UINT i = params->cArgs; i-- > 0;)  // arguments arrive in reverse
            event.args.push_back(Record(params->rgvarg[i]));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
        return S_OK;
    }

    std::vector<RecordedEvent> Events() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<RecordedEvent> EventsWithId(DISPID id) const
    {
        std::vector<RecordedEvent> out;
        for (const RecordedEvent& e : Events())
            if (e.id == id)
                out.push_back(e);
        return out;
    }
    // Waits until `count` events with this DISPID have arrived.
    bool WaitFor(DISPID id, size_t count = 1, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            size_t n = 0;
            for (const RecordedEvent& e : events_)
                n += e.id == id;
            return n >= count;
        });
    }
    // Waits until `done` holds for the events so far.
    template <class Predicate>
    bool WaitUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return done(events_); });
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }
    LONG References() const { return refs_; }

private:
    static RecordedArg Record(const VARIANT& v)
    {
        RecordedArg arg;
        arg.type = V_VT(&v);
        switch (V_VT(&v)) {
        case VT_UI1: arg.number = V_UI1(&v); break;
        case VT_UI4: arg.number = V_UI4(&v); break;
        case VT_I4: arg.number = V_I4(&v); break;
        case VT_I8: arg.number = V_I8(&v); break;
        case VT_BSTR: arg.text.assign(V_BSTR(&v), SysStringLen(V_BSTR(&v))); break;
        case VT_BYREF | VT_VARIANT: {
            const VARIANT* inner = V_VARIANTREF(&v);
            arg.innerType = V_VT(inner);
            if (V_VT(inner) == (VT_ARRAY | VT_UI1)) {
                SAFEARRAY* array = V_ARRAY(inner);
                LONG upper = -1;
                SafeArrayGetLBound(array, 1, &arg.lowerBound);
                SafeArrayGetUBound(array, 1, &upper);
                void* data = nullptr;
                SafeArrayAccessData(array, &data);
                const uint8_t* bytes = static_cast<const uint8_t*>(data);
                arg.bytes.assign(bytes, bytes + (upper - arg.lowerBound + 1));
                SafeArrayUnaccessData(array);
            }
            break;
        }
        default: break;
        }
        return arg;
    }

    IID answerFor_;
    LONG refs_ = 1;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
};

}  // namespace pk::test
