// Fires one event to every connected sink: sinks in position order, arguments in reverse as
// IDispatch::Invoke expects, locale 0x0400, DISPATCH_METHOD. A text argument is a fresh
// BSTR for each sink; a byte array is made once per firing as VT_BYREF|VT_VARIANT pointing
// to a VT_ARRAY|VT_UI1 with lower bound 0, and destroyed after the last sink returned. A sink
// that must be called on its own apartment's thread is a stand-in here, which copies the
// event and returns at once (apartment_sink.h).
#pragma once

#include <oaidl.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "driver/server/connection_point.h"

namespace pk::com {

struct EventArg {
    enum class Kind { UI1, UI4, I4, I8, Text, Bytes } kind;
    int64_t number = 0;
    const wchar_t* text = nullptr;
    size_t textLength = 0;
    const uint8_t* bytes = nullptr;
    size_t byteCount = 0;

    static EventArg UI1(uint8_t v) { return {Kind::UI1, v}; }
    static EventArg UI4(uint32_t v) { return {Kind::UI4, v}; }
    static EventArg I4(int32_t v) { return {Kind::I4, v}; }
    static EventArg I8(int64_t v) { return {Kind::I8, v}; }
    static EventArg Text(const std::wstring& s) { return {Kind::Text, 0, s.c_str(), s.size()}; }
    static EventArg Bytes(const uint8_t* data, size_t count) { return {Kind::Bytes, 0, nullptr, 0, data, count}; }
};

// Returns the result of the last Invoke (S_OK with no sinks). When an array argument cannot
// be made, the event is not fired and E_OUTOFMEMORY is returned.
HRESULT FireEvent(CConnectionPoint& point, DISPID dispid, std::initializer_list<EventArg> args);

}  // namespace pk::com
