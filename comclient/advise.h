// A sink advised to a source's connection point for as long as this object holds it: the
// connection ends (Unadvise) when it is disconnected or destroyed.
#pragma once

#include <windows.h>
#include <ocidl.h>

namespace pk::comclient {

// `source`'s connection point for `events`, AddRef'd for the caller. The failing call's
// HRESULT (E_NOINTERFACE from a source without connection points, CONNECT_E_NOCONNECTION
// from one without that point); `*point` is null then.
HRESULT FindConnectionPoint(IUnknown* source, REFIID events, IConnectionPoint** point);

class CAdvise {
public:
    CAdvise() = default;
    ~CAdvise() { Disconnect(); }
    CAdvise(const CAdvise&) = delete;
    CAdvise& operator=(const CAdvise&) = delete;

    // Finds `source`'s connection point for `events` and advises `sink` to it. Any earlier
    // connection of this object ends first. The failing call's HRESULT when the source has
    // no such point or refuses the sink; nothing is then connected.
    HRESULT Connect(IUnknown* source, REFIID events, IUnknown* sink);
    // Ends the connection: Unadvise's HRESULT, S_FALSE when nothing was connected. The
    // connection is forgotten either way, and the point let go.
    HRESULT Disconnect();
    bool IsConnected() const { return point_ != nullptr; }
    // 0 while not connected.
    DWORD Cookie() const { return cookie_; }

private:
    IConnectionPoint* point_ = nullptr;
    DWORD cookie_ = 0;
};

}  // namespace pk::comclient
