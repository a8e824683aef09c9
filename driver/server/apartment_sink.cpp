#include "driver/server/apartment_sink.h"

#include <objbase.h>
#include <oleauto.h>

#include <cguid.h>

#include <atomic>
#include <new>
#include <utility>
#include <vector>

#include "driver/server/event_backlog.h"

namespace pk::com {

namespace {

// Asked of an entry of the sink list to tell a stand-in from a sink called directly; no
// other object answers it.
// {6F1D3C52-8B0E-4C1A-9E55-2D7A40B3E911}
const IID kApartmentSinkIid = {0x6f1d3c52, 0x8b0e, 0x4c1a, {0x9e, 0x55, 0x2d, 0x7a, 0x40, 0xb3, 0xe9, 0x11}};

bool AnswersFreeThreadedMarshaler(IUnknown* sink)
{
    IMarshal* marshal = nullptr;
    if (FAILED(sink->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal))) || marshal == nullptr)
        return false;
    CLSID unmarshaler{};
    const HRESULT hr = marshal->GetUnmarshalClass(IID_IDispatch, sink, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL,
                                                  &unmarshaler);
    marshal->Release();
    return SUCCEEDED(hr) && IsEqualCLSID(unmarshaler, CLSID_InProcFreeMarshaler);
}

bool IsAgile(IUnknown* sink)
{
    IUnknown* agile = nullptr;
    if (SUCCEEDED(sink->QueryInterface(IID_IAgileObject, reinterpret_cast<void**>(&agile))) && agile != nullptr) {
        agile->Release();
        return true;
    }
    return AnswersFreeThreadedMarshaler(sink);
}

// One event with its own copies of the arguments, as the worker fired it. A by-reference
// VARIANT (the byte arrays) is copied as the VARIANT it refers to and handed to the sink by
// reference again, so that the sink sees the shape a directly called sink sees.
class EventCopy {
public:
    static std::unique_ptr<EventCopy> From(DISPID id, LCID lcid, WORD flags, const DISPPARAMS* params)
    {
        std::unique_ptr<EventCopy> event(new (std::nothrow) EventCopy);
        if (!event)
            return nullptr;
        event->id_ = id;
        event->lcid_ = lcid;
        event->flags_ = flags;
        const UINT count = params != nullptr ? params->cArgs : 0;
        event->values_.resize(count);
        event->byReference_.resize(count, false);
        for (UINT i = 0; i < count; ++i) {
            const VARIANT& arg = params->rgvarg[i];
            VariantInit(&event->values_[i]);
            const bool byReference = V_VT(&arg) == (VT_BYREF | VT_VARIANT);
            event->byReference_[i] = byReference;
            VARIANT* source = byReference ? V_VARIANTREF(&arg) : const_cast<VARIANT*>(&arg);  // only read
            if (FAILED(VariantCopy(&event->values_[i], source)))
                return nullptr;
        }
        return event;
    }

    ~EventCopy()
    {
        for (VARIANT& v : values_)
            VariantClear(&v);
    }

    HRESULT Deliver(IDispatch* sink)
    {
        std::vector<VARIANT> args(values_.size());
        for (size_t i = 0; i < values_.size(); ++i) {
            if (byReference_[i]) {
                VariantInit(&args[i]);
                V_VT(&args[i]) = VT_BYREF | VT_VARIANT;
                V_VARIANTREF(&args[i]) = &values_[i];
            } else {
                args[i] = values_[i];  // lent: the copies stay this event's
            }
        }
        DISPPARAMS params{args.data(), nullptr, UINT(args.size()), 0};
        VARIANT ignored;
        VariantInit(&ignored);
        const HRESULT hr = sink->Invoke(id_, IID_NULL, lcid_, flags_, &params, &ignored, nullptr, nullptr);
        VariantClear(&ignored);
        return hr;
    }

private:
    EventCopy() = default;

    DISPID id_ = 0;
    LCID lcid_ = 0;
    WORD flags_ = 0;
    std::vector<VARIANT> values_;  // in DISPPARAMS order (the last argument first)
    std::vector<bool> byReference_;
};

std::string CountText(uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " event" : " events");
}

}  // namespace

bool SinkNeedsItsApartment(IUnknown* sink)
{
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (FAILED(CoGetApartmentType(&type, &qualifier)))
        return false;  // no COM on this thread: nothing to marshal with
    if (type != APTTYPE_STA && type != APTTYPE_MAINSTA)
        return false;
    return !IsAgile(sink);
}

// What the stand-in and its dispatcher share: the backlog, and whether the connection is
// still open, which the forwarder looks at on the sink's thread.
struct CApartmentSink::Channel {
    CEventBacklog<std::unique_ptr<EventCopy>> backlog_{kBacklogCapacity};
    std::atomic<bool> open_{true};

    void Close()
    {
        open_ = false;
        backlog_.Close();
    }
};

// Lives in the sink's apartment and is what the dispatcher's marshaled pointer reaches: it
// runs on the sink's thread and calls the sink there, unless the connection was closed
// while the call travelled. It answers no IMarshal and no IAgileObject, so COM marshals it
// to its apartment.
class CApartmentSink::Forwarder final : public IDispatch {
public:
    Forwarder(IDispatch* sink, std::shared_ptr<Channel> channel) : sink_(sink), channel_(std::move(channel))
    {
        sink_->AddRef();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0)
            delete this;
        return ULONG(left);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (count == nullptr)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) override
    {
        if (typeInfo != nullptr)
            *typeInfo = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override
    {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) override
    {
        if (!channel_->open_)
            return S_OK;
        return sink_->Invoke(id, riid, lcid, flags, params, result, exception, argError);
    }

    IDispatch* Sink() const { return sink_; }

private:
    ~Forwarder() { sink_->Release(); }

    LONG refs_ = 1;
    IDispatch* sink_;
    std::shared_ptr<Channel> channel_;
};

namespace {

struct DispatcherStart {
    std::shared_ptr<CApartmentSink::Channel> channel;
    IStream* forwarder = nullptr;  // marshaled in the sink's apartment
    HMODULE module = nullptr;      // the driver, held until the dispatcher has left its code
};

// The dispatcher's whole life: it ends when the connection closes, with nobody waiting
// for it, and gives back its hold on the driver's module as its very last step.
DWORD WINAPI RunDispatcher(void* parameter)
{
    const HMODULE module = static_cast<DispatcherStart*>(parameter)->module;
    {
        std::unique_ptr<DispatcherStart> start(static_cast<DispatcherStart*>(parameter));
        const HRESULT initialized = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IDispatch* forwarder = nullptr;
        if (SUCCEEDED(CoGetInterfaceAndReleaseStream(start->forwarder, IID_IDispatch,
                                                     reinterpret_cast<void**>(&forwarder)))) {
            std::unique_ptr<EventCopy> event;
            while (start->channel->backlog_.Pop(&event)) {
                event->Deliver(forwarder);  // a sink that fails one event still gets the next
                event.reset();
            }
            forwarder->Release();
        }
        start->channel->Close();
        start.reset();
        if (SUCCEEDED(initialized))
            CoUninitialize();
    }
    FreeLibraryAndExitThread(module, 0);
}

}  // namespace

HRESULT CApartmentSink::Create(IDispatch* sink, Note note, CApartmentSink** made)
{
    if (made == nullptr)
        return E_POINTER;
    *made = nullptr;
    std::shared_ptr<Channel> channel;
    try {
        channel = std::make_shared<Channel>();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    auto* forwarder = new (std::nothrow) Forwarder(sink, channel);
    if (forwarder == nullptr)
        return E_OUTOFMEMORY;
    auto* start = new (std::nothrow) DispatcherStart{channel};
    HRESULT hr = start != nullptr ? S_OK : E_OUTOFMEMORY;
    if (SUCCEEDED(hr))
        hr = CoMarshalInterThreadInterfaceInStream(IID_IDispatch, forwarder, &start->forwarder);
    if (SUCCEEDED(hr) && !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                             reinterpret_cast<LPCWSTR>(&RunDispatcher), &start->module))
        hr = HRESULT_FROM_WIN32(GetLastError());
    HANDLE thread = nullptr;
    if (SUCCEEDED(hr)) {
        thread = CreateThread(nullptr, 0, RunDispatcher, start, 0, nullptr);
        if (thread == nullptr)
            hr = HRESULT_FROM_WIN32(GetLastError());
    }
    if (FAILED(hr)) {
        if (start != nullptr) {
            if (start->forwarder != nullptr) {
                CoReleaseMarshalData(start->forwarder);
                start->forwarder->Release();
            }
            if (start->module != nullptr)
                FreeLibrary(start->module);
            delete start;
        }
        forwarder->Release();
        return hr;
    }
    CloseHandle(thread);
    *made = new (std::nothrow) CApartmentSink(channel, forwarder, std::move(note));
    if (*made == nullptr) {
        channel->Close();  // the dispatcher ends on its own
        forwarder->Release();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

CApartmentSink::CApartmentSink(std::shared_ptr<Channel> channel, Forwarder* forwarder, Note note)
    : channel_(std::move(channel)), forwarder_(forwarder), note_(std::move(note))
{
}

CApartmentSink::~CApartmentSink()
{
    channel_->Close();
    forwarder_->Release();
}

CApartmentSink* CApartmentSink::Of(IDispatch* entry)
{
    void* stand_in = nullptr;
    if (entry == nullptr || FAILED(entry->QueryInterface(kApartmentSinkIid, &stand_in)) || stand_in == nullptr)
        return nullptr;
    auto* sink = static_cast<CApartmentSink*>(stand_in);
    sink->Release();  // the entry holds it
    return sink;
}

IDispatch* CApartmentSink::ClientSink() const
{
    return forwarder_->Sink();
}

HRESULT CApartmentSink::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
        *object = static_cast<IDispatch*>(this);
    } else if (IsEqualIID(riid, kApartmentSinkIid)) {
        *object = this;
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CApartmentSink::AddRef()
{
    return ULONG(InterlockedIncrement(&refs_));
}

ULONG CApartmentSink::Release()
{
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0)
        delete this;
    return ULONG(left);
}

HRESULT CApartmentSink::GetTypeInfoCount(UINT* count)
{
    if (count == nullptr)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CApartmentSink::GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo)
{
    if (typeInfo != nullptr)
        *typeInfo = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT CApartmentSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)
{
    return DISP_E_UNKNOWNNAME;
}

HRESULT CApartmentSink::Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT*,
                               EXCEPINFO*, UINT*)
{
    std::unique_ptr<EventCopy> event = EventCopy::From(id, lcid, flags, params);
    if (!event)
        return E_OUTOFMEMORY;
    const auto outcome = channel_->backlog_.Push(std::move(event));
    if (note_ && outcome.overflowBegan)
        note_("event backlog of a sink in another apartment full (" + CountText(kBacklogCapacity) +
              "): the oldest are dropped until its thread takes events again");
    if (note_ && outcome.overflowEnded > 0)
        note_("event backlog of a sink in another apartment has room again: " + CountText(outcome.overflowEnded) +
              " dropped, " + std::to_string(channel_->backlog_.Dropped()) + " in all");
    return S_OK;
}

}  // namespace pk::com
