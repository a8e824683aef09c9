#include "driver/server/event_firing.h"

#include <oleauto.h>

#include <vector>

#include "comclient/byte_array.h"

namespace pk::com {

namespace {

constexpr LCID kEventLocale = 0x0400;

// The arrays of one firing, shared by all sinks of that firing.
class ByteArrays {
public:
    ~ByteArrays()
    {
        for (VARIANT* v : arrays_) {
            VariantClear(v);
            delete v;
        }
    }

    VARIANT* Make(const uint8_t* bytes, size_t count)
    {
        auto* holder = new VARIANT;
        VariantInit(holder);
        if (FAILED(comclient::MakeByteArrayVariant(bytes, count, holder))) {
            delete holder;
            return nullptr;
        }
        arrays_.push_back(holder);
        return holder;
    }

private:
    std::vector<VARIANT*> arrays_;
};

}  // namespace

HRESULT FireEvent(CConnectionPoint& point, DISPID dispid, std::initializer_list<EventArg> args)
{
    std::vector<IDispatch*> sinks = point.SnapshotSinks();
    if (sinks.empty())
        return S_OK;

    ByteArrays arrays;
    std::vector<VARIANT*> arrayOf(args.size(), nullptr);
    size_t index = 0;
    for (const EventArg& arg : args) {
        if (arg.kind == EventArg::Kind::Bytes && (arrayOf[index] = arrays.Make(arg.bytes, arg.byteCount)) == nullptr) {
            for (IDispatch* sink : sinks)
                sink->Release();
            return E_OUTOFMEMORY;
        }
        ++index;
    }

    HRESULT result = S_OK;
    std::vector<VARIANT> params(args.size());
    for (IDispatch* sink : sinks) {
        // Reverse order: the last declared argument comes first.
        size_t position = args.size();
        index = 0;
        for (const EventArg& arg : args) {
            VARIANT& v = params[--position];
            VariantInit(&v);
            switch (arg.kind) {
            case EventArg::Kind::UI1: V_VT(&v) = VT_UI1; V_UI1(&v) = BYTE(arg.number); break;
            case EventArg::Kind::UI4: V_VT(&v) = VT_UI4; V_UI4(&v) = ULONG(arg.number); break;
            case EventArg::Kind::I4: V_VT(&v) = VT_I4; V_I4(&v) = LONG(arg.number); break;
            case EventArg::Kind::I8: V_VT(&v) = VT_I8; V_I8(&v) = arg.number; break;
            case EventArg::Kind::Text:
                V_VT(&v) = VT_BSTR;
                V_BSTR(&v) = SysAllocStringLen(arg.text, UINT(arg.textLength));
                break;
            case EventArg::Kind::Bytes:
                V_VT(&v) = VT_BYREF | VT_VARIANT;
                V_VARIANTREF(&v) = arrayOf[index];
                break;
            }
            ++index;
        }
        DISPPARAMS dispParams{params.data(), nullptr, UINT(params.size()), 0};
        VARIANT ignored;
        VariantInit(&ignored);
        result = sink->Invoke(dispid, IID_NULL, kEventLocale, DISPATCH_METHOD, &dispParams, &ignored, nullptr, nullptr);
        VariantClear(&ignored);
        for (VARIANT& v : params)
            if (V_VT(&v) == VT_BSTR)
                VariantClear(&v);  // by-reference arrays belong to the firing, not to this sink
        sink->Release();
    }
    return result;
}

}  // namespace pk::com
