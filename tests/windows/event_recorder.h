// A sink for the driver's events that records each firing with its arguments as they
// arrived (types included) and the thread they came on, and lets a test wait for them. As
// an agile sink (the default) the driver calls it directly on its worker thread; a plain
// one advised from a single-threaded apartment gets its events on that apartment's thread,
// while the thread takes messages (PumpUntil). Owned by the test, which keeps it until the
// driver has let it go.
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
#include "comclient/byte_array.h"
#include "comclient/event_sink.h"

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

class EventRecorder final : public comclient::CEventSinkBase {
public:
    // `answerFor`: the interface the recorder says it is besides IDispatch.
    enum class Agility { Agile, Plain };
    explicit EventRecorder(const IID& answerFor = DIID__IPeltaKestra17Events, Agility agility = Agility::Agile)
        : CEventSinkBase(answerFor), agile_(agility == Agility::Agile)
    {
    }
    explicit EventRecorder(Agility agility) : EventRecorder(DIID__IPeltaKestra17Events, agility) {}

    using CEventSinkBase::References;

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
    // Takes this thread's messages (and with them the calls COM brings to its apartment)
    // until `done` holds for the events so far; false when `limit` ran out first.
    template <class Predicate>
    bool PumpUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (done(events_))
                    return true;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }

private:
    void OnFinalRelease() override {}
    bool Agile() const override { return agile_; }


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
                SafeArrayGetLBound(V_ARRAY(inner), 1, &arg.lowerBound);
                comclient::CopyByteArray(&v, &arg.bytes);
            }
            break;
        }
        default: break;
        }
        return arg;
    }

    const bool agile_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
};

}  // namespace pk::test
